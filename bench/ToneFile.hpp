#pragma once
// A stereo sine tone written as a 16-bit WAV file, the input the audio benchmarks decode and mix.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace kovira::bench {

/// Writes `frames` stereo frames of a sine of `hz` at `amplitude` (0 to 1) and `rate` Hz to `path`;
/// gives the path back (an unwritable path leaves no file, which the decoder then reports).
inline std::string writeToneWav(const std::string& path, int rate, double hz, double amplitude, long frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return path;
    std::vector<float> data(static_cast<std::size_t>(2 * frames));
    for (long i = 0; i < frames; ++i)
        data[2 * i] = data[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return path;
}

}  // namespace kovira::bench
