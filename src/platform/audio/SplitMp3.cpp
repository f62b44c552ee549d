/*
 * Decodes one MP3, held whole in memory, on several threads and hands the samples out in order.
 * open() walks the frame headers into a table, takes the encoder's delay and padding from the tag
 * in the first frame, and starts the workers. Each worker claims a stretch of frames near the
 * reader and decodes it with its own mpg123 handle into a slot of a ring. read() moves the window
 * of wanted stretches, waits for the slot it needs and copies from it. The ring, the window's base
 * and the stop flag are shared under one mutex; the frame table and the bytes no longer change
 * once the workers run.
 */
#include "platform/audio/SplitMp3.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kovira::platform {

namespace {
constexpr int kSamplesPerFrame = 1152;  // MPEG-1 layer III
constexpr int kDecoderDelay = 529;      // samples the synthesis adds before the first
constexpr int kMaxReservoir = 511;      // main_data_begin has nine bits
constexpr int kSynthPeriod = 4;         // frames after which the synthesis ring is where it was

// The decoder as libsndfile sets it up, without its gapless trimming (done here).
mpg123_handle* newDecoder(bool gapless) {
    // A static local is initialised once even when several workers arrive together.
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready) return nullptr;
    int err = 0;
    mpg123_handle* m = mpg123_new(nullptr, &err);
    if (!m) return nullptr;
    mpg123_param(m, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_param(m, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    mpg123_param(m, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN | MPG123_QUIET, 0);
    // Trimming is on only while the tag is read. For stretches it must be off, so that each frame
    // yields its full 1152 samples.
    mpg123_param(m, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(m);
    mpg123_format(m, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(m) != MPG123_OK) {
        mpg123_delete(m);
        return nullptr;
    }
    return m;
}

struct DecoderGuard {
    mpg123_handle* m;
    ~DecoderGuard() {
        if (m) mpg123_delete(m);
    }
};
}  // namespace

// Gives null for whatever the index, the tag or the expected length does not bear out. With 100
// audio frames, delay 576 and padding 1000, skip_ is 1105 and frames_ is 115200 - 1576 = 113624.
std::unique_ptr<SplitMp3> SplitMp3::open(const std::string& path, int threads, std::int64_t expectedFrames) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::unique_ptr<SplitMp3> s(new SplitMp3());
    s->bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (!s->index()) return nullptr;
    long delay = 0, padding = 0;
    if (!s->readGaplessTag(delay, padding)) return nullptr;
    s->skip_ = delay + kDecoderDelay;
    s->frames_ = s->audioFrames_ * kSamplesPerFrame - delay - padding;
    if (s->frames_ != expectedFrames || s->frames_ <= 0) return nullptr;
    threads = std::max(threads, 1);
    // Must be sized before the first thread starts, since the workers index it. Two slots a thread
    // let decoding run ahead of the stretch being read.
    s->slots_.resize(static_cast<std::size_t>(2 * threads));
    for (int i = 0; i < threads; ++i) s->threads_.emplace_back([p = s.get()] { p->work(); });
    return s;
}

// The flag is set under the lock so that a worker about to sleep cannot miss it. A worker in the
// middle of a stretch finishes it before its join returns.
SplitMp3::~SplitMp3() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

bool SplitMp3::index() {
    static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const auto& d = bytes_;
    std::size_t p = 0;
    if (d.size() >= 10 && std::memcmp(d.data(), "ID3", 3) == 0) {
        // The tag's length is four bytes of seven bits and leaves out its own ten-byte header:
        // bytes 0, 0, 2, 1 give 257, so the frames start at 267.
        p = 10 + ((std::size_t{d[6]} & 0x7f) << 21 | (std::size_t{d[7]} & 0x7f) << 14 |
                  (std::size_t{d[8]} & 0x7f) << 7 | (std::size_t{d[9]} & 0x7f));
        if (d[5] & 0x10) p += 10;
    }
    int mono = -1;
    while (p + 4 <= d.size()) {
        if (d.size() - p == 128 && std::memcmp(d.data() + p, "TAG", 3) == 0) break;  // ID3v1 at the end
        // MPEG-1 layer III at 44.1 kHz with a listed bitrate, nothing else.
        if (d[p] != 0xff || (d[p + 1] & 0xfe) != 0xfa || ((d[p + 2] >> 2) & 3) != 0) return false;
        int bitrate = kBitrates[d[p + 2] >> 4];
        if (bitrate == 0) return false;
        bool crc = (d[p + 1] & 1) == 0;
        bool isMono = (d[p + 3] >> 6) == 3;
        if (mono >= 0 && mono != static_cast<int>(isMono)) return false;
        mono = isMono;
        // 128 kbit/s gives 417 bytes, or 418 with the padding bit set.
        std::size_t size = 144 * static_cast<std::size_t>(bitrate) * 1000 / 44100 + ((d[p + 2] >> 1) & 1);
        std::size_t side = p + 4 + (crc ? 2 : 0);
        std::size_t sideBytes = isMono ? 17 : 32;
        if (p + size > d.size() || side + sideBytes > p + size) return false;
        Frame f;
        f.offset = p;
        f.reservoir = (d[side] << 1) | (d[side + 1] >> 7);
        f.mainData = static_cast<int>(p + size - side - sideBytes);
        frameTable_.push_back(f);
        p += size;
    }
    // An ID3 length past the end of the file makes this wrap to a huge number, which the next test
    // refuses, as it does one to three stray bytes.
    std::size_t rest = d.size() - p;
    if (rest != 0 && !(rest == 128 && std::memcmp(d.data() + p, "TAG", 3) == 0)) return false;
    if (frameTable_.size() < 2) return false;
    channels_ = mono ? 1 : 2;
    // The gapless tag sits in the first frame's main data, which a decoder skips.
    const Frame& f0 = frameTable_[0];
    // 36 bytes into a stereo frame without a CRC. The smallest frame accepted is 104 bytes, so the
    // four bytes compared lie inside it.
    std::size_t tag = f0.offset + 4 + ((d[f0.offset + 1] & 1) == 0 ? 2 : 0) + (mono ? 17 : 32);
    if (std::memcmp(d.data() + tag, "Xing", 4) != 0 && std::memcmp(d.data() + tag, "Info", 4) != 0)
        return false;
    firstAudio_ = 1;
    audioFrames_ = static_cast<std::int64_t>(frameTable_.size()) - firstAudio_;
    return true;
}

// Feeds just the first two frames and decodes once, which is enough for mpg123 to have parsed the
// tag.
bool SplitMp3::readGaplessTag(long& delay, long& padding) const {
    mpg123_handle* m = newDecoder(true);
    DecoderGuard guard{m};
    if (!m) return false;
    std::size_t end = frameTable_.size() > 2 ? frameTable_[2].offset : bytes_.size();
    if (mpg123_feed(m, bytes_.data(), end) != MPG123_OK) return false;
    off_t num = 0;
    unsigned char* audio = nullptr;
    std::size_t got = 0;
    int r = mpg123_decode_frame(m, &num, &audio, &got);
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) return false;
    double unused = 0;
    if (mpg123_getstate(m, MPG123_ENC_DELAY, &delay, &unused) != MPG123_OK) return false;
    if (mpg123_getstate(m, MPG123_ENC_PADDING, &padding, &unused) != MPG123_OK) return false;
    // The decode runs 529 samples late, so the last wanted sample falls inside the final frame's
    // output only if the padding is at least that long.
    return delay >= 0 && padding >= kDecoderDelay;
}

std::int64_t SplitMp3::stretches() const { return (audioFrames_ + kStretchFrames - 1) / kStretchFrames; }

// A frame needs main data from earlier frames and the overlap of the one before, so decoding
// starts early and the extra frames are dropped. With 381 bytes of main data a frame and s = 101,
// p goes from 100 to 98 (762 bytes), then to 97 to make the distance a multiple of four; four
// frames are dropped.
bool SplitMp3::decodeStretch(std::int64_t index, std::vector<float>& pcm) const {
    auto first = static_cast<std::int64_t>(firstAudio_);
    std::int64_t s = index * kStretchFrames + first;  // in frameTable_
    std::int64_t e =
        std::min<std::int64_t>(s + kStretchFrames, static_cast<std::int64_t>(frameTable_.size()));
    // Back until the frames before the one preceding the stretch carry a whole reservoir.
    std::int64_t p = s - 1;
    long carried = 0;
    while (p > first && carried < kMaxReservoir)
        carried += frameTable_[static_cast<std::size_t>(--p)].mainData;
    if (carried < kMaxReservoir) p = first;
    while (p > first && (s - p) % kSynthPeriod != 0) --p;
    if (p < first + kSynthPeriod) p = first;  // so near the start: decode from the start
    // Starting at the first audio frame means feeding from byte 0, tag frame included; the decoder
    // skips that one itself, so it is not counted in drop.
    std::size_t from = p == first ? 0 : frameTable_[static_cast<std::size_t>(p)].offset;
    std::size_t to = e + 1 < static_cast<std::int64_t>(frameTable_.size())
                         ? frameTable_[static_cast<std::size_t>(e + 1)].offset
                         : bytes_.size();
    mpg123_handle* m = newDecoder(false);
    DecoderGuard guard{m};
    pcm.clear();
    if (!m || mpg123_feed(m, bytes_.data() + from, to - from) != MPG123_OK) return false;
    const std::size_t frameBytes = sizeof(float) * kSamplesPerFrame * static_cast<std::size_t>(channels_);
    std::int64_t drop = s - p;
    std::int64_t want = e - s;
    pcm.reserve(static_cast<std::size_t>(want) * kSamplesPerFrame * static_cast<std::size_t>(channels_));
    while (want > 0) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t got = 0;
        int r = mpg123_decode_frame(m, &num, &audio, &got);
        // Announces the format and carries no audio, so it counts neither as dropped nor as
        // wanted.
        if (r == MPG123_NEW_FORMAT) continue;
        // A short frame or a decoder out of data fails the whole stretch, so a good slot holds
        // exactly the frames asked for.
        if (r != MPG123_OK || got != frameBytes) return false;
        if (drop > 0) {
            --drop;
            continue;
        }
        const auto* f = reinterpret_cast<const float*>(audio);
        pcm.insert(pcm.end(), f, f + got / sizeof(float));
        --want;
    }
    return true;
}

void SplitMp3::work() {
    std::vector<float> pcm;
    for (;;) {
        std::int64_t stretch = -1;
        {
            std::unique_lock lock(mutex_);
            // Picks the lowest stretch in the window whose slot holds another one. With four slots
            // and base_ 5 the window is 5 to 8; when base_ becomes 6, slot 1 is due for stretch 9.
            work_.wait(lock, [&] {
                if (stop_) return true;
                auto n = static_cast<std::int64_t>(slots_.size());
                for (std::int64_t k = base_; k < std::min(base_ + n, stretches()); ++k) {
                    Slot& slot = slots_[static_cast<std::size_t>(k % n)];
                    if (slot.stretch != k) {
                        stretch = k;
                        return true;
                    }
                }
                return false;
            });
            if (stop_) return;
            Slot& slot = slots_[static_cast<std::size_t>(stretch) % slots_.size()];
            // Claims the stretch before the lock is released, so no other worker takes it too.
            slot.stretch = stretch;
            slot.ready = false;
            slot.failed = false;
        }
        bool ok = decodeStretch(stretch, pcm);
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[static_cast<std::size_t>(stretch) % slots_.size()];
            // Still wanted: the reader did not move past it while it was decoded.
            if (slot.stretch == stretch && !slot.ready) {
                // The swap gives the worker the slot's old buffer, whose memory the next decode
                // reuses.
                std::swap(slot.pcm, pcm);
                slot.failed = !ok;
                slot.ready = true;
            }
        }
        done_.notify_all();
    }
}

// Moves only the position; the window follows at the next read(). pos_ has no lock, so seek() and
// read() belong to one thread.
void SplitMp3::seek(std::int64_t frame) { pos_ = std::clamp<std::int64_t>(frame, 0, frames_); }

// Blocks until the stretch is decoded. Gives fewer frames than asked at the end of the sound or
// when a stretch failed; a failed slot is not decoded again while it stays in the window.
std::int64_t SplitMp3::read(float* out, std::int64_t count) {
    count = std::max<std::int64_t>(0, std::min(count, frames_ - pos_));
    const std::int64_t stretchSamples = std::int64_t{kStretchFrames} * kSamplesPerFrame;
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t u = pos_ + skip_;  // sample of the untrimmed decode
        std::int64_t stretch = u / stretchSamples;
        const Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Runs after a seek either way as well as on moving forward, and wakes the workers for
            // the slots that now fall due.
            if (stretch != base_) {
                base_ = stretch;
                work_.notify_all();
            }
            Slot& s = slots_[static_cast<std::size_t>(stretch) % slots_.size()];
            done_.wait(lock, [&] { return s.stretch == stretch && s.ready; });
            if (s.failed) break;
            slot = &s;
        }
        // The slot stays this stretch's while base_ is here, and only the reader moves base_.
        std::int64_t at = u - stretch * stretchSamples;
        // What is left of this stretch; a read that crosses its end goes round again for the next.
        std::int64_t have = static_cast<std::int64_t>(slot->pcm.size()) / channels_ - at;
        std::int64_t n = std::min(count - done, have);
        std::memcpy(out + done * channels_, slot->pcm.data() + at * channels_,
                    sizeof(float) * static_cast<std::size_t>(n * channels_));
        done += n;
        pos_ += n;
    }
    return done;
}

}  // namespace kovira::platform
