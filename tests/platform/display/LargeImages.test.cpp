// Large, turned images drawn by the software renderer (headless): every pixel they
// cover comes from their own frame of the sheet, never from its neighbours.

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/DisplayTestSupport.hpp"

using namespace kovira;
using namespace kovira::platform;
using namespace kovira::platform::testing;

TEST(DisplayDrawing, ALargeTurnedFrameShowsOnlyItsOwnPixels) {
    // A sheet as large as the game's (2048 × 1024 pixels): a green 128 × 128 frame well
    // inside it, red everywhere else.
    const std::string path = std::string(KOVIRA_BINARY_DIR) + "/wide_sheet.png";
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, 2048, 1024, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(pixels, nullptr, SDL_MapRGBA(pixels->format, 255, 0, 0, 255));
    SDL_Rect frame{1364, 400, 128, 128};
    SDL_FillRect(pixels, &frame, SDL_MapRGBA(pixels->format, 0, 255, 0, 255));
    IMG_SavePNG(pixels, path.c_str());
    SDL_FreeSurface(pixels);

    struct Case {
        double size, rotation, x, y;
    };
    // edges of 300 to 600 content units (600 to 1200 pixels), turned, centred or
    // reaching past the screen
    for (const auto& c : std::vector<Case>{
             {300, 0, 160, 240}, {450, 30, 160, 240}, {600, -21, 40, 300}, {500, 75, 300, 60}}) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.rotation) + "°");
        auto p = makeScreen(640, 960);
        auto& d = DisplaySystem::of(*p);
        auto sheet = d.newImageSheet(path, {{1364, 400, 128, 128, {}, {}, {}, {}}});
        ASSERT_TRUE(sheet);
        auto img = d.newImageRect(sheet, 1, c.size, c.size);
        ASSERT_TRUE(img);
        img->x = c.x;
        img->y = c.y;
        img->rotation = c.rotation;
        img->fill = {0.5f, 1, 1, 1};  // tinted, as the title's clouds are
        auto s = drawAndRead(*p);
        ASSERT_TRUE(s);
        int red = 0, green = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const Rgba px = pixelAt(s.get(), x, y);
                if (px.r > 60) ++red;
                if (px.g > 200) ++green;
            }
        EXPECT_EQ(red, 0);
        EXPECT_GT(green, 100000);
    }
}
