#include "platform/audio/Decoder.hpp"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/audio/SplitMp3.hpp"

namespace kovira::platform {

namespace {
constexpr std::int64_t kWindowFrames = 4096;
// Band-limited sinc conversion: the medium filter passes 90% of the band and keeps what
// it folds back far below 16-bit noise, at some 170 times real time on one core.
constexpr int kConverterType = SRC_SINC_MEDIUM_QUALITY;
// That filter reaches 46 frames each way, counted at the lower of the two rates; a
// restarted converter runs this many such frames before the one asked for.
constexpr std::int64_t kWarmSpan = 128;
}  // namespace

std::unique_ptr<Decoder> Decoder::open(const std::string& path, std::string& error, int threads) {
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
    if (threads > 1 && d->rate_ == kMixRate && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        d->split_ = SplitMp3::open(path, threads, info.frames);
        if (d->split_) d->exactSeek_ = true;
    }
    d->outFrames_ = d->rate_ == kMixRate ? info.frames : (info.frames - 1) * kMixRate / d->rate_ + 1;
    if (d->rate_ != kMixRate) {
        int failure = 0;
        d->converter_ = src_new(kConverterType, 2, &failure);
        if (!d->converter_) {
            error = "cannot decode sound \"" + path + "\": " + src_strerror(failure);
            return nullptr;
        }
        std::int64_t g = std::gcd<std::int64_t>(d->rate_, kMixRate);
        d->gridSource_ = d->rate_ / g;
        d->gridOut_ = kMixRate / g;
    }
    return d;
}

Decoder::~Decoder() {
    if (converter_) src_delete(converter_);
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
    if (split_) {
        split_->seek(frame);
        filePos_ = frame;
        return true;
    }
    if (exactSeek_) {
        if (sf_seek(file_, frame, SEEK_SET) < 0) return false;
        filePos_ = frame;
        return true;
    }
    if (frame < filePos_) {
        if (sf_seek(file_, 0, SEEK_SET) < 0) return false;  // the start is always exact
        filePos_ = 0;
    }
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
        std::int64_t got =
            split_ ? split_->read(raw_.data(), want) : sf_readf_float(file_, raw_.data(), want);
        if (got <= 0) break;
        toStereo(raw_.data(), out + 2 * done, got);
        done += got;
        filePos_ += got;
    }
    return done;
}

bool Decoder::restartConverter(std::int64_t target) {
    // Output frame k * gridOut_ lies exactly on source frame k * gridSource_: the
    // converter starts on the last such frame at least a warm-up span before the target,
    // so the frames it gives from the target on have had their whole filter filled.
    std::int64_t warm = kWarmSpan * std::max<std::int64_t>(1, (kMixRate + rate_ - 1) / rate_);
    std::int64_t k = std::max<std::int64_t>(0, target - warm) / gridOut_;
    if (src_reset(converter_) != 0) return false;
    if (filePos_ != k * gridSource_ && !seekSource(k * gridSource_)) return false;
    in_.clear();
    inUsed_ = 0;
    inEnd_ = false;
    convPos_ = k * gridOut_;
    return true;
}

std::int64_t Decoder::convert(float* out, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        auto inFrames = static_cast<std::int64_t>(in_.size() / 2);
        if (inUsed_ == inFrames && !inEnd_) {
            raw_.resize(static_cast<std::size_t>(kWindowFrames * channels_));
            sf_count_t got = sf_readf_float(file_, raw_.data(), kWindowFrames);
            if (got <= 0) {
                got = 0;
                inEnd_ = true;
            }
            in_.resize(static_cast<std::size_t>(2 * got));
            toStereo(raw_.data(), in_.data(), got);
            filePos_ += got;
            inUsed_ = 0;
            inFrames = got;
        }
        SRC_DATA data{};
        data.data_in = in_.data() + 2 * inUsed_;
        data.input_frames = static_cast<long>(inFrames - inUsed_);
        data.data_out = out + 2 * done;
        data.output_frames = static_cast<long>(std::min<std::int64_t>(count - done, kWindowFrames));
        data.end_of_input = inEnd_ ? 1 : 0;
        data.src_ratio = static_cast<double>(kMixRate) / rate_;
        if (src_process(converter_, &data) != 0) break;
        inUsed_ += data.input_frames_used;
        done += data.output_frames_gen;
        if (inEnd_ && data.output_frames_gen == 0) break;  // flushed: nothing more comes
    }
    return done;
}

std::int64_t Decoder::readResampled(float* out, std::int64_t count) {
    if (convPos_ != outPos_) {
        if (!restartConverter(outPos_)) return 0;
        while (convPos_ < outPos_) {
            std::int64_t skip = std::min(outPos_ - convPos_, kWindowFrames);
            scratch_.resize(static_cast<std::size_t>(2 * skip));
            std::int64_t got = convert(scratch_.data(), skip);
            convPos_ += got;
            if (got < skip) return 0;  // the file ended before the frame asked for
        }
    }
    // Fewer than asked only when the file holds fewer frames than its header says: a
    // whole file gives the converter at least the frames its length counts.
    std::int64_t got = convert(out, count);
    convPos_ += got;
    return got;
}

bool Decoder::seek(std::int64_t frame) {
    frame = std::clamp<std::int64_t>(frame, 0, outFrames_);
    if (rate_ == kMixRate && !seekSource(std::min(frame, srcFrames_))) return false;
    // A converted file restarts its converter on the next read.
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
