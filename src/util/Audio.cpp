/*
 * Plays music and effects through the platform's channels, following the settings in the data
 * store. Music alternates between two reserved channels, with current_ marking the one in use.
 * Effects enter at playSFX, may wait on a timer, and pass through startEffect, which picks a voice
 * line, a ducked effect or a plain play. There are two separate ways of lowering the music: duck
 * rewrites the stored volume, while a voice line sets a gain held by a count of speaking lines.
 * Completions undo both, and callbacks hold the module weakly because timers and channels can
 * outlast it.
 */
#include "util/Audio.hpp"

#include <filesystem>
#include <stdexcept>

#include "core/Data.hpp"
#include "core/Runtime.hpp"

namespace kovira::util {

namespace {

/// A channel argument: a number, a record with `channel`, or absent (0: every channel).
int channelOf(const Value& v) {
    // Both 3 and a record with channel 3 give 3. Anything that is neither number nor record gives
    // 0, as does a record without a channel.
    if (v.isNumber()) return static_cast<int>(v.asInt());
    if (v.isTable()) return channelOf(v.get("channel"));
    return 0;
}

// A value that yields no number is replaced by the fallback without an error, so a mistyped option
// acts like an absent one.
double numberOr(const Value& v, double fallback) { return v.number().value_or(fallback); }

TableRef tableArg(const Args& a, std::size_t i) { return arg(a, i).table(); }

/// The file an effect argument names: its path, or the path a loaded sound was made from.
std::string soundFile(const Value& sound) {
    // A loaded sound is tried first; a value of any other kind gives an empty text, which serves
    // the call report only.
    if (auto loaded = sound.object<Sound>()) return loaded->path();
    return sound.isText() ? sound.asText() : std::string();
}

}  // namespace

TableRef completionRecord(const platform::AudioCompletion& e) {
    return Table::record({{"name", "completion"}, {"channel", e.channel}, {"completed", e.completed}});
}

Value Sound::get(const std::string& key) const {
    if (key == "path") return path_;
    if (key == "stream") return stream_;
    if (key == "loaded") return static_cast<bool>(handle_);
    return Object::get(key);
}

Audio::Audio(core::Runtime& rt) : rt_(rt), channels_(rt.platform().attachment<platform::AudioChannels>()) {
    // Reserved before any effect can play, so that an effect asking for no particular channel is
    // not given one of the music's.
    channels_.reserveChannels(kMusicChannels);
}

// The channels belong to the platform and outlive this module: a line cut short by the
// runtime's end must not leave the next one's music ducked.
Audio::~Audio() { channels_.setMusicDuck(1, 0); }

// Looked up at each use rather than kept, and throws when the store is not loaded, so callers can
// use the reference without a test.
core::Data& Audio::data() const {
    auto data = rt_.module<core::Data>("Data");
    if (!data) throw std::logic_error("Audio: the data store is not loaded");
    return *data;
}

// Compared with true itself: an absent setting or a number counts as off, unlike `music`, which
// needs only to be truthy.
bool Audio::effectsOn() const { return data().get(Value("sfx")) == Value(true); }

// "music/a.mp3" becomes that path under the resources, and an absolute path comes back unchanged.
// handleOf also uses the result as its cache key.
std::string Audio::resolve(const std::string& path) const {
    const std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (rt_.paths().resources / p).string();
}

std::shared_ptr<Sound> Audio::loadSound(const std::string& path) {
    // The sound keeps the path as it was asked for, not the resolved one. Each call makes a new
    // load request and does not go through the effects_ cache.
    return std::make_shared<Sound>(channels_.loadSound(resolve(path)), path, false);
}

std::shared_ptr<Sound> Audio::loadStream(const std::string& path) {
    return std::make_shared<Sound>(channels_.loadStream(resolve(path)), path, true);
}

// An empty handle gives false before the channels are asked.
bool Audio::dispose(const Sound& sound) { return sound.handle() && channels_.dispose(sound.handle()); }

// Runs fn after ms, or drops it if the module has gone by then. fn receives the live module as its
// argument, so callers need not capture `this`, which could dangle. The module must be owned by a
// shared pointer, or the weak one is empty and nothing runs.
void Audio::after(double ms, std::function<void(Audio&)> fn) {
    std::weak_ptr<Object> weak = weak_from_this();
    rt_.platform().setTimer(ms, [weak, fn = std::move(fn)](int) {
        if (auto self = std::static_pointer_cast<Audio>(weak.lock())) fn(*self);
    });
}

std::function<void(const platform::AudioCompletion&)> Audio::completion(Value onComplete) const {
    // An empty function, not one that does nothing, so that callers can test whether there is
    // anybody to tell.
    if (!onComplete.isFunction()) return nullptr;
    return
        [onComplete](const platform::AudioCompletion& e) { onComplete.call({Value(completionRecord(e))}); };
}

// --- music ------------------------------------------------------------------------------

Value Audio::crossFadeBackground(const Value& pathArg, const TableRef& options) {
    core::Data& store = data();
    const Value path = pathArg.isNil() ? store.get(Value("musicPath")) : pathArg;
    // Stored before the setting is looked at: with music off the request is still remembered, and
    // a later call without a path starts it once music is on.
    store.set("musicPath", path);
    if (!store.get(Value("music")).truthy()) return {};
    if (path.isNil()) return {};
    if (!path.isText())
        throw std::invalid_argument("Audio.crossFadeBackground: the music file is a path text");
    const std::string& file = path.asText();

    // Music that ended or was stopped is not playing, whatever volume its channel kept.
    if (currentPath_ == file && channels_.isChannelActive(current_) &&
        channels_.getVolume(current_) > kPlayingAbove)
        return false;

    // The old channel must start fading before current_ moves on, since current_ names it.
    channels_.fadeOut(current_, kCrossFadeMs);
    // Swaps 1 and 2. As current_ begins at 1, the first music plays on 2.
    current_ = current_ == 1 ? 2 : 1;
    // Set before play, because the fade-in rises to the channel's volume. During a duck the stored
    // value is 0.3, so the new music comes in lowered too.
    channels_.setVolume(numberOr(store.get(Value("volume")), 1), current_);

    auto stream = loadStream(file);
    platform::PlayOptions play;
    play.channel = current_;
    // -1 repeats for ever, both without options and with options that leave out `loops`.
    play.loops = options ? static_cast<int>(numberOr(options->get("loops"), -1)) : -1;
    play.fadein = kCrossFadeMs;
    // Each cross-fade opens the file afresh, so the stream is released once its music
    // is over (ended, faded out or stopped).
    auto callers = completion(options ? options->get("onComplete") : Value());
    std::weak_ptr<Object> weak = weak_from_this();
    // The completion needs the handle to release the stream, so it is copied out here instead of
    // capturing the sound value.
    const platform::SoundHandle handle = stream->handle();
    play.onComplete = [weak, callers, handle](const platform::AudioCompletion& e) {
        // The caller hears first, and does so even if the module has gone; only the release needs
        // the module.
        if (callers) callers(e);
        if (auto self = std::static_pointer_cast<Audio>(weak.lock())) self->channels_.dispose(handle);
    };
    if (handle) channels_.play(handle, std::move(play));  // else the channels have said why
    rt_.platform().reportCall("audio", "crossFadeBackground",
                              Table::record({{"file", file}, {"channel", current_}}));

    // Recorded even when the file gave no handle. The channel test above, not this path alone,
    // decides whether a repeated request is refused.
    currentPath_ = file;
    return {};
}

void Audio::duck(double volume, double ms) {
    // Stored as well as faded, so a cross-fade during the duck starts its music at the lowered
    // volume. The later call with 1 then raises whichever channel is current at that time.
    data().set("volume", volume);
    channels_.fade(current_, ms, volume);
}

// --- effects ----------------------------------------------------------------------------

Value Audio::playSFX(const Value& sound, const TableRef& options) {
    // The setting is read here, before any delay; startEffect does not read it again when the
    // timer fires.
    if (!effectsOn()) return {};
    // From here on the options are never null, which startEffect, startVoice and play rely on.
    const TableRef opts = options ? options : Table::make();
    // A zero or negative delay starts the effect at once, and only then can a channel be returned.
    if (const double delay = numberOr(opts->get("delay"), 0); delay > 0) {
        after(delay, [sound, opts](Audio& self) { self.startEffect(sound, opts); });
        return {};
    }
    return startEffect(sound, opts);
}

Value Audio::startEffect(const Value& sound, const TableRef& options) {
    // Voice is tested first, so an effect with both `voice` and `duck` is treated as a voice line
    // and leaves the stored volume alone.
    if (options->get("voice").truthy()) return startVoice(sound, options);
    if (!options->get("duck").truthy()) return play(sound, options);

    // The effect's own options, with an onComplete that calls the caller's first and
    // then brings the music back up.
    TableRef ducked = options->shallowCopy();
    // Taken from the original options, and the replacement goes into a copy, so the caller's
    // record is unchanged and can be used for another effect.
    const Value callers = options->get("onComplete");
    std::weak_ptr<Object> weak = weak_from_this();
    ducked->set("onComplete", Value::function([weak, callers](const Args& a) {
                    if (callers.isFunction()) callers.call(a);
                    if (auto self = std::static_pointer_cast<Audio>(weak.lock())) self->duck(1, kDuckUpMs);
                    return Value();
                }));
    // The fade down takes 500 ms and the effect starts after 250, halfway through it.
    duck(kDuckVolume, kDuckDownMs);
    after(kDuckStartMs, [sound, ducked](Audio& self) {
        // An effect that cannot play never completes: bring the music back now.
        if (self.play(sound, ducked) == 0) self.duck(1, kDuckUpMs);
    });
    // The channel is not known until the timer fires, so nothing is returned.
    return {};
}

// Plays a spoken line with the music held down by a gain apart from the stored volume, so a duck
// or a cross-fade meanwhile does not lift it. The line's completion is wrapped in a copy of the
// options: the caller's function runs first, then voiceEnded.
Value Audio::startVoice(const Value& sound, const TableRef& options) {
    TableRef spoken = options->shallowCopy();
    const Value callers = options->get("onComplete");
    std::weak_ptr<Object> weak = weak_from_this();
    spoken->set("onComplete", Value::function([weak, callers](const Args& a) {
                    if (callers.isFunction()) callers.call(a);
                    if (auto self = std::static_pointer_cast<Audio>(weak.lock())) self->voiceEnded();
                    return Value();
                }));
    // Counted before play, so that the failure below and a normal completion both balance it
    // through voiceEnded.
    ++voicesSpeaking_;
    channels_.setMusicDuck(kVoiceDuck, 0);
    const int channel = play(sound, spoken);
    if (channel == 0) {
        voiceEnded();  // nothing plays, so nothing will complete
        return {};
    }
    return channel;
}

// Two overlapping lines bring the count to 2. The first to end leaves 1 and the music stays low;
// the second reaches 0 and the gain returns to 1 over 300 ms. The test for a positive count keeps
// it from falling below zero.
void Audio::voiceEnded() {
    if (voicesSpeaking_ > 0 && --voicesSpeaking_ == 0) channels_.setMusicDuck(1, kVoiceReleaseMs);
}

// Gives the handle to play: a loaded sound brings its own, a path is loaded once and then found in
// effects_. Any other value throws.
platform::SoundHandle Audio::handleOf(const Value& sound) {
    if (auto loaded = sound.object<Sound>()) return loaded->handle();
    if (!sound.isText())
        throw std::invalid_argument("Audio.playSFX: an effect is a file path or a loaded sound");
    // Keyed by the resolved path, so a relative path and its absolute form share one entry.
    const std::string file = resolve(sound.asText());
    if (auto it = effects_.find(file); it != effects_.end()) return it->second;
    const platform::SoundHandle h = channels_.loadSound(file);
    // A failed load is not remembered, so the next play of that file tries again.
    if (h) effects_.emplace(file, h);
    return h;
}

// The common end of plain, ducked and voice effects. It returns 0 when there was no handle to
// play, which startEffect and startVoice take as the sign to bring the music back themselves.
int Audio::play(const Value& sound, const TableRef& options) {
    const platform::SoundHandle h = handleOf(sound);
    if (!h) return 0;  // the channels have said why it could not be loaded
    platform::PlayOptions play;
    play.channel = channelOf(options->get("channel"));
    // Defaults to 0, no repeats, where the music defaults to -1.
    play.loops = static_cast<int>(numberOr(options->get("loops"), 0));
    play.fadein = numberOr(options->get("fadein"), 0);
    play.onComplete = completion(options->get("onComplete"));
    // The channel returned is the one to report and hand back, as the options may have named none.
    const int channel = channels_.play(h, std::move(play));
    rt_.platform().reportCall("audio", "playSFX",
                              Table::record({{"file", soundFile(sound)}, {"channel", channel}}));
    return channel;
}

int Audio::stop(int channel) {
    rt_.platform().reportCall("audio", "stop", Table::record({{"channel", channel}}));
    return channels_.stop(channel);
}

int Audio::stopPausedEffects() {
    int stopped = 0;
    // Channels count from 1 and the first two are the music's, so the walk starts at 3 and
    // includes the last one. Paused music is therefore left alone.
    for (int ch = kMusicChannels + 1; ch <= platform::Mixer::kChannels; ++ch) {
        if (!channels_.isChannelPaused(ch)) continue;
        // Goes through stop, so each one is reported like any other stop.
        stopped += stop(ch);
    }
    return stopped;
}

// --- by name ----------------------------------------------------------------------------

Value Audio::get(const std::string& key) const {
    if (key == "currentBackgroundChannel") return current_;
    // get is const, but the functions it hands out act on the module, hence the cast. They hold it
    // weakly, so a stored function does not keep the module alive.
    std::weak_ptr<Object> weak = const_cast<Audio*>(this)->weak_from_this();
    // Locked at each call, not when the function is fetched; a call made after the module has gone
    // throws with the operation's name.
    auto self = [weak, key]() {
        auto locked = std::static_pointer_cast<Audio>(weak.lock());
        if (!locked) throw std::logic_error("Audio." + key + ": the audio module is gone");
        return locked;
    };
    auto fn = [](auto body) { return Value::function(std::move(body)); };
    // Stricter than play: the operations using this need a loaded sound, and a path text throws.
    auto sound = [](const Value& v) {
        auto s = v.object<Sound>();
        if (!s) throw std::invalid_argument("Audio: not a loaded sound");
        return s;
    };

    // The three of the game's own.
    if (key == "crossFadeBackground")
        return fn([self](const Args& a) { return self()->crossFadeBackground(arg(a, 0), tableArg(a, 1)); });
    if (key == "playSFX")
        return fn([self](const Args& a) { return self()->playSFX(arg(a, 0), tableArg(a, 1)); });
    if (key == "duck")
        return fn([self](const Args& a) {
            // Without arguments this sets the volume to 1 with a fade of 0 ms.
            self()->duck(numberOr(arg(a, 0), 1), numberOr(arg(a, 1), 0));
            return Value();
        });

    // The platform's channels. Channels are numbers or records with `channel`;
    // absent means every channel where the platform allows it.
    if (key == "loadSound")
        return fn([self](const Args& a) { return Value(self()->loadSound(arg(a, 0).asText())); });
    if (key == "loadStream")
        return fn([self](const Args& a) { return Value(self()->loadStream(arg(a, 0).asText())); });
    if (key == "dispose")
        return fn([self, sound](const Args& a) { return Value(self()->dispose(*sound(arg(a, 0)))); });
    // Plays directly, without the effects setting, delay, ducking or voice handling of playSFX. An
    // absent record becomes an empty one because play reads its options without a null test.
    if (key == "play")
        return fn([self](const Args& a) {
            auto opts = tableArg(a, 1);
            return Value(self()->play(arg(a, 0), opts ? opts : Table::make()));
        });
    if (key == "stop") return fn([self](const Args& a) { return Value(self()->stop(channelOf(arg(a, 0)))); });
    if (key == "pause")
        return fn([self](const Args& a) { return Value(self()->channels_.pause(channelOf(arg(a, 0)))); });
    if (key == "resume")
        return fn([self](const Args& a) { return Value(self()->channels_.resume(channelOf(arg(a, 0)))); });
    if (key == "seek")
        return fn([self](const Args& a) {
            // The position comes first and the channel second; setVolume takes its channel second
            // too.
            return Value(self()->channels_.seek(numberOr(arg(a, 0), 0), channelOf(arg(a, 1))));
        });
    if (key == "getPosition")
        return fn(
            [self](const Args& a) { return Value(self()->channels_.getPosition(channelOf(arg(a, 0)))); });
    if (key == "getDuration")
        return fn([self, sound](const Args& a) {
            return Value(self()->channels_.getDuration(sound(arg(a, 0))->handle()));
        });
    if (key == "setVolume")
        return fn([self](const Args& a) {
            self()->channels_.setVolume(numberOr(arg(a, 0), 1), channelOf(arg(a, 1)));
            return Value();
        });
    if (key == "getVolume")
        return fn([self](const Args& a) { return Value(self()->channels_.getVolume(channelOf(arg(a, 0)))); });
    if (key == "fade")  // {channel, time (ms), volume}
        return fn([self](const Args& a) {
            auto o = tableArg(a, 0);
            if (!o) throw std::invalid_argument("Audio.fade: an options record {channel, time, volume}");
            // A record without `time` or `volume` asks for 0 for each, that is, silence at once.
            self()->channels_.fade(channelOf(o), numberOr(o->get("time"), 0), numberOr(o->get("volume"), 0));
            return Value();
        });
    if (key == "fadeOut")  // {channel, time (ms)}
        return fn([self](const Args& a) {
            auto o = tableArg(a, 0);
            // Unlike `fade`, this accepts a call without a record and then passes channel 0 and a
            // time of 0.
            self()->channels_.fadeOut(o ? channelOf(o) : 0, o ? numberOr(o->get("time"), 0) : 0);
            return Value();
        });
    if (key == "isChannelActive")
        return fn(
            [self](const Args& a) { return Value(self()->channels_.isChannelActive(channelOf(arg(a, 0)))); });
    if (key == "isChannelPlaying")
        return fn([self](const Args& a) {
            return Value(self()->channels_.isChannelPlaying(channelOf(arg(a, 0))));
        });
    if (key == "isChannelPaused")
        return fn(
            [self](const Args& a) { return Value(self()->channels_.isChannelPaused(channelOf(arg(a, 0)))); });
    if (key == "reserveChannels")
        return fn([self](const Args& a) {
            return Value(self()->channels_.reserveChannels(static_cast<int>(numberOr(arg(a, 0), 0))));
        });
    if (key == "findFreeChannel")
        return fn([self](const Args& a) {
            // The search starts from channel 1 unless the caller gives another start.
            return Value(self()->channels_.findFreeChannel(static_cast<int>(numberOr(arg(a, 0), 1))));
        });
    return Object::get(key);
}

}  // namespace kovira::util
