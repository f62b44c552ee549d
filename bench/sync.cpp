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
//   bench_sync [--resources DIR] [--audio-offset MS]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Modules.hpp"
#include "controller/BeatManager.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "io/Resources.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "scene/game/game.hpp"
#include "util/Audio.hpp"

using namespace kovira;

int main(int argc, char** argv) {
    std::filesystem::path res = KOVIRA_DEFAULT_RES_DIR;
    double offset = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--resources")) res = argv[++i];
        else if (!std::strcmp(argv[i], "--audio-offset")) offset = std::atof(argv[++i]);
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
    std::printf("sync: music position minus count x tick at every quarter-note tick, "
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
        std::printf("  %-10s %3.0f bpm, delay %3.0f ms, %-8s %ld quarter ticks, mean %+.2f ms, "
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
