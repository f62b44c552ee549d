// The local game service's costs a player can notice: posting a score (kept and the
// whole file written by temp file and rename) with a long history, and opening the
// leaderboard view (about 150 display objects built) and drawing its first frame
// (every text rendered once), headless at 960 × 640 pixels with software drawing.
// Prints medians and the worst of each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/HeadlessBackend.hpp"
#include "platform/LocalGameService.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira::platform;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-46s median %7.3f ms   max %7.3f ms   (%zu runs)\n", what, v[v.size() / 2], v.back(),
                v.size());
}

}  // namespace

int main() {
    const auto docs = std::filesystem::temp_directory_path() / "kovira_bench_game_service";
    std::filesystem::remove_all(docs);
    std::filesystem::create_directories(docs);

    auto device = desktopProfile();
    auto platform = makeHeadlessPlatform(device, ContentSettings{480, 320, 60, 44100});
    platform->setDocumentsDirectory(docs);
    auto& service = LocalGameService::of(*platform);
    const char* ids[] = {"density", "flux", "intensity", "spectrum", "radiance", "luminance"};
    std::vector<GameServiceEntry> boards;
    for (const char* id : ids) boards.push_back({id, id});
    service.setCatalogue(boards, {{"illuminated", "ILLUMINATED"}});

    // A history of a season's play (60 bests), then one far longer than years of play
    // (1000 bests on every board).
    std::vector<double> few, many;
    for (int i = 0; i < 6000; ++i) {
        const auto t0 = Clock::now();
        service.postScore(ids[i % 6], 100.0 + i);
        const double took = ms(Clock::now() - t0);
        if (i >= 40 && i < 60) few.push_back(took);
        if (i >= 5900) many.push_back(took);
    }
    // Each board keeps its 100 best and its newest, so after 6000 posts the file holds
    // 606 of them, not all 6000.
    print("postScore after 60 posts", few);
    print("postScore after 6000 posts", many);

    std::vector<double> opens, firstDraws;
    auto& display = DisplaySystem::of(*platform);
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        service.open("leaderboards", kovira::Value());
        const auto t1 = Clock::now();
        service.viewGroup()->alpha = 1;  // as it is once faded in
        display.draw();
        const auto t2 = Clock::now();
        opens.push_back(ms(t1 - t0));
        firstDraws.push_back(ms(t2 - t1));
        service.close();
    }
    print("open the leaderboard view (after 6000 posts)", opens);
    print("its first frame drawn (software, 960x640)", firstDraws);
    std::filesystem::remove_all(docs);
    return 0;
}
