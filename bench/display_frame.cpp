// Frame cost of the display tree: 500 moving, turning, tinted sprites from one sheet,
// drawn headless (software renderer offscreen) or, with --window, in an SDL window.
// Prints the time of the display work per frame (sprite motion, animation, drawing)
// and, in a window, the frame rate held.
//
//   bench_display_frame [--window] [--frames N] [--sprites N] [--size WxH] [--capture FILE]

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/HeadlessBackend.hpp"
#include "platform/SdlBackend.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira::platform;
using Clock = std::chrono::steady_clock;

namespace {

/// A sheet of four 64 × 64 frames: a disc that fills up frame by frame.
std::string makeSheet() {
    std::string path = (std::filesystem::temp_directory_path() / "kovira_bench_sheet.png").string();
    // One row of four 64-pixel cells, so the width is 4 × 64 = 256; the frame rectangles in main
    // must keep to this layout.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 64, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    auto* px = static_cast<Uint32*>(s->pixels);
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Pixel indices in a cell run from 0 to 63, so their middle is 31.5 and the disc
                // comes out symmetric.
                double dx = x - 31.5, dy = y - 31.5, r = std::hypot(dx, dy);
                // Full cover up to a radius of 29, none from 30 on, and a linear fall between them
                // that softens the edge: r = 29.5 gives 0.5.
                double cover = std::clamp(30.0 - r, 0.0, 1.0);
                // The opaque ring grows inwards with the frame: its inner radius is 24, 19, 14 and
                // then 9 for f = 0 to 3. What lies inside it keeps 0.45 of the alpha.
                double ring = r > 30 - 6 - f * 5 ? 1.0 : 0.45;
                auto a = static_cast<Uint8>(255 * cover * ring);
                // The pitch is in bytes and a pixel takes four, hence the division. Only the alpha
                // varies; the colour stays white so that a sprite's fill can tint it.
                px[y * (s->pitch / 4) + f * 64 + x] = SDL_MapRGBA(s->format, 255, 255, 255, a);
            }
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

// A sprite and the steps added to its position and rotation once per frame. The steps are not
// scaled by elapsed time, so the path depends on the number of frames alone.
struct Mover {
    std::shared_ptr<Sprite> sprite;
    double vx, vy, spin;
};

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    int frames = 600, count = 500, w = 1280, h = 800;
    std::string capturePath;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value is matched only when another argument follows it; anything
        // unmatched is passed over silently. A size given as just 1920 sets the width and leaves
        // the height at its default.
        if (!std::strcmp(argv[i], "--window"))
            window = true;
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sprites") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &w, &h);
        else if (!std::strcmp(argv[i], "--capture") && i + 1 < argc)
            capturePath = argv[++i];
    }
    DeviceProfile device = desktopProfile();
    device.pixelWidth = w;
    device.pixelHeight = h;
    ContentSettings content{480, 320, 60, 44100};  // landscape, as the game is shown
    std::unique_ptr<Platform> p;
    if (window) {
        // Opening a window can fail, for instance where there is no display, and the bench then
        // ends with a message and status 1.
        try {
            p = std::make_unique<Platform>(
                std::make_unique<SdlBackend>(WindowOptions{"display bench", w, h, false}), device, content);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "no window: %s\n", e.what());
            return 1;
        }
    } else {
        p = makeHeadlessPlatform(device, content);
    }
    auto& d = DisplaySystem::of(*p);
    d.setDrawingEnabled(true);  // headless too: drawing is what is measured
    auto sheet = d.newImageSheet(makeSheet(), {{0, 0, 64, 64, {}, {}, {}, {}},
                                               {64, 0, 64, 64, {}, {}, {}, {}},
                                               {128, 0, 64, 64, {}, {}, {}, {}},
                                               {192, 0, 64, 64, {}, {}, {}, {}}});
    if (!sheet) return 1;
    // The fixed seed repeats the same scene from run to run, which keeps timings comparable. The
    // draws are taken in sequence, so one more or one fewer in the loop below changes every sprite
    // after it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Mover> movers;
    auto layer = d.newGroup();
    for (int i = 0; i < count; ++i) {
        auto s = d.newSprite(sheet, {SpriteSequence{"pulse", 1, 4, {}, 400, 0}}, layer);
        s->x = u(rng) * 480;
        s->y = u(rng) * 320;
        s->xScale = s->yScale = 0.3 + 0.4 * u(rng);
        s->fill = {static_cast<float>(0.4 + 0.6 * u(rng)), static_cast<float>(0.4 + 0.6 * u(rng)), 1, 1};
        s->alpha = 0.6 + 0.4 * u(rng);
        s->play(p->now());
        // Steps of -2 to 2 content units along each axis and a turn of -3 to 3 per frame.
        movers.push_back({s, (u(rng) - 0.5) * 4, (u(rng) - 0.5) * 4, (u(rng) - 0.5) * 6});
    }
    p->addEnterFrame([&](double) {
        // True in one frame at most: with 600 frames, the one in which frame() reads 599.
        if (!capturePath.empty() && p->frame() + 1 == static_cast<std::uint64_t>(frames))
            d.capture(capturePath);
        for (auto& m : movers) {
            auto& s = *m.sprite;
            s.x += m.vx;
            s.y += m.vy;
            s.rotation += m.spin;
            // Only the step is reversed, the position is not clamped. A sprite at 479 moving by 2
            // reaches 481, turns round and is back at 479 in the next frame, so it does not stick
            // outside the edge.
            if (s.x < 0 || s.x > 480) m.vx = -m.vx;
            if (s.y < 0 || s.y > 320) m.vy = -m.vy;
        }
    });
    // Display work: from the per-frame listeners' start to the end of drawing.
    Clock::time_point t0;
    std::vector<double> work;
    p->addFrameHook(FrameStage::Timers, [&] { t0 = Clock::now(); });
    // Relies on the Timers hook having stored t0 earlier in the same frame. Each call adds one
    // sample, so the size of work is the number of frames measured.
    p->addFrameHook(FrameStage::Draw, [&] {
        work.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    auto start = Clock::now();
    p->run(static_cast<std::uint64_t>(frames));
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // The mean divides by the sample count and the figures below index the sorted samples, so
    // neither may be reached without a sample.
    if (work.empty()) return 1;
    std::vector<double> sorted = work;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double x : work) mean += x;
    mean /= work.size();
    std::printf("display_frame: %s, %d sprites, %dx%d pixels, %zu frames\n", window ? "window" : "headless",
                count, w, h, work.size());
    if (window) {
        // The cast holds because with window set the platform was built on an SdlBackend above.
        std::printf("  renderer: %s\n", static_cast<SdlBackend&>(p->backend()).rendererDescription().c_str());
        // Uses the wall time of the whole run, which includes what the frames spend outside the
        // measured display work.
        std::printf("  frames per second held: %.1f\n", work.size() / wall);
    }
    // With 600 samples the median is element 300 and the 95th percentile element 570 of the sorted
    // times.
    std::printf("  display work per frame: mean %.2f ms, median %.2f ms, 95th %.2f ms, max %.2f ms\n", mean,
                sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], sorted.back());
    return 0;
}
