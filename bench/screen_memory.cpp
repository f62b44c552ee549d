// Peak memory in a window, screen by screen. Each screen is visited in a process of its
// own (this program started again, so that nothing is shared with another): the bare window (SDL with its
// accelerated renderer, a 960 × 640 window cleared and presented, nothing of the game: what the game's
// figures stand on), the splash, the title, the level ring, a run (autoplayed) and the game-over screen (the
// autoplayer misses on purpose after two seconds). Each is held for --seconds once reached, paced by the real
// clock, and the process's peak resident size (everything from its start on, start-up included) and its
// resident size at the end are printed, in MB. Needs a display (xvfb-run).
//
//   bench_screen_memory [--seconds S] [--screen NAME] [--resources DIR]
//
// --screen runs one screen in this process (bare, splash, title, levelRing, run, gameOver).

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/SdlBackend.hpp"
#include "plugin/Stage/Stage.hpp"

using namespace kovira;

namespace {

/// A figure of /proc/self/status in MB (VmHWM: the peak resident size, VmRSS: now).
double statusMb(const char* field) {
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, field, n) && line[n] == ':') kb = std::atof(line + n + 1);
        std::fclose(f);
    }
    return kb / 1024.0;
}

void report(const std::string& screen) {
    std::printf("%-10s peak %6.1f MB  at the end %6.1f MB\n", screen.c_str(), statusMb("VmHWM"),
                statusMb("VmRSS"));
    std::fflush(stdout);
}

int bareWindow(double seconds) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("bench_screen_memory", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 640, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) return 1;
    for (int f = 0; f < static_cast<int>(seconds * 60); ++f) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_PumpEvents();
        SDL_Delay(16);
    }
    report("bare");
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

void tap(platform::Platform& p, double x, double y) {
    auto hook = std::make_shared<platform::Scoped>();
    *hook = p.onFrameStage(platform::FrameStage::Input, [&p, hook, x, y] {
        p.deliverTouch({platform::TouchPhase::Began, x, y, 9});
        p.deliverTouch({platform::TouchPhase::Ended, x, y, 9});
        hook->reset();
    });
    p.run(1);
}

int visit(const std::string& screen, double seconds, const std::filesystem::path& resources) {
    if (screen == "bare") return bareWindow(seconds);
    const auto docs =
        std::filesystem::temp_directory_path() / ("kovira_bench_screen_" + std::to_string(::getpid()));
    std::filesystem::create_directories(docs);
    std::unique_ptr<platform::Platform> p;
    try {
        p = std::make_unique<platform::Platform>(
            std::make_unique<platform::SdlBackend>(
                platform::WindowOptions{"bench_screen_memory", 960, 640, false}),
            platform::desktopProfile());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screen_memory: no window: %s\n", e.what());
        return 1;
    }
    p->console().capture();
    app::BootOptions options;
    options.resourceDir = resources;
    options.documentsDir = docs;
    const bool playing = screen == "run" || screen == "gameOver";
    if (playing) options.song = "density";
    auto game = std::make_unique<app::KoviraGame>(*p, options, app::gameModules());
    p->run(1);
    std::unique_ptr<app::Autoplayer> player;
    bool over = false;
    if (playing) {
        app::Autoplayer::Options o;
        if (screen == "gameOver") o.missAfterRunMs = 2000;
        player = std::make_unique<app::Autoplayer>(game->runtime(), o);
        auto& dispatcher = *game->runtime().module<events::Dispatcher>("Dispatcher");
        dispatcher.listen(Value(events::group(game->runtime(), "GAME")), [&](const TableRef& e) {
            if (e->get("phase") == Value("over")) over = true;
        });
    }
    // Getting there: the splash shows from the start; the title is settled ten seconds
    // in; the level ring opens on a tap in the middle of the settled title; a run starts
    // at once; the game-over screen follows the missed fling (its panel comes in over a
    // second or two).
    if (screen == "title" || screen == "levelRing") p->run(600);
    if (screen == "levelRing") {
        tap(*p, 240, 160);
        p->run(60);
        auto stage = game->runtime().lookup("Stage").object<plugin::stage::Stage>();
        auto scene = stage ? stage->getCurrentScene() : nullptr;
        auto ring = scene && scene->collection() ? scene->collection()->get("levelRing") : Value();
        if (!ring.get("isVisible").truthy()) {
            std::fprintf(stderr, "bench_screen_memory: the level ring did not open\n");
            return 1;
        }
    }
    if (screen == "gameOver") {
        for (int i = 0; i < 60 * 30 && !over; ++i) p->run(1);
        if (!over) {
            std::fprintf(stderr, "bench_screen_memory: the run did not end\n");
            return 1;
        }
        p->run(120);
    }
    p->run(static_cast<std::uint64_t>(seconds * 60));
    report(screen);
    if (player) player->detach();
    player.reset();
    game.reset();
    p.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    std::string only;
    std::filesystem::path resources = app::defaultResourceDir();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--screen") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
            resources = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_screen_memory [--seconds S] [--screen NAME] [--resources DIR]\n");
            return 2;
        }
    }
    if (!only.empty()) return visit(only, seconds, resources);
    // Every screen in a program of its own (a forked copy would share this one's pages,
    // and its resident size would leave out what the copy never touched again).
    int worst = 0;
    const std::string secondsText = std::to_string(seconds), resourcesText = resources.string();
    for (const char* screen : {"bare", "splash", "title", "levelRing", "run", "gameOver"}) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            const char* args[] = {argv[0],
                                  "--screen",
                                  screen,
                                  "--seconds",
                                  secondsText.c_str(),
                                  "--resources",
                                  resourcesText.c_str(),
                                  nullptr};
            ::execv("/proc/self/exe", const_cast<char* const*>(args));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-10s failed\n", screen);
            worst = 1;
        }
    }
    return worst;
}
