#include "platform/audio/Mixer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kovira::platform {

namespace {

constexpr int kChunkFrames = 256;                   // the render works in pieces of this many frames
constexpr float kSlew = 1.0f / Mixer::kRampFrames;  // largest gain step a sample
constexpr int kStreamWaitMs = 2000;                 // a virtual device's patience with the decoder
constexpr int kVirtualDecodeThreads = 2;            // a virtual device's streams decode on two threads

std::int64_t msToFrames(double ms) {
    // Written as a negation so that NaN gives 0 too. 10 ms gives 441 frames.
    if (!(ms > 0)) return 0;
    return std::llround(std::min(ms, 1e12) * kMixRate / 1000.0);  // 1e12 ms: 31 years
}

// Moves a gain one sample's step towards its target and lands on it exactly when closer than a
// step, so it neither overshoots nor jumps. A full change from 0 to 1 takes kRampFrames samples.
float slew(float g, float target) {
    float d = target - g;
    if (d > kSlew) return g + kSlew;
    if (d < -kSlew) return g - kSlew;
    return target;
}

// The limiter. A gain envelope holds loud passages at the threshold: it drops at once to
// what the loudest sample needs and recovers with a 250 ms time constant, so a sum that
// goes over is turned down as a whole instead of having each wave top bent (which would
// sound harsh). Behind it a soft clip (linear to the knee, then a tanh curve towards full
// scale) is the last guard; with the envelope in front it only ever sees the threshold.
constexpr float kLimitThreshold = 0.9f;
const double kLimitRelease = 1.0 - std::exp(-1.0 / (0.250 * kMixRate));
// The envelope rests from here up: a float sample times a gain this close to 1 rounds
// back to the sample itself (the gap is under a quarter of the sample's last bit), and
// any sample over the threshold asks for a gain below it (0.9 over the next float above
// 0.9 is under 1 - 2^-24), so the envelope then takes that sample's need whatever it was.
constexpr double kLimiterRested = 1.0 - 0x1p-26;

float softClip(float x) {
    constexpr float knee = kLimitThreshold;
    float a = std::fabs(x);
    if (a <= knee) return x;
    // The curve meets the straight part at the knee with the same slope and approaches 1: an input
    // of 1.0 gives 0.9 + 0.1 * tanh(1), about 0.976.
    float y = knee + (1 - knee) * std::tanh((a - knee) / (1 - knee));
    return x < 0 ? -y : y;
}

// out += in × gain, sample by sample: each sum rounds as it would alone, so the compiler
// is free to do several at once (the two never overlap: a channel reads into scratch).
void addScaled(float* __restrict out, const float* __restrict in, int count, float gain) {
    for (int i = 0; i < count; ++i) out[i] += in[i] * gain;
}

std::int64_t fileStamp(const std::string& path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return 0;
    // Mixes modification time and size, so that a file changed on disk normally no longer matches
    // its cache entry.
    return static_cast<std::int64_t>(t.time_since_epoch().count()) ^ static_cast<std::int64_t>(size << 20);
}

}  // namespace

Mixer::Mixer() {
    // finishLocked appends to this list during render, so room is set aside to spare the audio
    // thread an allocation.
    pending_.reserve(256);
    // Room for one chunk in stereo; renderChannel must not be asked for more than kChunkFrames.
    scratch_.resize(2 * kChunkFrames);
}

Mixer::~Mixer() = default;

// The callers here release lock_ first or do not hold it yet, so a slow sink does not hold up
// render.
void Mixer::say(const std::string& text) const {
    if (message_) {
        message_(text);
    } else {
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }
}

// Channel 0 is a wildcard where it is allowed: play picks a free channel, stop, pause, resume and
// the fades take them all, and the volume calls mean the master.
void Mixer::checkChannel(int channel, bool allowZero) const {
    if (channel < (allowZero ? 0 : 1) || channel > kChannels)
        throw std::invalid_argument("audio: channel " + std::to_string(channel) + " is not between " +
                                    (allowZero ? "0" : "1") + " and " + std::to_string(kChannels));
}

// Indexes by channel number with no range check of its own, so callers must have bounded the
// number.
Mixer::Channel& Mixer::at(int channel) { return channels_[static_cast<std::size_t>(channel)]; }
const Mixer::Channel& Mixer::at(int channel) const { return channels_[static_cast<std::size_t>(channel)]; }

// --- sounds ---------------------------------------------------------------------------

SoundHandle Mixer::loadSound(const std::string& path) {
    // Loading an unchanged file again gives a new handle on the same samples. The cache does not
    // own them: its entry has to be locked to get them, and that fails once the sounds, channels
    // and queued completions have let go.
    std::int64_t stamp = fileStamp(path);
    std::shared_ptr<const std::vector<float>> pcm;
    {
        std::lock_guard lock(lock_);
        auto it = cache_.find(path);
        if (it != cache_.end() && it->second.stamp == stamp) pcm = it->second.pcm.lock();
    }
    // Decoding runs with lock_ released, so a long file does not stall the render.
    if (!pcm) {
        std::string error;
        auto samples = Decoder::decodeAll(path, error);
        if (samples.empty()) {
            say("audio: " + error);
            return {};
        }
        pcm = std::make_shared<const std::vector<float>>(std::move(samples));
    }
    std::lock_guard lock(lock_);
    cache_[path] = CacheEntry{pcm, stamp};
    SoundHandle h{nextHandle_++};
    Sound s;
    s.path = path;
    s.pcm = std::move(pcm);
    sounds_.emplace(h.id, std::move(s));
    return h;
}

SoundHandle Mixer::loadStream(const std::string& path) {
    std::string error;
    // A virtual device plays as fast as the game runs, faster than one thread decodes MP3.
    auto decoder = Decoder::open(path, error, waitForStreams_ ? kVirtualDecodeThreads : 1);
    if (!decoder) {
        say("audio: " + error);
        return {};
    }
    auto stream = std::make_shared<Stream>(std::move(decoder), path,
                                           waitForStreams_ ? Stream::kDeepRingBlocks : Stream::kRingBlocks);
    if (!worker_) worker_ = std::make_unique<StreamWorker>();
    worker_->add(stream);
    // The worker's first block takes a millisecond or two; waiting for it here means a
    // stream played at once starts on time instead of after an underrun.
    stream->waitFor(0, 200);
    std::lock_guard lock(lock_);
    SoundHandle h{nextHandle_++};
    Sound s;
    s.path = path;
    s.stream = std::move(stream);
    sounds_.emplace(h.id, std::move(s));
    return h;
}

bool Mixer::dispose(SoundHandle h) {
    Sound gone;
    {
        std::lock_guard lock(lock_);
        auto it = sounds_.find(h.id);
        if (it == sounds_.end()) return false;
        // Done before the erase, since finishLocked still looks the sound up by its handle. Each
        // stopped channel passes its own reference to pending_, so samples that were playing live
        // until the next deliverCompletions.
        for (int ch = 1; ch <= kChannels; ++ch)
            if (at(ch).handle == h && at(ch).state != State::Idle) stopLocked(ch, false);
        gone = std::move(it->second);
        sounds_.erase(it);
    }
    if (gone.stream && worker_) worker_->remove(gone.stream.get());
    return true;  // `gone` releases the samples or closes the file here, off the audio thread
}

std::int64_t Mixer::durationFrames(SoundHandle h) const {
    std::lock_guard lock(lock_);
    auto it = sounds_.find(h.id);
    if (it == sounds_.end()) return 0;
    return it->second.pcm ? static_cast<std::int64_t>(it->second.pcm->size() / 2)
                          : it->second.stream->frames();
}

double Mixer::getDuration(SoundHandle h) const { return durationFrames(h) * 1000.0 / kMixRate; }

bool Mixer::isStream(SoundHandle h) const {
    std::lock_guard lock(lock_);
    auto it = sounds_.find(h.id);
    return it != sounds_.end() && it->second.stream != nullptr;
}

// --- playing ----------------------------------------------------------------------------

int Mixer::play(SoundHandle h, PlayOptions options) {
    checkChannel(options.channel, true);
    std::unique_lock lock(lock_);
    auto it = sounds_.find(h.id);
    if (it == sounds_.end()) {
        lock.unlock();
        say("audio: cannot play: the sound was not loaded");
        return 0;
    }
    int ch = options.channel;
    if (ch == 0) {
        for (int i = reserved_ + 1; i <= kChannels && ch == 0; ++i)
            if (at(i).state == State::Idle) ch = i;
        if (ch == 0) {
            lock.unlock();
            say("audio: cannot play \"" + it->second.path + "\": no free channel");
            return 0;
        }
    }
    Sound& s = it->second;
    if (s.stream && s.playingOn != 0 && s.playingOn != ch) {
        int on = s.playingOn;
        lock.unlock();
        say("audio: cannot play \"" + s.path + "\": the stream is already playing on channel " +
            std::to_string(on));
        return 0;
    }
    Channel& c = at(ch);
    if (c.state != State::Idle) stopLocked(ch, false);

    std::int64_t start = s.startPos;
    s.startPos = 0;
    c.state = State::Playing;
    c.handle = h;
    c.pcm = s.pcm;
    c.stream = s.stream;
    c.frames = s.pcm ? static_cast<std::int64_t>(s.pcm->size() / 2) : s.stream->frames();
    c.voice = Voice{};
    if (s.stream) {
        if (s.streamReader.pos == start) {
            c.voice = s.streamReader;
        } else {
            c.voice.blockSeq = s.stream->flushAndSeek(start);
            c.voice.pos = start;
            worker_->wake();
        }
        s.playingOn = ch;
    }
    c.voice.pos = start;
    c.voice.loopsLeft = options.loops < 0 ? -1 : options.loops;
    // A sound starts on its own first sample as it was made; anywhere else it ramps in.
    c.gainGate = start == 0 ? 1.0f : 0.0f;
    std::int64_t fadeFrames = msToFrames(options.fadein);
    if (fadeFrames > 0) {
        c.fade = Fade{0, c.volume, fadeFrames, 0, false};
        c.gainVol = 0;
    } else {
        c.fade.reset();
        c.gainVol = static_cast<float>(c.volume) * playerGainLocked(ch);
    }
    c.onComplete = std::move(options.onComplete);
    return ch;
}

// Keeps a cut from clicking: renders the next few frames the channel would have played, with
// falling gain, into c.tail, which render adds whatever the channel does next. It must run before
// the state, the voice or the sample pointers change.
void Mixer::makeTail(Channel& c) {
    if (c.state != State::Playing) return;
    float g = c.gainVol * c.gainGate;
    // The ramp falls by kSlew a frame, so a quieter channel needs fewer frames: at gain 0.5 half
    // of kRampFrames is enough.
    int len = std::min(kRampFrames, static_cast<int>(std::ceil(g * kRampFrames)));
    std::array<float, 2 * kRampFrames> buf{};
    int got = 0;
    if (len > 0) {
        // Reads through a copy and without consuming, so the channel's own position and the
        // stream's blocks stay as they were.
        Voice copy = c.voice;
        bool ended = false;
        got = readVoice(c, copy, buf.data(), len, false, ended);
    }
    for (int i = 0; i < got; ++i) {
        float gi = std::max(0.0f, g - (i + 1) * kSlew);
        buf[2 * i] *= gi;
        buf[2 * i + 1] *= gi;
    }
    // What is left of an earlier tail is added in; otherwise two cuts in quick succession would
    // break the first one off with a click.
    int oldLeft = c.tailLen - c.tailPos;
    for (int i = 0; i < oldLeft; ++i) {
        buf[2 * i] += c.tail[2 * (c.tailPos + i)];
        buf[2 * i + 1] += c.tail[2 * (c.tailPos + i) + 1];
    }
    c.tail = buf;
    c.tailLen = std::max(got, oldLeft);
    c.tailPos = 0;
}

// Frees the channel and queues its completion. This can run on the audio thread, so the callback
// is not called here, and the sample or stream reference travels with the entry to be released by
// deliverCompletions.
void Mixer::finishLocked(int ch, bool completed) {
    Channel& c = at(ch);
    if (c.stream) {
        auto it = sounds_.find(c.handle.id);
        if (it != sounds_.end()) {
            // Lets the stream play elsewhere and remembers where reading stopped, so that a later
            // play can tell whether a seek is needed.
            it->second.playingOn = 0;
            it->second.streamReader = c.voice;
            it->second.streamReader.loopsLeft = 0;
        }
    }
    if (c.fade) {
        // Freezes a running fade at its present value: a fade from 1 to 0 cut halfway leaves the
        // channel at 0.5.
        c.volume = channelVolumeLocked(c);
        c.fade.reset();
    }
    pending_.push_back(Pending{std::move(c.onComplete), AudioCompletion{ch, c.handle, completed},
                               std::move(c.pcm), std::move(c.stream)});
    c.onComplete = nullptr;
    c.pcm = nullptr;
    c.stream = nullptr;
    c.state = State::Idle;
    c.handle = {};
}

void Mixer::stopLocked(int ch, bool completed) {
    // The tail comes first because finishLocked takes away the samples it is made from.
    makeTail(at(ch));
    finishLocked(ch, completed);
}

int Mixer::stop(int channel) {
    checkChannel(channel, true);
    std::lock_guard lock(lock_);
    int n = 0;
    // Runs over the one named channel, or over 1 to kChannels when the argument is 0.
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : kChannels); ++ch) {
        if (at(ch).state == State::Idle) continue;
        stopLocked(ch, false);
        ++n;
    }
    return n;
}

int Mixer::pause(int channel) {
    checkChannel(channel, true);
    std::lock_guard lock(lock_);
    int n = 0;
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : kChannels); ++ch) {
        Channel& c = at(ch);
        if (c.state != State::Playing) continue;
        // Needs the state to be Playing still, as makeTail ignores other channels. Since the tail
        // read a copy, resume continues from the very frame where the pause fell.
        makeTail(c);
        c.state = State::Paused;
        c.gainGate = 0;
        ++n;
    }
    return n;
}

int Mixer::resume(int channel) {
    checkChannel(channel, true);
    std::lock_guard lock(lock_);
    int n = 0;
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : kChannels); ++ch) {
        Channel& c = at(ch);
        if (c.state != State::Paused) continue;
        c.state = State::Playing;  // the gate ramps up from 0
        ++n;
    }
    return n;
}

void Mixer::seekLocked(int ch, std::int64_t frame) {
    Channel& c = at(ch);
    // Stops at the last frame, not behind it, so a seek past the end still plays one frame and
    // then ends in the usual way.
    frame = std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, c.frames - 1));
    // Taken before the stream is flushed, while the blocks at the old position can still be read.
    // The gate then starts at 0, so the new position ramps in.
    makeTail(c);
    c.gainGate = 0;
    c.voice.pos = frame;
    if (c.stream) {
        c.voice.blockSeq = c.stream->flushAndSeek(frame);
        c.voice.blockOffset = 0;
        worker_->wake();
    }
}

bool Mixer::seek(double ms, int channel) {
    checkChannel(channel, false);
    std::lock_guard lock(lock_);
    if (at(channel).state == State::Idle) return false;
    seekLocked(channel, msToFrames(ms));
    return true;
}

bool Mixer::seek(double ms, SoundHandle h) {
    std::lock_guard lock(lock_);
    auto it = sounds_.find(h.id);
    if (it == sounds_.end()) return false;
    bool playing = false;
    // Samples in memory can sound on several channels at once, and all of them are moved. With
    // none active the position is kept for the next play.
    for (int ch = 1; ch <= kChannels; ++ch) {
        if (at(ch).handle == h && at(ch).state != State::Idle) {
            seekLocked(ch, msToFrames(ms));
            playing = true;
        }
    }
    if (!playing) {
        std::int64_t frames = it->second.pcm ? static_cast<std::int64_t>(it->second.pcm->size() / 2)
                                             : it->second.stream->frames();
        it->second.startPos =
            std::clamp<std::int64_t>(msToFrames(ms), 0, std::max<std::int64_t>(0, frames - 1));
    }
    return true;
}

std::int64_t Mixer::positionFrames(int channel) const {
    checkChannel(channel, false);
    std::lock_guard lock(lock_);
    const Channel& c = at(channel);
    return c.state == State::Idle ? 0 : c.voice.pos;
}

double Mixer::getPosition(int channel) const { return positionFrames(channel) * 1000.0 / kMixRate; }

// --- volume -----------------------------------------------------------------------------

double Mixer::channelVolumeLocked(const Channel& c) const {
    if (!c.fade) return c.volume;
    const Fade& f = *c.fade;
    if (f.done >= f.total) return f.to;
    // Linear in frames played: from 1 to 0 over 44,100 frames, 11,025 frames in, gives 0.75.
    return f.from + (f.to - f.from) * static_cast<double>(f.done) / static_cast<double>(f.total);
}

void Mixer::setVolume(double v, int channel) {
    checkChannel(channel, true);
    // NaN is caught first because clamp would let it through, and a NaN gain would spoil the whole
    // mix.
    v = std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0);
    std::lock_guard lock(lock_);
    if (channel == 0) {
        // Only the target changes; render moves gainMaster_ towards it in small steps.
        master_ = v;
        return;
    }
    at(channel).volume = v;
    // Also calls off the stop that a running fadeOut would have made at its end.
    at(channel).fade.reset();
}

void Mixer::setPlayerGains(double music, double effects) {
    auto gain = [](double v) { return std::clamp(std::isnan(v) ? 1.0 : v, 0.0, 1.0); };
    std::lock_guard lock(lock_);
    musicGain_ = gain(music);
    effectsGain_ = gain(effects);
}

void Mixer::setMusicDuck(double gain, double ms) {
    const double to = std::clamp(std::isnan(gain) ? 1.0 : gain, 0.0, 1.0);
    std::lock_guard lock(lock_);
    duckTarget_ = to;
    const double frames = std::max(static_cast<double>(msToFrames(ms)), static_cast<double>(kRampFrames));
    duckStep_ = std::fabs(to - duck_) / frames;
}

double Mixer::musicDuck() const {
    std::lock_guard lock(lock_);
    return duckTarget_;
}

double Mixer::getVolume(int channel) const {
    checkChannel(channel, true);
    std::lock_guard lock(lock_);
    return channel == 0 ? master_ : channelVolumeLocked(at(channel));
}

void Mixer::fade(int channel, double ms, double to) {
    checkChannel(channel, true);
    to = std::clamp(std::isnan(to) ? 0.0 : to, 0.0, 1.0);
    std::lock_guard lock(lock_);
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : kChannels); ++ch) {
        Channel& c = at(ch);
        std::int64_t frames = msToFrames(ms);
        // Starts from the volume reached so far, so replacing a running fade makes no jump. The
        // new fade does not stop the sound, even if the old one came from fadeOut.
        double from = channelVolumeLocked(c);
        if (frames == 0) {
            c.volume = to;
            c.fade.reset();
        } else {
            c.fade = Fade{from, to, frames, 0, false};
        }
    }
}

void Mixer::fadeOut(int channel, double ms) {
    checkChannel(channel, true);
    std::lock_guard lock(lock_);
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : kChannels); ++ch) {
        Channel& c = at(ch);
        if (c.state == State::Idle) continue;
        std::int64_t frames = msToFrames(ms);
        if (frames == 0) {
            stopLocked(ch, false);
            // Set after the stop, because finishLocked may write the volume of a running fade. As
            // with a timed fade-out, the channel stays at 0 until its volume is raised again.
            c.volume = 0;
        } else {
            c.fade = Fade{channelVolumeLocked(c), 0, frames, 0, true};
        }
    }
}

// --- channels ---------------------------------------------------------------------------

bool Mixer::isChannelActive(int channel) const {
    checkChannel(channel, false);
    std::lock_guard lock(lock_);
    return at(channel).state != State::Idle;
}

bool Mixer::isChannelPlaying(int channel) const {
    checkChannel(channel, false);
    std::lock_guard lock(lock_);
    return at(channel).state == State::Playing;
}

bool Mixer::isChannelPaused(int channel) const {
    checkChannel(channel, false);
    std::lock_guard lock(lock_);
    return at(channel).state == State::Paused;
}

int Mixer::reserveChannels(int n) {
    std::lock_guard lock(lock_);
    reserved_ = std::clamp(n, 0, kChannels);
    return reserved_;
}

int Mixer::findFreeChannel(int startingAt) const {
    std::lock_guard lock(lock_);
    // Reserved channels are skipped even when startingAt names one, and 0 means none is free.
    // Nothing is claimed for the caller.
    for (int ch = std::max(startingAt, reserved_ + 1); ch <= kChannels; ++ch)
        if (at(ch).state == State::Idle) return ch;
    return 0;
}

int Mixer::activeChannels() const {
    std::lock_guard lock(lock_);
    int n = 0;
    for (int ch = 1; ch <= kChannels; ++ch) n += at(ch).state != State::Idle;
    return n;
}

// --- rendering --------------------------------------------------------------------------

int Mixer::readVoice(Channel& c, Voice& v, float* out, int frames, bool consume, bool& ended) {
    ended = false;
    int done = 0;
    int lastWrap = -1;  // a loop that yields no frame between two ends is an empty sound
    auto endOfPlay = [&] {
        if (v.loopsLeft == 0 || lastWrap == done) return false;
        lastWrap = done;
        if (v.loopsLeft > 0) --v.loopsLeft;
        v.pos = 0;
        return true;
    };
    while (done < frames) {
        if (c.pcm) {
            std::int64_t left = c.frames - v.pos;
            int take = static_cast<int>(std::clamp<std::int64_t>(left, 0, frames - done));
            std::memcpy(out + 2 * done, c.pcm->data() + 2 * v.pos,
                        sizeof(float) * 2 * static_cast<std::size_t>(take));
            v.pos += take;
            done += take;
            if (v.pos >= c.frames && !endOfPlay()) {
                ended = true;
                break;
            }
        } else if (c.stream) {
            Stream& s = *c.stream;
            if (v.blockSeq >= s.published()) {
                if (s.failed) {
                    ended = true;
                    break;
                }
                if (waitForStreams_) {
                    // The worker was woken when the block before was released; waking it
                    // again covers a block it has not been told about (a stream just opened).
                    const auto waitStart = std::chrono::steady_clock::now();
                    worker_->wake();
                    const bool got = s.waitFor(v.blockSeq, kStreamWaitMs);
                    waitNs_ += (std::chrono::steady_clock::now() - waitStart).count();
                    ++waits_;
                    if (got && !s.failed) continue;
                }
                if (consume) ++underruns_;
                break;
            }
            const Stream::Block& b = s.block(v.blockSeq);
            int take = std::clamp(b.frames - v.blockOffset, 0, frames - done);
            std::memcpy(out + 2 * done, b.samples.data() + 2 * v.blockOffset,
                        sizeof(float) * 2 * static_cast<std::size_t>(take));
            v.blockOffset += take;
            v.pos += take;
            done += take;
            if (v.blockOffset >= b.frames) {
                bool endsFile = b.endsFile;
                ++v.blockSeq;
                v.blockOffset = 0;
                if (consume) {
                    s.release(v.blockSeq);
                    // A virtual device renders on the main thread as fast as the game runs:
                    // the worker refills the freed slot at once, so it stays ahead. The audio
                    // thread of a real device never takes the worker's lock (it consumes in
                    // real time; the worker's own timeout finds the slot).
                    if (waitForStreams_) worker_->wake();
                }
                if (endsFile && !endOfPlay()) {
                    ended = true;
                    break;
                }
            }
        } else {
            ended = true;
            break;
        }
    }
    return done;
}

void Mixer::advanceIdleFade(Channel& c, int frames) {
    // An idle channel has no samples to count, so its fade advances by whole chunks and the volume
    // is right for the next play.
    c.fade->done += frames;
    if (c.fade->done >= c.fade->total) {
        c.volume = c.fade->to;
        c.fade.reset();
    }
}

void Mixer::renderChannel(int ch, float* out, int frames) {
    Channel& c = at(ch);
    float* buf = scratch_.data();
    bool ended = false;
    int got = readVoice(c, c.voice, buf, frames, true, ended);
    bool faded = false;
    for (int i = 0; i < got; ++i) {
        if (!c.fade && c.gainGate == 1.0f &&
            c.gainVol == static_cast<float>(c.volume) * playerGainLocked(ch)) {
            // The gains have arrived and nothing fades: every sample left takes the same
            // factor (the one the ramp below would give each of them).
            addScaled(out + 2 * i, buf + 2 * i, 2 * (got - i), c.gainVol * c.gainGate);
            break;
        }
        if (c.fade) {
            ++c.fade->done;
            if (c.fade->done >= c.fade->total) {
                c.volume = c.fade->to;
                faded = c.fade->stopAtEnd;
                c.fade.reset();
            }
        }
        c.gainVol = slew(c.gainVol, static_cast<float>(channelVolumeLocked(c)) * playerGainLocked(ch));
        c.gainGate = slew(c.gainGate, 1.0f);
        float g = c.gainVol * c.gainGate;
        out[2 * i] += buf[2 * i] * g;
        out[2 * i + 1] += buf[2 * i + 1] * g;
    }
    if (faded) {
        finishLocked(ch, false);  // silent by now: no tail needed
    } else if (ended) {
        finishLocked(ch, true);
    }
}

void Mixer::render(float* out, int frames) {
    std::lock_guard lock(lock_);
    const auto renderStart = std::chrono::steady_clock::now();
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(std::max(frames, 0)));
    for (int at0 = 0; at0 < frames; at0 += kChunkFrames) {
        int n = std::min(kChunkFrames, frames - at0);
        float* o = out + 2 * at0;
        // The music duck moves a chunk at a time; every channel's own ramp smooths the steps.
        if (duck_ != duckTarget_) {
            const double move = duckStep_ * n;
            duck_ = std::fabs(duckTarget_ - duck_) <= move ? duckTarget_
                                                           : duck_ + (duckTarget_ > duck_ ? move : -move);
        }
        for (int ch = 1; ch <= kChannels; ++ch) {
            Channel& c = at(ch);
            if (c.state == State::Playing) {
                renderChannel(ch, o, n);
            } else if (c.state == State::Idle && c.fade) {
                advanceIdleFade(c, n);
            }
            if (c.tailPos < c.tailLen) {
                int take = std::min(n, c.tailLen - c.tailPos);
                for (int i = 0; i < 2 * take; ++i)
                    o[i] += c.tail[static_cast<std::size_t>(2 * c.tailPos + i)];
                c.tailPos += take;
            }
        }
        limit(o, n);
    }
    rendered_ += std::max(frames, 0);
    renderNs_ += (std::chrono::steady_clock::now() - renderStart).count();
}

void Mixer::limit(float* o, int n) {
    // The gains in locals for the whole piece: kept in members they would go through
    // memory on every sample (the samples are floats, as the master gain is), and the
    // envelope's recovery is a chain from one sample to the next.
    double gain = limiterGain_;
    float master = gainMaster_;
    const float target = static_cast<float>(master_);
    const double release = kLimitRelease;
    for (int i = 0; i < n; ++i) {
        if (gain >= kLimiterRested && master == target) {
            // The usual case: the master gain has arrived and the limiter rests, so a
            // sample under the threshold passes as the steps below would leave it. The
            // envelope is not stepped here: while it rests its value changes no output,
            // and the next loud sample sets it from that sample alone.
            float l = o[2 * i] * master, r = o[2 * i + 1] * master;
            if (std::max(std::fabs(l), std::fabs(r)) <= kLimitThreshold) {
                o[2 * i] = l;
                o[2 * i + 1] = r;
                continue;
            }
        }
        master = slew(master, target);
        float l = o[2 * i] * master, r = o[2 * i + 1] * master;
        float peak = std::max(std::fabs(l), std::fabs(r));
        // The envelope never goes over 1, so recovering is never above a quiet sample's
        // need of 1: only a loud sample's need is compared.
        const double recovered = gain + (1.0 - gain) * release;
        gain = peak > kLimitThreshold ? std::min(kLimitThreshold / static_cast<double>(peak), recovered)
                                      : recovered;
        o[2 * i] = softClip(static_cast<float>(l * gain));
        o[2 * i + 1] = softClip(static_cast<float>(r * gain));
    }
    limiterGain_ = gain;
    gainMaster_ = master;
}

Mixer::RenderTimes Mixer::renderTimes() const {
    std::lock_guard lock(lock_);
    return {static_cast<double>(renderNs_) / 1e6, static_cast<double>(waitNs_) / 1e6, waits_};
}

std::int64_t Mixer::renderedFrames() const {
    std::lock_guard lock(lock_);
    return rendered_;
}

std::int64_t Mixer::underruns() const {
    std::lock_guard lock(lock_);
    return underruns_;
}

void Mixer::deliverCompletions(const std::function<void(const std::function<void()>&)>& guard) {
    std::vector<Pending> ready;
    {
        std::lock_guard lock(lock_);
        // Taken out under the lock and called without it, so a callback can play or stop sounds.
        // Completions queued by those calls wait for the next delivery.
        ready.swap(pending_);
        // The swap left an empty vector without capacity, so the room for the audio thread is set
        // aside again.
        pending_.reserve(256);
    }
    for (auto& p : ready) {
        // Entries without a callback still matter: the samples or streams they hold are released
        // here when `ready` goes, not during render.
        if (!p.fn) continue;
        auto fn = std::move(p.fn);
        AudioCompletion e = p.event;
        guard([&] { fn(e); });
    }
}

}  // namespace kovira::platform
