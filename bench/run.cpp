// A whole run played by the autoplayer, headless with drawing on: the cost of a frame of
// the real game. Times every frame's logic (input, timers, frame listeners, tweens,
// physics) and its drawing (the Draw stage: the display tree through the software
// renderer) separately, and prints frames per second, median / 99th percentile /
// maximum in ms of each, and the peak memory of the process.
//
//   bench_run [--song NAME] [--seconds S] [--seed N] [--no-drawing] [--resources DIR]
//
// S seconds of play count from GAME.init (the run's start); 60 on luminance by default.
// --song all plays every track of the song list in turn (with --seconds 300 and
// --no-drawing: whether a perfect player survives five minutes of each).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "io/Resources.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double median = 0, p99 = 0, max = 0;
};
Figures figures(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

}  // namespace

int runOne(const std::string& song, double seconds, std::uint32_t seed, bool drawing,
           const std::filesystem::path& resources);

int main(int argc, char** argv) {
    std::string song = "luminance";
    double seconds = 60;
    std::uint32_t seed = 1;
    bool drawing = true;
    std::filesystem::path resources = KOVIRA_DEFAULT_RES_DIR;
    if (const char* env = std::getenv("KOVIRA_RES_DIR"); env && *env) resources = env;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--song") && i + 1 < argc) song = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-drawing")) drawing = false;
        else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc) resources = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_run [--song NAME|all] [--seconds S] [--seed N] [--no-drawing] [--resources DIR]\n");
            return 2;
        }
    }
    if (song != "all") return runOne(song, seconds, seed, drawing, resources);
    // Every track of the song list in turn, each in a game of its own.
    std::vector<std::string> names;
    {
        auto p = platform::makeHeadlessPlatform(platform::desktopProfile());
        p->console().capture();
        core::Runtime rt(*p, app::gameModules(), core::Paths{resources, resources, resources});
        if (const auto list = io::load(rt, "model/songs.json").get("songs").table())
            for (const auto& entry : list->items()) names.push_back(entry.get("name").toString());
    }
    int worst = 0;
    for (const auto& name : names) {
        worst = std::max(worst, runOne(name, seconds, seed, drawing, resources));
        std::printf("\n");
    }
    return worst;
}

int runOne(const std::string& song, double seconds, std::uint32_t seed, bool drawing,
           const std::filesystem::path& resources) {
    const auto docs = std::filesystem::temp_directory_path() / ("kovira_bench_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(docs);
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    platform->console().capture();  // the game's console stays out of the figures
    auto& p = *platform;

    // Stage times of each frame: its start (the first Input hook), the end of its
    // logic (the last Physics hook) and the end of its drawing (the last Draw hook).
    Clock::time_point start, logicEnd;
    std::vector<double> logic, draw;
    bool measuring = false;
    p.addFrameHook(platform::FrameStage::Input, [&] { start = Clock::now(); });

    app::BootOptions options;
    options.resourceDir = resources;
    options.documentsDir = docs;
    options.song = song;
    auto game = std::make_unique<app::KoviraGame>(p, options, app::gameModules());
    auto& display = platform::DisplaySystem::of(p);
    display.setDrawingEnabled(drawing);
    p.addFrameHook(platform::FrameStage::Physics, [&] { logicEnd = Clock::now(); });
    p.addFrameHook(platform::FrameStage::Draw, [&] {
        const auto end = Clock::now();
        if (!measuring) return;
        logic.push_back(ms(logicEnd - start));
        draw.push_back(ms(end - logicEnd));
    });

    p.run(1);  // the start event: start-up and the game scene
    auto& rt = game->runtime();
    app::Autoplayer::Options playerOptions;
    playerOptions.seed = seed;
    app::Autoplayer player(rt, playerOptions);
    std::uint64_t initFrame = 0;
    int overs = 0, wrongs = 0, corrects = 0;
    double overAt = 0;
    auto& dispatcher = *rt.module<events::Dispatcher>("Dispatcher");
    dispatcher.listen(Value(events::group(rt, "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("init") && initFrame == 0) initFrame = p.frame();
        if (e->get("phase") == Value("over") && overs++ == 0) overAt = (p.frame() - initFrame) / 60.0;
    });
    dispatcher.listen(Value(events::group(rt, "LIGHT")), [&](const TableRef& e) {
        if (e->get("phase") == Value("wrong")) ++wrongs;
        if (e->get("phase") == Value("correct")) ++corrects;
    });
    for (int i = 0; i < 1200 && initFrame == 0; ++i) p.run(1);
    if (initFrame == 0) {
        std::fprintf(stderr, "bench_run: the run on %s did not start\n", song.c_str());
        return 1;
    }

    const auto frames = static_cast<std::uint64_t>(seconds * 60);
    measuring = true;
    const auto wallStart = Clock::now();
    p.run(frames);
    const double wall = ms(Clock::now() - wallStart);
    measuring = false;

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const Figures l = figures(logic), d = figures(draw);
    std::printf("run on %s, %.0f s of play (%llu frames), seed %u, drawing %s\n", song.c_str(), seconds,
                static_cast<unsigned long long>(frames), seed, drawing ? "on (software renderer)" : "off");
    char over[120] = "survived";
    if (overs > 0)
        std::snprintf(over, sizeof over, "run over %.2f s after its start (%s)", overAt,
                      wrongs > 0 ? "a wrong hit" : "the bar emptied");
    std::printf("autoplayer: %zu flings, %d correct, %d wrong, %s\n", player.flings().size(), corrects, wrongs, over);
    std::printf("frames per second: %.1f (wall %.0f ms)\n", frames * 1000.0 / wall, wall);
    std::printf("logic   ms: median %.3f  99th %.3f  max %.3f\n", l.median, l.p99, l.max);
    std::printf("drawing ms: median %.3f  99th %.3f  max %.3f\n", d.median, d.p99, d.max);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);

    player.detach();
    game.reset();
    platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}
