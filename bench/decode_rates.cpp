// Cost of decoding a sound file at another rate than the mixer's against one at its own:
// a minute of 16-bit stereo at 22,050, 44,100 and 48,000 Hz, decoded whole and read in
// 512-frame pieces after a seek every second (as a looping stream does). Prints the CPU
// time per second of audio and how many times real time that is.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Measure.hpp"
#include "ToneFile.hpp"
#include "platform/audio/Decoder.hpp"

using namespace kovira::platform;

namespace {

std::string writeTone(const std::filesystem::path& dir, int rate, long frames) {
    return kovira::bench::writeToneWav((dir / ("tone" + std::to_string(rate) + ".wav")).string(), rate, 440.0,
                                       0.3, frames);
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("kovira_bench_decode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const double seconds = 60;
    for (int rate : {44100, 48000, 22050}) {
        std::string path = writeTone(dir, rate, static_cast<long>(seconds * rate));
        std::string error;
        double start = kovira::bench::cpuMs();
        auto pcm = Decoder::decodeAll(path, error);
        double whole = kovira::bench::cpuMs() - start;
        if (!error.empty()) std::printf("%s\n", error.c_str());

        auto d = Decoder::open(path, error);
        if (!d) return 1;
        std::vector<float> out(2 * 512);
        start = kovira::bench::cpuMs();
        for (std::int64_t at = 0; at + kMixRate <= d->frames(); at += kMixRate) {
            d->seek(at);
            for (int piece = 0; piece < kMixRate / 512; ++piece) d->read(out.data(), 512);
        }
        double pieces = kovira::bench::cpuMs() - start;
        std::printf(
            "%5d Hz: whole %.1f ms (%.2f ms per s, %.0fx real time); seek + 512-frame reads %.1f ms "
            "(%.2f ms per s, %.0fx real time)\n",
            rate, whole, whole / seconds, seconds * 1000 / whole, pieces, pieces / seconds,
            seconds * 1000 / pieces);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
