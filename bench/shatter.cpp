// Cost of a shattered panel: building the game ring, the frame in which a damaged panel
// breaks into its 44 bodies, and the frames while the pieces fly (physics stepping the
// pieces and the fade), against frames of the ring alone. Also prints how fast and far
// the pieces fly, for judging the effect. Headless, no drawing.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/Modules.hpp"
#include "app/Tables.hpp"
#include "controller/LightPanel.hpp"
#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "scene/game/vLightRing.hpp"
#include "view/ShatteredPieces.hpp"

using namespace kovira;
using Clock = std::chrono::steady_clock;

namespace {
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
}  // namespace

int main(int, char** argv) {
    const auto res = std::filesystem::absolute(argv[0]).parent_path() / "res";
    const auto tmp = std::filesystem::temp_directory_path() / "kovira_bench_shatter";
    std::filesystem::create_directories(tmp);
    auto platform = platform::makeHeadlessPlatform();
    platform->console().capture();
    core::Runtime rt(*platform, app::gameModules(), {res, tmp, tmp});
    rt.registry().load();
    rt.C()->set("COLORS", app::makeColors());
    platform->setContentSize(480, 320);
    rt.module<display::Display>("Display")->updateMetrics();
    platform->physics().start();

    auto t0 = Clock::now();
    auto ring = scene::game::LightRingView::create(rt);
    const double buildMs = msSince(t0);
    platform::DisplaySystem::of(*platform).newGroup()->insert(ring);
    for (std::size_t i = 1; i <= 8; ++i)
        ring->panel(i)->setPanelColor(app::makeColors()->get("red").asTable());

    const int frames = 120;
    platform->run(5);
    t0 = Clock::now();
    platform->run(frames);
    const double quietMs = msSince(t0) / frames;

    ring->panel(3)->damage({});
    platform->run(1);  // the timer is due in the next frame
    t0 = Clock::now();
    platform->run(1);
    const double shatterMs = msSince(t0);
    auto pieces = rt.require("com.kovira.view.ShatteredPieces").object<view::ShatteredPieces>();
    if (!pieces || !pieces->exists()) {
        std::printf("no shattered panel was made\n");
        return 1;
    }
    t0 = Clock::now();
    platform->run(frames);
    const double flyingMs = msSince(t0) / frames;

    double distance = 0, farthest = 0;
    for (const auto& p : pieces->pieces()) {
        const double d = std::hypot(p.group->x - p.startX, p.group->y - p.startY);
        distance += d;
        farthest = std::max(farthest, d);
    }
    distance /= static_cast<double>(pieces->pieces().size());
    const double seconds = (frames + 1) / 60.0;
    std::printf("ring of 8 panels built in        %.2f ms\n", buildMs);
    std::printf("frame with the shatter (44 bodies) %.2f ms\n", shatterMs);
    std::printf("frame, ring alone                %.3f ms\n", quietMs);
    std::printf("frame, 44 pieces flying          %.3f ms\n", flyingMs);
    std::printf("pieces after %.2f s: mean %.0f units from their place (%.0f units/s), farthest %.0f\n",
                seconds, distance, distance / seconds, farthest);
    return 0;
}
