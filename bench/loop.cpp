// Frame cost of the frame loops and the beat clock on the headless platform: prints
// microseconds per frame, asserts nothing.
#include "util/Loop.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Modules.hpp"
#include "controller/BeatManager.hpp"
#include "core/Runtime.hpp"
#include "platform/HeadlessBackend.hpp"

using namespace kovira;

namespace {

// A headless platform with a runtime built on it, fresh for each measurement. The runtime is
// declared after the platform it is given, so it is destroyed first.
struct Game {
    Game() : platform(platform::makeHeadlessPlatform()) {
        // Capturing starts before the modules load, so that it covers their console output too.
        platform->console().capture();
        auto tmp = std::filesystem::temp_directory_path();
        runtime = std::make_unique<core::Runtime>(*platform, app::gameModules(), core::Paths{tmp, tmp, tmp});
        runtime->registry().load();
    }
    // The average over one run, with no figure for single frames; frames must be above zero
    // because it is the divisor.
    double microsecondsPerFrame(int frames) {
        auto t0 = std::chrono::steady_clock::now();
        platform->run(static_cast<std::uint64_t>(frames));
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
    }
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<core::Runtime> runtime;
};

}  // namespace

int main() {
    const int frames = 20000;
    {
        // The block destroys this game before the next one is built, so no two are alive during a
        // measurement.
        Game idle;
        idle.runtime->module<util::Loop>("Loop");
        std::printf("empty frame (loops loaded, none added): %.3f us/frame\n",
                    idle.microsecondsPerFrame(frames));
    }
    for (int listeners : {8, 100, 1000}) {
        Game g;
        auto loop = g.runtime->module<util::Loop>("Loop");
        long long calls = 0;
        const char* names[] = {"game", "panels", "pieces", "indicators"};
        // The names are dealt out in turn: 8 listeners make 2 per loop, 1000 make 250. The
        // listeners hold calls by reference, so it has to outlive the run.
        for (int i = 0; i < listeners; ++i) loop->add([&calls] { ++calls; }, std::string(names[i % 4]));
        double us = g.microsecondsPerFrame(frames);
        std::printf("%5d listeners in 4 named loops: %.3f us/frame (%lld calls)\n", listeners, us, calls);
    }
    {
        Game g;
        auto beat = g.runtime->require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
        beat->init(Table::record({{"name", "density"}, {"bpm", 128}}));
        beat->begin(0);
        double us = g.microsecondsPerFrame(frames);
        // The count is read after the run and shows how far the clock advanced while it was timed.
        std::printf("beat clock at 128 bpm: %.3f us/frame (count reached %lld)\n", us, beat->count());
    }
    return 0;
}
