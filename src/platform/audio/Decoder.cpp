/*
 * Turns a sound file of another rate or channel count into stereo frames at kMixRate. open checks
 * the header and notes whether the codec can seek exactly; read then takes the direct path when
 * the rates match and the interpolating one otherwise. Both share the file handle and filePos_,
 * which must follow each libsndfile read or seek, while outPos_ counts output frames. With
 * matching rates seek moves the file at once; otherwise it only sets outPos_ and the next read
 * refills the window.
 */
#include "platform/audio/Decoder.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace kovira::platform {

namespace {
// Source frames asked of libsndfile in one call, and the capacity of the resampling window.
constexpr std::int64_t kWindowFrames = 4096;
}

std::unique_ptr<Decoder> Decoder::open(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot open sound \"" + path + "\": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 384000) {
        sf_close(f);
        error = "cannot decode sound \"" + path + "\": unsupported channel count or rate";
        return nullptr;
    }
    // The cap also keeps the frame arithmetic inside 64 bits: 2^40 * 44,100 is about 4.8e16, far
    // below the limit of 9.2e18.
    if (info.frames > (std::int64_t{1} << 40)) {  // 290 days at 44.1 kHz: a broken header
        sf_close(f);
        error = "cannot decode sound \"" + path + "\": the file claims an impossible length";
        return nullptr;
    }
    if (info.frames <= 0) {
        sf_close(f);
        error = "cannot decode sound \"" + path + "\": the file holds no audio";
        return nullptr;
    }
    std::unique_ptr<Decoder> d(new Decoder());
    d->file_ = f;
    d->rate_ = info.samplerate;
    d->channels_ = info.channels;
    d->srcFrames_ = info.frames;
    // The sample encoding decides, not the container: plain PCM and float frames have a fixed
    // size, so a frame's place in the file can be computed. Encodings not listed here are sought
    // by decoding forward.
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            d->exactSeek_ = true;
            break;
        default:
            d->exactSeek_ = false;
    }
    // Counts the output frames whose source position still lies inside the file. 100 frames at
    // 22,050 Hz give 99 * 44100 / 22050 + 1 = 199, and the last one, 198, falls exactly on source
    // frame 99.
    d->outFrames_ = d->rate_ == kMixRate ? info.frames : (info.frames - 1) * kMixRate / d->rate_ + 1;
    return d;
}

Decoder::~Decoder() {
    if (file_) sf_close(file_);
}

void Decoder::toStereo(const float* in, float* out, std::int64_t frames) const {
    if (channels_ == 2) {
        std::memcpy(out, in, sizeof(float) * 2 * static_cast<std::size_t>(frames));
        return;
    }
    for (std::int64_t i = 0; i < frames; ++i) {
        const float* f = in + i * channels_;
        out[2 * i] = f[0];
        out[2 * i + 1] = channels_ == 1 ? f[0] : f[1];
    }
}

bool Decoder::seekSource(std::int64_t frame) {
    if (exactSeek_) {
        if (sf_seek(file_, frame, SEEK_SET) < 0) return false;
        filePos_ = frame;
        return true;
    }
    if (frame < filePos_) {
        if (sf_seek(file_, 0, SEEK_SET) < 0) return false;  // the start is always exact
        filePos_ = 0;
    }
    // Decodes and throws away up to the wanted frame. filePos_ moves by what was really read, so
    // it stays right even if the file ends early and this gives false.
    while (filePos_ < frame) {
        std::int64_t want = std::min(frame - filePos_, kWindowFrames);
        raw_.resize(static_cast<std::size_t>(want * channels_));
        sf_count_t got = sf_readf_float(file_, raw_.data(), want);
        if (got <= 0) return false;
        filePos_ += got;
    }
    return true;
}

std::int64_t Decoder::read(float* out, std::int64_t count) {
    // The outer max turns a negative count into 0.
    count = std::max<std::int64_t>(0, std::min(count, outFrames_ - outPos_));
    std::int64_t got = rate_ == kMixRate ? readDirect(out, count) : readResampled(out, count);
    outPos_ += got;
    return got;
}

std::int64_t Decoder::readDirect(float* out, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t want = std::min(count - done, kWindowFrames);
        raw_.resize(static_cast<std::size_t>(want * channels_));
        sf_count_t got = sf_readf_float(file_, raw_.data(), want);
        if (got <= 0) break;
        toStereo(raw_.data(), out + 2 * done, got);
        done += got;
        filePos_ += got;
    }
    return done;
}

bool Decoder::fillWindow(std::int64_t first) {
    // Keeps the last frame when reading on, so that a window always holds a frame and its
    // successor without seeking back.
    std::int64_t keep = 0;
    // Example: a full window from 0 holds frames 0 to 4095. Blending at 4095 needs 4096 too, so
    // frame 4095 moves to the front, 4095 new frames follow, and the window then covers 4095 to
    // 8190. This works only while the file stands right behind the window; otherwise the file is
    // moved to `first`.
    if (winCount_ > 0 && first == winStart_ + winCount_ - 1 && filePos_ == winStart_ + winCount_) {
        win_[0] = win_[2 * (winCount_ - 1)];
        win_[1] = win_[2 * (winCount_ - 1) + 1];
        keep = 1;
    } else if (filePos_ != first) {
        if (!seekSource(first)) return false;
    }
    win_.resize(2 * kWindowFrames);
    std::int64_t want = kWindowFrames - keep;
    raw_.resize(static_cast<std::size_t>(want * channels_));
    sf_count_t got = sf_readf_float(file_, raw_.data(), want);
    if (got < 0) got = 0;
    toStereo(raw_.data(), win_.data() + 2 * keep, got);
    filePos_ += got;
    winStart_ = first;
    winCount_ = keep + got;
    return winCount_ > 0;
}

std::int64_t Decoder::readResampled(float* out, std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t j = outPos_ + k;
        // Whole numbers keep the position free of drift over long files. At 22,050 Hz output frame
        // 3 gives num = 66150, so i0 = 1 and frac = 0.5: halfway between source frames 1 and 2.
        std::int64_t num = j * rate_;
        std::int64_t i0 = num / kMixRate;
        float frac = static_cast<float>(num % kMixRate) / kMixRate;
        // The last source frame has no successor and is blended with itself.
        std::int64_t i1 = std::min(i0 + 1, srcFrames_ - 1);
        if (i0 < winStart_ || i1 >= winStart_ + winCount_) {
            if (!fillWindow(i0)) return k;
            if (i0 >= winStart_ + winCount_) return k;
            // If the file ends before its stated length, the last decoded frame stands in for the
            // missing successor.
            i1 = std::min(i1, winStart_ + winCount_ - 1);
        }
        const float* a = &win_[2 * (i0 - winStart_)];
        const float* b = &win_[2 * (i1 - winStart_)];
        out[2 * k] = a[0] + (b[0] - a[0]) * frac;
        out[2 * k + 1] = a[1] + (b[1] - a[1]) * frac;
    }
    return count;
}

bool Decoder::seek(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, outFrames_);
    if (rate_ == kMixRate && !seekSource(std::min(frame, srcFrames_))) return false;
    // Resampled reads seek the window on demand.
    outPos_ = frame;
    return true;
}

std::vector<float> Decoder::decodeAll(const std::string& path, std::string& error) {
    auto d = open(path, error);
    if (!d) return {};
    // The header's length can be an estimate (MP3 without a length tag): read to the end.
    std::vector<float> pcm;
    std::int64_t chunk = 65536;
    std::int64_t have = 0;
    for (;;) {
        pcm.resize(static_cast<std::size_t>(2 * (have + chunk)));
        std::int64_t got = d->read(pcm.data() + 2 * have, chunk);
        have += got;
        // A short read marks the end. When the length is an exact multiple of the chunk, one more
        // read gives 0 and stops the loop.
        if (got < chunk) break;
    }
    pcm.resize(static_cast<std::size_t>(2 * have));
    if (have == 0) error = "cannot decode sound \"" + path + "\": no audio could be decoded";
    return pcm;
}

bool Decoder::mp3Supported() {
    // Asks libsndfile whether it accepts a stereo MP3 at the mixer's rate; no file is touched.
    SF_INFO info{};
    info.samplerate = kMixRate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return sf_format_check(&info) != 0;
}

}  // namespace kovira::platform
