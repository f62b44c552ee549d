// What each screen costs in a window, against what the renderer costs on its own: the
// game plays from its start through the splash, the title, the level ring, a run (the
// autoplayer, missing on purpose after --run S seconds) and the game-over screen, paced
// by the real clock, touched where a player would touch. For each screen it prints the
// process's CPU per second of wall time (all threads, the renderer's included), the main
// thread's, the frame times (start to start) and the process CPU as a multiple of the
// floor: the same window's renderer clearing, blending one full-window picture and
// presenting at 60 frames a second, measured in this process before the game starts and
// after it ends (no game threads running then), and what the drawing handed the renderer
// a frame: the area it covers in windows (overlaps counted each time), its batches
// and copies, the flattened groups drawn into their textures, and the most textures of flattened
// groups kept after a frame with their size in MB (4 bytes a pixel). Also prints, for every scene change, the
// longest frame from the change to half a second after it.
//
// --hide NAME,NAME leaves those parts of the scenes out (the title's dots, particles,
// logo, levelRing, navRing …, the game's lightPad, lightRing, hud: their collections'
// names; a dotted name such as lightPad.circle names a part of a part), to see what
// each costs.
//
//   bench_screens [--resources DIR] [--run S] [--hide NAMES]   (needs a display: xvfb-run -a)
//
// SDL_RENDER_DRIVER=software measures the software renderer instead of OpenGL.

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Measure.hpp"
#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/SdlBackend.hpp"
#include "platform/display/DisplayObject.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira;
using Clock = std::chrono::steady_clock;
using kovira::bench::cpuMs;
using kovira::bench::Figures;
using kovira::bench::figures;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// What one stretch of frames cost.
struct Tally {
    double processMs = 0, threadMs = 0, wallMs = 0;
    std::vector<double> intervals;
    double screensDrawn = 0;   ///< the drawings' covered area summed, in windows
    long long calls = 0;       ///< batches of triangles and copies handed to the renderer
    long long flatsDrawn = 0;  ///< flattened groups drawn into their textures
    int flatsKept = 0;         ///< the most textures of flattened groups kept after a frame
    long long flatPixels = 0;  ///< the most pixels they held
    double processShare() const { return wallMs > 0 ? processMs / wallMs : 0; }
    double threadShare() const { return wallMs > 0 ? threadMs / wallMs : 0; }
};

/// The renderer's floor: `seconds` of frames at 60 a second that clear, blend one
/// full-window picture (soft, half transparent, half the window's size scaled up) and
/// present.
Tally floorFrames(SDL_Renderer* renderer, double seconds) {
    int w = 0, h = 0;
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_GetRendererOutputSize(renderer, &w, &h);
    const int tw = std::max(1, w / 2), th = std::max(1, h / 2);
    std::vector<Uint32> texels(static_cast<std::size_t>(tw) * th);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            texels[static_cast<std::size_t>(y) * tw + x] =
                (Uint32{128} << 24) | (Uint32(x * 255 / tw) << 16) | (Uint32(y * 255 / th) << 8) | 200;
    SDL_Texture* picture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, tw, th);
    SDL_UpdateTexture(picture, nullptr, texels.data(), tw * 4);
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
    Tally t;
    const int frames = static_cast<int>(seconds * 60);
    const auto frameLength = std::chrono::microseconds(16667);
    const double cpu0 = cpuMs(RUSAGE_SELF), thread0 = cpuMs(RUSAGE_THREAD);
    const auto wall0 = Clock::now();
    auto due = wall0;
    Clock::time_point last;
    for (int f = 0; f < frames; ++f) {
        const auto start = Clock::now();
        if (f > 0) t.intervals.push_back(ms(start - last));
        last = start;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, picture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_PumpEvents();
        due += frameLength;
        std::this_thread::sleep_until(due);
    }
    t.wallMs = ms(Clock::now() - wall0);
    t.processMs = cpuMs(RUSAGE_SELF) - cpu0;
    t.threadMs = cpuMs(RUSAGE_THREAD) - thread0;
    SDL_DestroyTexture(picture);
    return t;
}

enum class Screen { None, Splash, Title, LevelRing, Run, GameOver };
const char* const kScreenNames[] = {"", "splash", "title", "level ring", "run", "game over"};

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path resources = kovira::app::defaultResourceDir();
    double runSeconds = 10;
    std::vector<std::string> hidden;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
            resources = argv[++i];
        else if (!std::strcmp(argv[i], "--run") && i + 1 < argc)
            runSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--hide") && i + 1 < argc) {
            std::string names = argv[++i];
            for (std::size_t at = 0; at <= names.size();) {
                const std::size_t comma = std::min(names.find(',', at), names.size());
                if (comma > at) hidden.push_back(names.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "usage: bench_screens [--resources DIR] [--run S] [--hide NAMES]\n");
            return 2;
        }
    }
    const auto docs =
        std::filesystem::temp_directory_path() / ("kovira_bench_screens_" + std::to_string(::getpid()));
    std::filesystem::create_directories(docs);

    // The road through the screens: the title is ready 3.4 s in; PLAY at 9 s opens the
    // level ring (it takes touches 1.2 s later); at 16 s a tap on its first track starts
    // a run. Touches in content units.
    struct Touch {
        double atMs;
        platform::TouchPhase phase;
    };
    const std::vector<Touch> touches{{9000, platform::TouchPhase::Began},
                                     {9050, platform::TouchPhase::Ended},
                                     {16000, platform::TouchPhase::Began},
                                     {16050, platform::TouchPhase::Ended}};
    std::size_t touched = 0;
    std::unique_ptr<platform::Platform> platform;
    platform::SdlBackend* window = nullptr;
    try {
        auto backend =
            std::make_unique<platform::SdlBackend>(platform::WindowOptions{"bench_screens", 960, 640, false});
        window = backend.get();
        platform = std::make_unique<platform::Platform>(std::move(backend), platform::desktopProfile());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screens: no window: %s\n", e.what());
        return 1;
    }
    auto& p = *platform;
    p.console().capture();  // the game's console stays out of the figures

    const Tally floorBefore = floorFrames(p.backend().renderer(), 3);
    double windowPixels = 1;
    {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(p.backend().renderer(), &w, &h);
        windowPixels = std::max(1.0, static_cast<double>(w) * h);
    }

    // What each frame is counted to: the screen showing when it started.
    Screen screen = Screen::None;
    Tally tallies[6];
    double titleReady = -1, gameOverReady = -1, runStart = -1;
    struct Change {
        std::string target;
        std::size_t frame;  ///< index into `allIntervals` of the frame it happened in
    };
    std::vector<Change> changes;
    std::vector<double> allIntervals;
    Clock::time_point lastStart;
    double lastCpu = 0, lastThread = 0;
    Screen lastScreen = Screen::None;
    bool ended = false;
    double t0 = -1;
    p.addFrameHook(platform::FrameStage::Input, [&] {
        const auto start = Clock::now();
        const double cpu = cpuMs(RUSAGE_SELF), thread = cpuMs(RUSAGE_THREAD);
        if (t0 < 0) t0 = p.now();
        const double t = p.now() - t0;
        if (lastStart != Clock::time_point{}) {
            const double interval = ms(start - lastStart);
            allIntervals.push_back(interval);
            if (lastScreen != Screen::None) {
                Tally& tally = tallies[static_cast<int>(lastScreen)];
                tally.intervals.push_back(interval);
                tally.wallMs += interval;
                tally.processMs += cpu - lastCpu;
                tally.threadMs += thread - lastThread;
                const platform::DrawStats& drawn = platform::DisplaySystem::of(p).lastDrawStats();
                tally.screensDrawn += drawn.pixels / windowPixels;
                tally.calls += drawn.geometryCalls + drawn.copies;
                tally.flatsDrawn += drawn.flatsDrawn;
                tally.flatsKept = std::max(tally.flatsKept, drawn.flatsKept);
                tally.flatPixels = std::max(tally.flatPixels, drawn.flatPixels);
            }
        }
        lastStart = start;
        lastCpu = cpu;
        lastThread = thread;
        // Each screen is measured once it has settled, for a few seconds.
        screen = Screen::None;
        if (t >= 500 && t < 3200)
            screen = Screen::Splash;
        else if (titleReady >= 0 && t >= titleReady + 1000 && t < 8900)
            screen = Screen::Title;
        else if (t >= 10800 && t < 15800)
            screen = Screen::LevelRing;
        else if (runStart >= 0 && gameOverReady < 0 && t >= runStart + 1000 &&
                 t < runStart + runSeconds * 1000 - 500)
            screen = Screen::Run;
        else if (gameOverReady >= 0 && t >= gameOverReady + 1500 && t < gameOverReady + 6500)
            screen = Screen::GameOver;
        if (gameOverReady >= 0 && t >= gameOverReady + 6500) ended = true;
        while (touched < touches.size() && touches[touched].atMs <= t)
            p.deliverTouch({touches[touched++].phase, 240, 200, 1});
        lastScreen = screen;
    });

    app::BootOptions options;
    options.resourceDir = resources;
    options.documentsDir = docs;
    auto game = std::make_unique<app::KoviraGame>(p, options, app::gameModules());
    p.run(1);
    auto& rt = game->runtime();
    app::Autoplayer::Options playerOptions;
    playerOptions.missAfterRunMs = runSeconds * 1000;
    app::Autoplayer player(rt, playerOptions);
    auto& dispatcher = *rt.module<events::Dispatcher>("Dispatcher");
    dispatcher.listen(Value(events::group(rt, "STAGE")), [&](const TableRef& e) {
        const double t = p.now() - t0;
        const std::string target = e->get("target").toString();
        if (e->get("phase") == Value("change")) changes.push_back({target, allIntervals.size()});
        if (e->get("phase") != Value("ready")) return;
        if (target.find("title") != std::string::npos && titleReady < 0) titleReady = t;
        if (const TableRef parts = e->get("collection").table())
            for (const auto& name : hidden) {
                // "lightPad.circle": a part of a part, by the names the part answers to.
                Value part = Value(parts);
                for (std::size_t at = 0; at <= name.size() && !part.isNil();) {
                    const std::size_t dot = std::min(name.find('.', at), name.size());
                    part = part.get(name.substr(at, dot - at));
                    at = dot + 1;
                }
                if (auto object = part.object<platform::DisplayObject>()) object->isVisible = false;
            }
    });
    dispatcher.listen(Value(events::group(rt, "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("init") && runStart < 0) runStart = p.now() - t0;
        if (e->get("phase") == Value("over") && gameOverReady < 0) {
            gameOverReady = p.now() - t0;
            changes.push_back({"the game-over screen", allIntervals.size()});
        }
    });
    // At most two minutes: a screen that is never reached is reported as such.
    for (int i = 0; i < 7200 && !ended; ++i) p.run(1);
    std::printf("renderer: %s, window 960x640\n", window->rendererDescription().c_str());
    player.detach();
    game.reset();
    const Tally floorAfter = floorFrames(p.backend().renderer(), 3);

    const double floorShare = (floorBefore.processShare() + floorAfter.processShare()) / 2;
    std::printf(
        "floor (clear, one window blended, present at 60 fps): process %.1f %% before the game, %.1f %% "
        "after, main thread %.1f %%, %.1f %%\n",
        100 * floorBefore.processShare(), 100 * floorAfter.processShare(), 100 * floorBefore.threadShare(),
        100 * floorAfter.threadShare());
    std::printf("%-11s %7s %9s %8s %8s %8s %7s %8s %8s %6s %6s %5s %7s\n", "screen", "frames", "process%",
                "main%", "median", "p99", "max", "x floor", "windows", "calls", "flats", "kept", "keptMB");
    for (int s = 1; s < 6; ++s) {
        const Tally& t = tallies[s];
        if (t.intervals.empty()) {
            std::printf("%-11s not reached\n", kScreenNames[s]);
            continue;
        }
        const Figures f = figures(t.intervals);
        const double n = static_cast<double>(t.intervals.size());
        std::printf("%-11s %7zu %9.1f %8.1f %8.2f %8.2f %7.2f %8.2f %8.2f %6.0f %6.2f %5d %7.1f\n",
                    kScreenNames[s], t.intervals.size(), 100 * t.processShare(), 100 * t.threadShare(),
                    f.median, f.p99, f.max, floorShare > 0 ? t.processShare() / floorShare : 0,
                    t.screensDrawn / n, static_cast<double>(t.calls) / n,
                    static_cast<double>(t.flatsDrawn) / n, t.flatsKept,
                    4.0 * static_cast<double>(t.flatPixels) / (1 << 20));
    }
    for (const Change& c : changes) {
        double longest = 0;
        for (std::size_t i = c.frame; i < std::min(allIntervals.size(), c.frame + 30); ++i)
            longest = std::max(longest, allIntervals[i]);
        std::printf("scene change to %s: longest frame %.1f ms\n", c.target.c_str(), longest);
    }

    platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}
