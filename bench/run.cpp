// A whole run played by the autoplayer, headless with drawing on: the cost of a frame of
// the real game. Times every frame's phases separately: its logic (input, timers, frame
// listeners, tweens, physics), its drawing (the display tree through the software
// renderer), its audio mixing (the virtual device's render) and the time the mixer
// waited for the music's decoder within that render; prints frames per second, median /
// 99th percentile / maximum in ms of each phase and of the whole frame, how many frames
// waited for the decoder, what the renderer was handed a frame (pixels covered, in
// screens with overlaps counted each time, renderer calls and triangles: what a
// software rasteriser's cost follows), headless the CPU of the main thread and of the
// others (the decoder's), and the peak memory of the process. A run of two minutes or
// more also prints the cost of its first and its last minute side by side, with the
// resident memory at the start and at the end (--seconds 1800: 30 minutes of play); the
// bench's own per-frame figures are resident before the first reading, so that growth is
// the game's.
//
// --window plays in a window instead (a display is needed: xvfb-run), paced by the real
// clock, and prints the process's CPU per second of wall time (all its threads, the
// renderer's included), the main thread's, and the frame times (start to start).
// --song none measures the splash and the title instead of a run: from --skip S
// seconds after the start (0 by default) for --seconds. --audio-hash (headless) also
// prints a hash of every sample mixed while measuring, so a change can show it leaves
// the sound as it was.
//
//   bench_run [--song NAME|all|none] [--seconds S] [--skip S] [--seed N] [--no-drawing]
//             [--window] [--audio-hash] [--resources DIR]
//
// S seconds of play count from GAME.init (the run's start); 60 on luminance by default.
// --song all plays every track of the song list in turn (with --seconds 300 and
// --no-drawing: whether a perfect player survives five minutes of each).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Measure.hpp"
#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "io/Resources.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/SdlBackend.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira;
using Clock = std::chrono::steady_clock;

using kovira::bench::cpuMs;
using kovira::bench::Figures;
using kovira::bench::figures;
using kovira::bench::residentMb;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// The part [from, to) of a list of figures.
std::vector<double> slice(const std::vector<double>& v, std::size_t from, std::size_t to) {
    from = std::min(from, v.size());
    to = std::min(to, v.size());
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

struct RunOptions {
    std::string song;
    double seconds = 60;
    double skip = 0;
    std::uint32_t seed = 1;
    bool drawing = true;
    bool window = false;
    bool audioHash = false;
    std::filesystem::path resources;
};

}  // namespace

int runOne(const RunOptions& o);

int main(int argc, char** argv) {
    RunOptions o;
    o.song = "luminance";
    o.resources = kovira::app::defaultResourceDir();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--song") && i + 1 < argc)
            o.song = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            o.seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--skip") && i + 1 < argc)
            o.skip = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            o.seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-drawing"))
            o.drawing = false;
        else if (!std::strcmp(argv[i], "--window"))
            o.window = true;
        else if (!std::strcmp(argv[i], "--audio-hash"))
            o.audioHash = true;
        else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
            o.resources = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: bench_run [--song NAME|all|none] [--seconds S] [--skip S] [--seed N] [--no-drawing] "
                "[--window] [--audio-hash] [--resources DIR]\n");
            return 2;
        }
    }
    if (o.song != "all") return runOne(o);
    const std::filesystem::path resources = o.resources;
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
        RunOptions one = o;
        one.song = name;
        worst = std::max(worst, runOne(one));
        std::printf("\n");
    }
    return worst;
}

int runOne(const RunOptions& o) {
    const std::string& song = o.song;
    const bool drawing = o.drawing;
    const bool scenes = song == "none";  // the splash and the title, no run
    const auto docs =
        std::filesystem::temp_directory_path() / ("kovira_bench_run_" + std::to_string(::getpid()));
    std::filesystem::create_directories(docs);
    std::unique_ptr<platform::Platform> platform;
    if (o.window) {
        try {
            platform = std::make_unique<platform::Platform>(
                std::make_unique<platform::SdlBackend>(platform::WindowOptions{"bench_run", 960, 640, false}),
                platform::desktopProfile());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_run: no window: %s\n", e.what());
            return 1;
        }
    } else {
        platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    }
    platform->console().capture();  // the game's console stays out of the figures
    auto& p = *platform;

    // Stage times of each frame: its start (the first Input hook), the end of its
    // logic (the last Physics hook) and the end of its Draw stage (the last Draw hook),
    // which holds the drawing and the audio render; the mixer's own clock splits the
    // render off, and the wait for the decoder off the render.
    Clock::time_point start, logicEnd, lastStart;
    std::vector<double> logic, draw, mixing, waiting, whole, interval, covered, calls, triangles;
    platform::Mixer::RenderTimes lastAudio;
    // FNV-1a over the bytes of the mixed samples, taken from the virtual device's capture
    // after every frame (the capture is emptied each time, so it never grows).
    std::uint64_t soundHash = 1469598103934665603ull;
    std::uint64_t soundFrames = 0;
    bool measuring = false;
    p.addFrameHook(platform::FrameStage::Input, [&] {
        start = Clock::now();
        if (measuring && lastStart != Clock::time_point{}) interval.push_back(ms(start - lastStart));
        lastStart = measuring ? start : Clock::time_point{};
    });

    app::BootOptions options;
    options.resourceDir = o.resources;
    options.documentsDir = docs;
    if (!scenes) options.song = song;
    auto game = std::make_unique<app::KoviraGame>(p, options, app::gameModules());
    auto& display = platform::DisplaySystem::of(p);
    display.setDrawingEnabled(drawing);
    auto& mixer = platform::AudioChannels::of(p);
    // A virtual device mixes within the Draw stage; a real one on its own thread, whose
    // time is then shown beside the frame's instead of taken out of its drawing.
    const bool mixedInFrame = mixer.virtualDevice() != nullptr;
    p.addFrameHook(platform::FrameStage::Physics, [&] { logicEnd = Clock::now(); });
    p.addFrameHook(platform::FrameStage::Draw, [&] {
        const auto end = Clock::now();
        const platform::Mixer::RenderTimes audio = mixer.renderTimes();
        const double rendered = audio.renderMs - lastAudio.renderMs, waited = audio.waitMs - lastAudio.waitMs;
        lastAudio = audio;
        if (!measuring) return;
        if (auto* device = o.audioHash ? mixer.virtualDevice() : nullptr) {
            const auto& samples = device->captured();
            const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
            for (std::size_t i = 0; i < samples.size() * sizeof(float); ++i)
                soundHash = (soundHash ^ bytes[i]) * 1099511628211ull;
            soundFrames += samples.size() / 2;
            device->startCapture();
        }
        logic.push_back(ms(logicEnd - start));
        draw.push_back(mixedInFrame ? std::max(0.0, ms(end - logicEnd) - rendered) : ms(end - logicEnd));
        mixing.push_back(rendered - waited);
        waiting.push_back(waited);
        whole.push_back(ms(end - start));
        const auto& stats = platform::DisplaySystem::of(p).lastDrawStats();
        covered.push_back(stats.pixels);
        calls.push_back(stats.geometryCalls + stats.copies);
        triangles.push_back(stats.triangles);
    });

    p.run(1);  // the start event: start-up and the first scene
    auto& rt = game->runtime();
    app::Autoplayer::Options playerOptions;
    playerOptions.seed = o.seed;
    app::Autoplayer player(rt, playerOptions);
    std::uint64_t initFrame = 0;
    int overs = 0, wrongs = 0, corrects = 0;
    double overAt = 0;
    // The HUD refills nothing for the first correct hit of a run it hears, so the waits
    // that drain the bar run from the run's start to the second hit, and on from hit to hit.
    int runHits = 0;
    double lastCounted = 0, longestWait = 0, longestWaitEnd = 0;
    auto& dispatcher = *rt.module<events::Dispatcher>("Dispatcher");
    dispatcher.listen(Value(events::group(rt, "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("init") && initFrame == 0) {
            initFrame = p.frame();
            lastCounted = p.now();
        }
        if (e->get("phase") == Value("over") && overs++ == 0) overAt = (p.frame() - initFrame) / 60.0;
    });
    dispatcher.listen(Value(events::group(rt, "LIGHT")), [&](const TableRef& e) {
        if (e->get("phase") == Value("wrong")) ++wrongs;
        if (e->get("phase") != Value("correct")) return;
        ++corrects;
        if (initFrame == 0 || ++runHits < 2) return;
        if (p.now() - lastCounted > longestWait) {
            longestWait = p.now() - lastCounted;
            longestWaitEnd = (p.frame() - initFrame) / 60.0;
        }
        lastCounted = p.now();
    });
    if (scenes) {
        p.run(static_cast<std::uint64_t>(o.skip * 60));
    } else {
        for (int i = 0; i < 1200 && initFrame == 0; ++i) p.run(1);
        if (initFrame == 0) {
            std::fprintf(stderr, "bench_run: the run on %s did not start\n", song.c_str());
            return 1;
        }
    }

    const auto frames = static_cast<std::uint64_t>(o.seconds * 60);
    // The bench's own figures (three per frame: 2.5 MB over 30 minutes) are made
    // resident before the first reading, so the resident memory shows the game's growth
    // alone: the space is written once (resize) and kept (clear keeps the capacity).
    for (auto* v : {&logic, &draw, &mixing, &waiting, &whole, &interval, &covered, &calls, &triangles}) {
        v->resize(frames + 1);
        v->clear();
    }
    const double rssStart = residentMb();
    const double cpuStart = cpuMs(RUSAGE_SELF), threadStart = cpuMs(RUSAGE_THREAD);
    if (auto* device = o.audioHash ? mixer.virtualDevice() : nullptr) device->startCapture();
    measuring = true;
    const auto wallStart = Clock::now();
    // The long-run figures: the resident memory once the first minute is played.
    double rssAfterMinute = 0;
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t chunk = std::min<std::uint64_t>(frames - done, 3600);
        p.run(chunk);
        done += chunk;
        if (done == 3600) rssAfterMinute = residentMb();
    }
    const double wall = ms(Clock::now() - wallStart);
    const double cpu = cpuMs(RUSAGE_SELF) - cpuStart, thread = cpuMs(RUSAGE_THREAD) - threadStart;
    measuring = false;
    const double rssEnd = residentMb();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const Figures l = figures(logic), d = figures(draw), a = figures(mixing), w = figures(waiting),
                  f = figures(whole);
    const auto waitedFrames = std::count_if(waiting.begin(), waiting.end(), [](double x) { return x > 0; });
    double waitTotal = 0;
    for (double x : waiting) waitTotal += x;
    if (scenes)
        std::printf("splash and title from %.1f s after the start, %.1f s (%llu frames), %s\n", o.skip,
                    o.seconds, static_cast<unsigned long long>(frames),
                    o.window ? "in a window" : "headless");
    else
        std::printf("run on %s, %.0f s of play (%llu frames), seed %u, drawing %s\n", song.c_str(), o.seconds,
                    static_cast<unsigned long long>(frames), o.seed,
                    o.window  ? "in a window"
                    : drawing ? "on (software renderer)"
                              : "off");
    if (o.window)
        std::printf("renderer: %s\n",
                    static_cast<platform::SdlBackend&>(p.backend()).rendererDescription().c_str());
    char over[120] = "survived";
    if (overs > 0)
        std::snprintf(over, sizeof over, "run over %.2f s after its start (%s)", overAt,
                      wrongs > 0 ? "a wrong hit" : "the bar emptied");
    if (!scenes)
        std::printf(
            "autoplayer: %zu flings, %d correct, %d wrong, %s; longest wait between counted hits %.0f ms "
            "(ending %.2f s after the start)\n",
            player.flingCount(), corrects, wrongs, over, longestWait, longestWaitEnd);
    std::printf("frames per second: %.1f (wall %.0f ms)\n", frames * 1000.0 / wall, wall);
    std::printf("logic          ms: median %.3f  99th %.3f  max %.3f\n", l.median, l.p99, l.max);
    std::printf("drawing        ms: median %.3f  99th %.3f  max %.3f\n", d.median, d.p99, d.max);
    std::printf("audio mixing   ms: median %.3f  99th %.3f  max %.3f%s\n", a.median, a.p99, a.max,
                mixedInFrame ? "" : "  (on the audio thread, beside the frame)");
    std::printf(
        "decoder wait   ms: median %.3f  99th %.3f  max %.3f  (%lld of %zu frames waited, %.1f ms in all)\n",
        w.median, w.p99, w.max, static_cast<long long>(waitedFrames), waiting.size(), waitTotal);
    std::printf("whole frame    ms: median %.3f  99th %.3f  max %.3f\n", f.median, f.p99, f.max);
    if (drawing) {
        // Pixels the renderer fills a frame, in screens (overlaps counted each time), and
        // the calls it gets: what a fill-bound renderer's cost follows.
        auto [pw, ph] = p.backend().screenPixels(p);
        const Figures px = figures(covered), c = figures(calls), t = figures(triangles);
        const double screen = std::max(1.0, static_cast<double>(pw) * ph);
        std::printf(
            "drawn a frame: %.2f screens median (99th %.2f) of %dx%d, %.0f renderer calls and %.0f triangles "
            "median (99th %.0f, %.0f)\n",
            px.median / screen, px.p99 / screen, pw, ph, c.median, t.median, c.p99, t.p99);
    }
    if (o.window) {
        const Figures t = figures(interval);
        std::printf("frame time ms (start to start): median %.3f  99th %.3f  max %.3f\n", t.median, t.p99,
                    t.max);
        std::printf("CPU per second of wall time: process %.1f %%, main thread %.1f %%\n", 100 * cpu / wall,
                    100 * thread / wall);
    }
    if (!o.window) {
        // Headless, the process's threads are the game's (this one) and the decoder's: what
        // is not the main thread's CPU is decoding, which bounds the frames per second
        // once the game's own frame costs less than decoding its 1/60 s of music.
        const double decoding = std::max(0.0, cpu - thread);
        std::printf("CPU ms: main thread %.0f, other threads (the decoder) %.0f = %.1f us a frame\n", thread,
                    decoding, 1000 * decoding / static_cast<double>(frames));
    }
    if (frames >= 7200) {
        // The first and the last minute of play side by side: a cost that grows with
        // the length of the run shows here.
        const std::vector<double>& total = whole;
        const Figures first = figures(slice(total, 0, 3600));
        const Figures last = figures(slice(total, total.size() - 3600, total.size()));
        std::printf("long run, frame cost ms (the whole frame):\n");
        std::printf("  first minute: median %.4f  99th %.4f  max %.3f\n", first.median, first.p99, first.max);
        std::printf("  last minute:  median %.4f  99th %.4f  max %.3f\n", last.median, last.p99, last.max);
        std::printf("  last / first: median %.2f  99th %.2f\n", last.median / std::max(first.median, 1e-9),
                    last.p99 / std::max(first.p99, 1e-9));
        std::printf("  resident memory: %.1f MB at the start, %.1f MB after a minute, %.1f MB at the end\n",
                    rssStart, rssAfterMinute, rssEnd);
    }
    if (o.audioHash)
        std::printf("mixed audio: %llu frames, hash %016llx\n", static_cast<unsigned long long>(soundFrames),
                    static_cast<unsigned long long>(soundHash));
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);

    player.detach();
    game.reset();
    platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}
