// Cost of the title's logo and background: building the logo (its own sheet read
// from disk each visit), the dot grid and the cloud layer, the frames of the loop
// "title" with 45 clouds and the letter sweeps running, and a frame drawn by the
// headless software renderer. A started game whose title scene holds only these three.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"

using namespace kovira;
using Clock = std::chrono::steady_clock;

namespace {
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
}  // namespace

int main(int, char** argv) {
    const auto res = std::filesystem::absolute(argv[0]).parent_path() / "res";
    const auto docs = std::filesystem::temp_directory_path() / "kovira_bench_title_background";
    std::filesystem::remove_all(docs);
    std::filesystem::create_directories(docs);
    auto device = platform::desktopProfile();
    device.pixelWidth = 640;
    device.pixelHeight = 960;
    auto platform = platform::makeHeadlessPlatform(device);
    platform->console().capture();
    core::ModuleTable modules = app::gameModules();
    modules.add("com.kovira.scene.title", [](core::Runtime&) {
        return Value(Table::record(
            {{"logo", "~vLogo"}, {"particles", "~vBackgroundParticles"}, {"dots", "~vBackgroundPattern"}}));
    });
    modules.add("com.kovira.scene.away", [](core::Runtime&) { return Value(Table::record({})); });
    app::BootOptions options;
    options.resourceDir = res;
    options.documentsDir = docs;
    app::KoviraGame game(*platform, options, std::move(modules));
    platform->run(240);  // past the splash, which asks for the title at 3.4 s
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    if (!stage) {
        std::printf("no stage\n");
        return 1;
    }

    // each visit builds the scene afresh, the logo sheet loaded anew by Atlas.new (its decoded
    // pixels stay in the platform's image cache)
    const int visits = 10;
    double buildMs = 0;
    for (int i = 0; i < visits; ++i) {
        stage->renderScene("away");
        const auto t0 = Clock::now();
        stage->renderScene("title");
        buildMs += msSince(t0);
    }
    buildMs /= visits;

    platform->run(60);  // the layer fills with its 45 clouds
    const int frames = 600;
    auto t0 = Clock::now();
    platform->run(frames);
    const double frameMs = msSince(t0) / frames;

    auto& display = platform::DisplaySystem::of(*platform);
    const int drawn = 20;
    t0 = Clock::now();
    for (int i = 0; i < drawn; ++i) display.draw();
    const double drawMs = msSince(t0) / drawn;

    const auto layer = stage->getCurrentScene()->collection()->get("particles").object<platform::Group>();
    std::printf(
        "title scene (logo, 8 x 8 dots, cloud layer) built  %.2f ms a visit (a fresh Atlas.new of the logo "
        "sheet each time)\n",
        buildMs);
    std::printf("frame of the loop \"title\", %zu clouds, sweeps on   %.4f ms\n",
                layer ? layer->numChildren() : 0, frameMs);
    std::printf("frame drawn headless (software, 960 x 640 px)     %.2f ms\n", drawMs);
    return 0;
}
