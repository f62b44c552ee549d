// The level ring as the player sees it: screenshots (build/test-shots) of the activated
// ring on an open and on a locked track, read back for the lit panels and the labels.

#include "scene/title/vLevelRing.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "scene/title/LevelRingFixture.hpp"

namespace kovira::test {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    int max() const { return std::max({r, g, b}); }
};

struct Shot : LevelRingScene {
    /// Writes a screenshot at the next frame and keeps that frame's pixels.
    void shoot(const std::string& name) {
        auto& display = platform::DisplaySystem::of(*platform);
        const auto file = std::filesystem::path(KOVIRA_BINARY_DIR) / "test-shots" / name;
        std::filesystem::create_directories(file.parent_path());
        bool written = false;
        display.capture(file.string(), [&](bool ok) { written = ok; });
        platform->run(1);
        EXPECT_TRUE(written) << name;
        pixels = display.readPixels();
        ASSERT_TRUE(pixels);
        pixelsPerUnit = pixels->w / metric("screenWidth");
    }
    Rgb at(double x, double y) const {
        const int px = static_cast<int>(x * pixelsPerUnit), py = static_cast<int>(y * pixelsPerUnit);
        Rgb c;
        if (px < 0 || py < 0 || px >= pixels->w || py >= pixels->h) return c;
        const auto* row = static_cast<const std::uint8_t*>(pixels->pixels) + py * pixels->pitch;
        Uint32 value = 0;
        std::memcpy(&value, row + px * pixels->format->BytesPerPixel, pixels->format->BytesPerPixel);
        Uint8 r, g, b;
        SDL_GetRGB(value, pixels->format, &r, &g, &b);
        return {r, g, b};
    }
    /// The brightest colour on screen along a panel's middle line (its local x axis).
    Rgb brightestAlong(const controller::LightPanel& panel) const {
        Rgb best;
        const double half = panel.preScaleWidth() / 2;
        for (double u = -half * 0.9; u <= half * 0.9; u += half / 20) {
            const auto p = panel.localToContent({u, 0});
            if (p.x < 0 || p.y < 0 || p.x >= metric("screenWidth") || p.y >= metric("screenHeight")) continue;
            const Rgb c = at(p.x, p.y);
            if (c.max() > best.max()) best = c;
        }
        return best;
    }
    /// The brightest colour inside a text's box.
    Rgb brightestIn(const platform::DisplayObject& text) const {
        const auto box = text.contentBounds();
        Rgb best;
        for (double y = box.yMin; y < box.yMax; y += 0.5)
            for (double x = box.xMin; x < box.xMax; x += 0.5)
                if (const Rgb c = at(x, y); c.max() > best.max()) best = c;
        return best;
    }
    double metric(const char* name) const { return game->runtime().lookup(name).asNumber(); }

    platform::SurfacePtr pixels;
    double pixelsPerUnit = 1;
};

bool isGreen(Rgb c) { return c.g > 150 && c.g > c.r + 60 && c.g > c.b + 60; }
bool isRed(Rgb c) { return c.r > 150 && c.r > c.g + 60 && c.r > c.b + 60; }
bool isDark(Rgb c) { return c.max() < 110; }

TEST(LevelRingView, TheActivatedRingLightsTheOpenTrackAndItsOpenNeighbour) {
    Shot s;
    s.enter({{"density", 1234}});
    s.collection()->get("levelSelectText").asObject()->set("alpha", 1);
    s.activate();
    s.shoot("levelRing-track1.png");
    // Track 1 (green), its previous track 6 locked (unlit), its next track 2 open (red).
    EXPECT_TRUE(isGreen(s.brightestAlong(*s.topPanel())));
    EXPECT_TRUE(isDark(s.brightestAlong(*s.panelLeftOfTop())));
    EXPECT_TRUE(isRed(s.brightestAlong(*s.panelRightOfTop())));
    EXPECT_TRUE(isGreen(s.brightestIn(*s.ring->buttonLabel())));
    EXPECT_TRUE(isGreen(s.brightestIn(*s.ring->timeLabel())));  // "Best: 12:34"
    const Rgb track = s.brightestIn(*s.ring->trackLabel());
    EXPECT_NEAR(track.g, 0.8 * 255, 12);
    EXPECT_EQ(track.r, track.g);
}

TEST(LevelRingView, ALockedTrackIsGreyOnAnUnlitPanel) {
    Shot s;
    s.enter({{"density", 1234}});
    s.activate();
    s.swipeLeft();
    s.swipeLeft();
    s.shoot("levelRing-track3-locked.png");
    EXPECT_TRUE(isDark(s.brightestAlong(*s.topPanel())));
    EXPECT_TRUE(isRed(s.brightestAlong(*s.panelLeftOfTop())));  // track 2 is open
    EXPECT_TRUE(isDark(s.brightestAlong(*s.panelRightOfTop())));
    const Rgb name = s.brightestIn(*s.ring->buttonLabel());
    EXPECT_NEAR(name.r, 0.35 * 255, 12);
    EXPECT_EQ(name.r, name.b);
}

}  // namespace
}  // namespace kovira::test
