// Cost of mixing: 8 channels playing (6 sounds decoded whole, 2 streams decoded by the
// worker), rendered in device-sized buffers of 512 frames, against the time the audio
// lasts. Prints the mixer's cost per second of audio and the share of one core.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToneFile.hpp"
#include "platform/audio/Mixer.hpp"

using namespace kovira::platform;

namespace {

std::string writeTone(const std::filesystem::path& dir, const std::string& name, double hz, long frames) {
    return kovira::bench::writeToneWav((dir / name).string(), kMixRate, hz, 0.2, frames);
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / "kovira_bench_audio";
    std::filesystem::create_directories(dir);
    Mixer mixer;
    mixer.setMessageSink([](const std::string& s) { std::printf("%s\n", s.c_str()); });
    mixer.setWaitForStreams(true);  // measure mixing, not the worker's head start
    for (int i = 0; i < 6; ++i) {
        auto h = mixer.loadSound(writeTone(dir, "sfx" + std::to_string(i) + ".wav", 220.0 * (i + 1), 44100));
        mixer.play(h, {.loops = -1});
    }
    for (int i = 0; i < 2; ++i) {
        auto h = mixer.loadStream(
            writeTone(dir, "music" + std::to_string(i) + ".wav", 110.0 * (i + 1), 20 * 44100));
        mixer.play(h, {.loops = -1});
    }
    std::printf("channels playing: %d\n", mixer.activeChannels());

    const int buffer = 512;
    const double seconds = 120;
    std::vector<float> out(2 * buffer);
    long blocks = static_cast<long>(seconds * kMixRate / buffer);
    // A volume change and a fade now and then, as a game makes them.
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    for (long b = 0; b < blocks; ++b) {
        if (b % 100 == 0) mixer.fade(1 + static_cast<int>(b / 100 % 8), 500, (b / 100) % 2 ? 1.0 : 0.3);
        mixer.render(out.data(), buffer);
    }
    double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    double audioSeconds = static_cast<double>(blocks) * buffer / kMixRate;
    std::printf("rendered %.1f s of audio in %.1f ms\n", audioSeconds, elapsed * 1000);
    std::printf("mixer cost: %.3f ms per second of audio (%.3f%% of one core), %.2f us per %d-frame buffer\n",
                elapsed * 1000 / audioSeconds, elapsed / audioSeconds * 100, elapsed * 1e6 / blocks, buffer);
    std::printf("stream underruns: %lld\n", static_cast<long long>(mixer.underruns()));
    std::filesystem::remove_all(dir);
    return 0;
}
