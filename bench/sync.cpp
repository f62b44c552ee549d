// How far the beat clock and the music drift apart: each track is started by the game
// scene's own start of a run (the clock's begin with the song's delay, the music's
// cross-fade, and for a track with `skip` the seek), played headless to the end of its
// music, and at every quarter-note tick the music channel's play position is compared
// with count × tick length.
//
// With --audio-offset MS the clock counts MS behind the music, as the game does to
// make up for the sound's way to the ear; the music is then MS ahead of each tick as
// mixed, and "heard" is the mixed position less MS (the latency the offset stands for).
//
// With --loops N each track plays on round N loops of its music instead, the clock
// restarted at the chart's end as the light ring restarts it, and every tick (not only
// the quarters) is compared with the music's position, taken modulo the music's length
// around the loop: per pass, the first tick after the loop, the mean and the largest.
//
//   bench_sync [--resources DIR] [--audio-offset MS] [--loops N]

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "controller/BeatManager.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "io/Resources.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "scene/game/Chart.hpp"
#include "scene/game/game.hpp"
#include "util/Audio.hpp"

using namespace kovira;

namespace {

// The music file's length in ms, 0 when it cannot be read.
double musicLengthMs(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return info.samplerate > 0 ? static_cast<double>(info.frames) * 1000.0 / info.samplerate : 0;
}

struct Pass {
    double first = 0, sum = 0, largest = 0;
    long ticks = 0;
};

// Plays `song` round `loops` loops of its music; one line per pass.
double playLoops(const std::filesystem::path& res, const std::filesystem::path& scratch, const Value& song,
                 int loops) {
    auto p = platform::makeHeadlessPlatform();
    p->console().capture();
    core::Runtime rt(*p, app::gameModules(), core::Paths{res, scratch, scratch});
    rt.registry().load();
    rt.registry().extend();
    auto clock = rt.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    auto audio = rt.module<util::Audio>("Audio");
    auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
    const std::string name = song.get("name").toString();
    const long long loopCount = scene::game::Chart::load(rt, name).loopCount();
    const double length = musicLengthMs(res / "music" / (name + ".mp3"));
    if (!(length > 0)) {
        std::fprintf(stderr, "no music for %s\n", name.c_str());
        return 0;
    }
    std::vector<Pass> passes(1);
    int channel = 0;
    bool afterLoop = false, done = false;
    dispatcher->listen(rt.constant("BEAT"), [&](const TableRef& e) {
        if (e->get("phase") != Value("count") || channel == 0) return;
        const long long count = e->get("beatCount").asInt();
        double diff = audio->channels().getPosition(channel) - static_cast<double>(count) * clock->tempo();
        // Around the loop one side has come round and the other not yet.
        diff -= std::round(diff / length) * length;
        Pass& pass = passes.back();
        if (afterLoop || pass.ticks == 0) pass.first = diff;
        afterLoop = false;
        pass.sum += diff;
        pass.largest = std::max(pass.largest, std::fabs(diff));
        ++pass.ticks;
        if (count == loopCount) {  // the light ring's rule at the chart's end
            clock->restart();
            // The pass after the last loop is played to its end too.
            if (static_cast<int>(passes.size()) > loops) {
                done = true;
                return;
            }
            passes.emplace_back();
            afterLoop = true;
        }
    });
    clock->init(song);
    channel = scene::game::GameScene::startClockAndMusic(rt, *clock, song);
    const auto limit = static_cast<std::uint64_t>((loops + 1) * length / p->frameMs()) + 600;
    for (std::uint64_t frame = 0; frame < limit && !done; ++frame) p->run(1);
    std::printf("  %-10s %3.0f bpm, music %.1f ms, chart %.1f ms\n", name.c_str(),
                song.get("bpm").number().value_or(0), length,
                static_cast<double>(loopCount) * clock->tempo());
    double worst = 0;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass& pass = passes[i];
        if (pass.ticks == 0) continue;
        worst = std::max(worst, pass.largest);
        char label[48] = "first tick";
        if (i > 0) std::snprintf(label, sizeof label, "first after loop %zu", i);
        std::printf(
            "    pass %2zu: %-19s %+8.2f ms, mean %+8.2f ms, largest |difference| %7.2f ms (%ld ticks)\n",
            i + 1, label, pass.first, pass.sum / pass.ticks, pass.largest, pass.ticks);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path res = kovira::app::defaultResourceDir();
    double offset = 0;
    int loops = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--resources"))
            res = argv[++i];
        else if (!std::strcmp(argv[i], "--audio-offset"))
            offset = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--loops"))
            loops = std::max(0, std::atoi(argv[++i]));
    }
    const auto scratch = std::filesystem::temp_directory_path() / "kovira-bench-sync";
    std::filesystem::create_directories(scratch);

    double worst = 0;
    auto platformForList = platform::makeHeadlessPlatform();
    core::Runtime listRt(*platformForList, app::gameModules(), core::Paths{res, scratch, scratch});
    const auto songs = io::load(listRt, "model/songs.json").get("songs").table();
    if (!songs) {
        std::fprintf(stderr, "no song list in %s\n", res.c_str());
        return 1;
    }
    if (loops > 0) {
        std::printf(
            "sync over %d loops: music position minus count x tick at every tick, modulo the music's "
            "length\n",
            loops);
        for (const auto& song : songs->items()) worst = std::max(worst, playLoops(res, scratch, song, loops));
        std::printf("  largest difference over all tracks and passes: %.2f ms (one frame is %.2f ms)\n",
                    worst, 1000.0 / 60);
        return 0;
    }
    std::printf(
        "sync: music position minus count x tick at every quarter-note tick, "
        "each track started as a run starts\n");
    for (const auto& song : songs->items()) {
        auto p = platform::makeHeadlessPlatform();
        p->console().capture();
        core::Runtime rt(*p, app::gameModules(), core::Paths{res, scratch, scratch});
        rt.registry().load();
        rt.registry().extend();
        auto clock = rt.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
        auto audio = rt.module<util::Audio>("Audio");
        const std::string name = song.get("name").toString();
        clock->setAudioOffset(offset);
        double largest = 0, sum = 0, heardSum = 0, heardLargest = 0;
        long quarters = 0;
        int channel = 0;
        double last = 0;  // the music's position at the end of the frame before, ms
        auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
        dispatcher->listen(rt.constant("BEAT"), [&](const TableRef& e) {
            if (e->get("phase") != Value("count") || !e->get("quarter").truthy() || channel == 0) return;
            const double position = audio->channels().getPosition(channel);
            if (position < last) return;  // the music has come back round: the track is over
            const double diff = position - e->get("beatCount").asNumber() * clock->tempo();
            largest = std::max(largest, std::fabs(diff));
            sum += diff;
            heardSum += diff - offset;
            heardLargest = std::max(heardLargest, std::fabs(diff - offset));
            ++quarters;
        });
        clock->init(song);
        const int started = scene::game::GameScene::startClockAndMusic(rt, *clock, song);
        channel = started;
        // Play to the end of the track: the music loops, so until its position comes
        // back round (or ten minutes at most).
        last = audio->channels().getPosition(started);
        for (int frame = 0; frame < 36000 && audio->channels().isChannelActive(started); ++frame) {
            p->run(1);
            const double now = audio->channels().getPosition(started);
            if (now < last) break;
            last = now;
        }
        channel = 0;
        worst = std::max(worst, largest);
        const auto skip = song.get("skip").number();
        const std::string start = skip ? "skip " + formatNumber(*skip) + ":" : "no skip:";
        std::printf(
            "  %-10s %3.0f bpm, delay %3.0f ms, %-8s %ld quarter ticks, mean %+.2f ms, "
            "largest |difference| %.2f ms",
            name.c_str(), song.get("bpm").number().value_or(0), song.get("delay").number().value_or(0),
            start.c_str(), quarters, quarters ? sum / quarters : 0.0, largest);
        if (offset != 0)
            std::printf("; heard (offset %.0f ms) mean %+.2f ms, largest %.2f ms", offset,
                        quarters ? heardSum / quarters : 0.0, heardLargest);
        std::printf("\n");
    }
    std::printf("  largest difference over all tracks: %.2f ms (one frame is %.2f ms)\n", worst, 1000.0 / 60);
    return 0;
}
