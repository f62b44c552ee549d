/*
 * Moves sound between the two-channel Bus and files on disk through libsndfile. Both writers hand
 * one shared routine a format code, and it interleaves the bus block by block, so the extra float
 * copy stays small whatever the length. Reading collects the whole interleaved file first and
 * sizes the bus from what was actually decoded, then splits it into sides.
 */
#include "Mp3File.hpp"

#include <sndfile.h>

#include <stdexcept>

namespace kovira::tools {

namespace {

void writeFile(const std::string& path, const Bus& bus, int format, double quality) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // The encoder settings have to be in place before the first frames are written. WAV skips
    // them, so writeWav's 0.0 has no effect.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    std::vector<float> frames(8192 * 2);
    std::size_t done = 0;
    while (done < bus.size()) {
        // The last block may be short: 20000 frames go out as 8192, 8192 and 3616.
        std::size_t count = std::min<std::size_t>(8192, bus.size() - done);
        for (std::size_t i = 0; i < count; ++i) {
            frames[2 * i] = bus.l[done + i];
            frames[2 * i + 1] = bus.r[done + i];
        }
        if (sf_writef_float(f, frames.data(), static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count)) {
            // Copied before sf_close, which frees the handle the message is asked from.
            std::string err = sf_strerror(f);
            sf_close(f);
            throw std::runtime_error("cannot write " + path + ": " + err);
        }
        done += count;
    }
    // Closing flushes what is still held back and completes the file, so a write error can first
    // show here.
    if (sf_close(f) != 0) throw std::runtime_error("cannot finish " + path);
}

}  // namespace

void writeMp3(const std::string& path, const Bus& bus, double quality) {
    writeFile(path, bus, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, quality);
}

void writeWav(const std::string& path, const Bus& bus) {
    writeFile(path, bus, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0);
}

Bus readSound(const std::string& path, int* sampleRate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    if (sampleRate) *sampleRate = info.samplerate;
    const int ch = std::max(1, info.channels);
    std::vector<float> all;
    std::vector<float> buf(8192 * static_cast<std::size_t>(ch));
    sf_count_t got;
    while ((got = sf_readf_float(f, buf.data(), 8192)) > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + got * ch);
    sf_close(f);
    Bus bus(all.size() / static_cast<std::size_t>(ch));
    for (std::size_t i = 0; i < bus.size(); ++i) {
        bus.l[i] = all[i * static_cast<std::size_t>(ch)];
        // Mono takes index 0 for both sides; beyond two channels, the rest are dropped.
        bus.r[i] = all[i * static_cast<std::size_t>(ch) + (ch > 1 ? 1 : 0)];
    }
    return bus;
}

}  // namespace kovira::tools
