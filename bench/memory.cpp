// Memory over a long autoplayed stay in the game, headless: the resident size of the
// process and the count of live display objects, printed every so many frames, so
// that a leak shows as a figure that climbs. A run that ends (the bar empties, a wrong
// hit) is retried as the game-over screen's retry does (GAME.replay); every
// --visit frames the game scene is left for a fresh one, so scene changes count too.
//
//   bench_memory [--song NAME] [--frames N] [--every N] [--visit N] [--resources DIR]
//
// Defaults: density, 300000 frames (83 minutes of play), a line every 30000, a new
// visit every 36000 frames (10 minutes). Drawing is off (it allocates nothing that
// lasts). Prints RSS in MB and the live display objects; the last line compares the
// end with the first sample.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Measure.hpp"
#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"

using namespace kovira;
using bench::residentMb;

int main(int argc, char** argv) {
    std::string song = "density";
    std::uint64_t frames = 300000, every = 30000, visit = 36000;
    std::filesystem::path resources = kovira::app::defaultResourceDir();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--song") && i + 1 < argc)
            song = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--every") && i + 1 < argc)
            every = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--visit") && i + 1 < argc)
            visit = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
            resources = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: bench_memory [--song NAME] [--frames N] [--every N] [--visit N] [--resources DIR]\n");
            return 2;
        }
    }
    if (every == 0) every = frames;

    const auto docs =
        std::filesystem::temp_directory_path() / ("kovira_bench_memory_" + std::to_string(::getpid()));
    std::filesystem::create_directories(docs);
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    platform->console().capture();
    auto& p = *platform;
    app::BootOptions options;
    options.resourceDir = resources;
    options.documentsDir = docs;
    options.song = song;
    auto game = std::make_unique<app::KoviraGame>(p, options, app::gameModules());
    platform::DisplaySystem::of(p).setDrawingEnabled(false);
    p.run(1);
    auto& rt = game->runtime();
    auto player = std::make_unique<app::Autoplayer>(rt);

    // A finished run is retried a second later, as a player at the game-over screen would.
    std::uint64_t retryAt = 0;
    int overs = 0, visits = 1;
    long corrects = 0;
    auto& dispatcher = *rt.module<events::Dispatcher>("Dispatcher");
    dispatcher.listen(Value(events::group(rt, "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("over")) {
            ++overs;
            retryAt = p.frame() + 60;
        }
    });
    dispatcher.listen(Value(events::group(rt, "LIGHT")), [&](const TableRef& e) {
        if (e->get("phase") == Value("correct")) ++corrects;
    });

    double firstMb = 0;
    std::size_t firstLive = 0;
    std::printf("%10s %10s %12s %8s %8s %10s\n", "frame", "RSS MB", "live objects", "runs", "visits", "hits");
    for (std::uint64_t f = 1; f <= frames; ++f) {
        p.run(1);
        if (retryAt && p.frame() >= retryAt) {
            retryAt = 0;
            dispatcher.send(events::phase(rt, "GAME", "replay"));
        }
        if (visit && f % visit == 0) {
            retryAt = 0;
            ++visits;
            rt.module<core::Data>("Data")->set("currentSong", song);
            rt.lookup("Stage").object<plugin::stage::Stage>()->renderScene("game");
        }
        if (f % every == 0 || f == frames) {
            const double mb = residentMb();
            const std::size_t live = platform::DisplayObject::liveCount();
            if (firstMb == 0) {
                firstMb = mb;
                firstLive = live;
            }
            std::printf("%10llu %10.1f %12zu %8d %8d %10ld\n", static_cast<unsigned long long>(f), mb, live,
                        overs + 1, visits, corrects);
            std::fflush(stdout);
        }
    }
    std::printf(
        "from the first sample to the end: RSS %+.1f MB, live display objects %+lld\n",
        residentMb() - firstMb,
        static_cast<long long>(platform::DisplayObject::liveCount()) - static_cast<long long>(firstLive));
    player.reset();  // before the game whose runtime it plays through
    game.reset();
    std::filesystem::remove_all(docs);
    return 0;
}
