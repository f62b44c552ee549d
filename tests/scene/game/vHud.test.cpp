/*
 * Tests the HUD view through a game fixture: first the state its elements are built with, then
 * where they are placed in each orientation, and finally the pixels they produce. Expected
 * positions are derived from the runtime's own screen metrics, so they follow the content size.
 * The view's elements are fetched by name, and a stage phase has to be sent before the placement
 * can be checked. The last test also starts a run and reads the frame back.
 */
#include "scene/game/vHud.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "display/BitmapText.hpp"
#include "display/Colors.hpp"
#include "scene/game/HudFixture.hpp"

using namespace kovira;
using kovira::test::HudGame;

namespace {

double metric(HudGame& g, const char* name) { return g.rt().lookup(name).asNumber(); }

TEST(HudView, HoldsTheBarsAndTextsAsTheHudDescribesThem) {
    HudGame g("flux");
    const bool small = g.rt().constant("SMALLSCREEN").truthy();
    auto time = g.element("time"), best = g.element("bestTime");
    ASSERT_TRUE(time && best);
    EXPECT_EQ(time->get("text"), Value("0:00"));
    EXPECT_DOUBLE_EQ(time->get("size").asNumber(), small ? 12 : 9);
    EXPECT_EQ(time->get("alpha"), Value(0));
    EXPECT_EQ(time->get("anchorX"), Value(0));
    EXPECT_EQ(time->get("anchorY"), Value(0));
    EXPECT_TRUE(std::dynamic_pointer_cast<display::BitmapText>(time)) << "in the bitmap font";
    EXPECT_EQ(best->get("text"), Value(""));
    EXPECT_DOUBLE_EQ(best->get("size").asNumber(), small ? 18 : 12);
    EXPECT_EQ(best->anchorX, 1);
    EXPECT_EQ(best->anchorY, 0);
    // The colour table is indexed from 1, so entries 1 and 3 are red and blue.
    auto fill = display::getFillColor(*best).asTable();
    EXPECT_NEAR(fill->at(1).asNumber(), 1, 1e-6);  // flux is yellow: 1, 1, 0.13
    EXPECT_NEAR(fill->at(3).asNumber(), 0.13, 1e-6);

    for (const char* name : {"leftBar", "rightBar"}) {
        auto bar = g.element(name);
        ASSERT_TRUE(bar) << name;
        EXPECT_DOUBLE_EQ(bar->width(), 8);
        EXPECT_DOUBLE_EQ(bar->height(), metric(g, "screenHeight") * 0.7);
        EXPECT_DOUBLE_EQ(bar->anchorY, 0.5);
        EXPECT_DOUBLE_EQ(bar->y, metric(g, "centerY"));
        EXPECT_EQ(bar->get("startScale"), Value(1));
        // The bar is built at its full height but squashed almost flat. The height check above
        // still sees 70 % of the screen, so height() does not include yScale.
        EXPECT_DOUBLE_EQ(bar->yScale, 0.001);
    }
    EXPECT_DOUBLE_EQ(g.element("leftBar")->anchorX, 0);
    // With its left edge as anchor and a width of 8, the bar spans -4 to 4 until a stage phase
    // places it.
    EXPECT_DOUBLE_EQ(g.element("leftBar")->x, -4);
    EXPECT_DOUBLE_EQ(g.element("rightBar")->anchorX, 1);
    EXPECT_DOUBLE_EQ(g.element("rightBar")->x, metric(g, "screenRight") + 4);
    EXPECT_EQ(g.view->get("collection").get("stage").object<platform::Group>(), g.view);
}

TEST(HudView, ThePlacementFollowsTheOrientation) {
    HudGame g("density");
    const double left = metric(g, "screenLeft"), right = metric(g, "screenRight");
    const double top = metric(g, "screenTop"), bottom = metric(g, "screenBottom");
    const double centerY = metric(g, "centerY");
    auto time = g.element("time"), best = g.element("bestTime");
    auto leftBar = g.element("leftBar"), rightBar = g.element("rightBar");

    // With false the axes are swapped: x positions come from the screen's top and bottom, y
    // positions from its left and right, and the bars are turned by 90 degrees to match.
    g.stage("ready", false);
    EXPECT_DOUBLE_EQ(time->get("x").asNumber(), top + 15);
    EXPECT_DOUBLE_EQ(time->get("y").asNumber(), left + 25);
    EXPECT_DOUBLE_EQ(best->x, bottom - 15);
    EXPECT_DOUBLE_EQ(best->y, left + 25);
    for (const auto& bar : {leftBar, rightBar}) {
        EXPECT_DOUBLE_EQ(bar->rotation, 90);
        EXPECT_DOUBLE_EQ(bar->x, centerY);
    }
    EXPECT_DOUBLE_EQ(leftBar->y, left);
    EXPECT_DOUBLE_EQ(rightBar->y, right);

    // The elements fetched earlier are checked again, so a later phase must move the same objects
    // rather than build new ones.
    g.stage("orientation", true);
    EXPECT_DOUBLE_EQ(time->get("x").asNumber(), left + 25);
    EXPECT_DOUBLE_EQ(time->get("y").asNumber(), top + 10);
    EXPECT_DOUBLE_EQ(best->x, right - 25);
    EXPECT_DOUBLE_EQ(best->y, top + 10);
    for (const auto& bar : {leftBar, rightBar}) {
        EXPECT_DOUBLE_EQ(bar->rotation, 0);
        EXPECT_DOUBLE_EQ(bar->y, centerY);
    }
    // Anchored at its left edge, the 8 wide bar now covers left - 2 to left + 6, which leaves six
    // units visible; the right bar mirrors this.
    EXPECT_DOUBLE_EQ(leftBar->x, left - 2);
    EXPECT_DOUBLE_EQ(rightBar->x, right + 2);
}

// The HUD of a run on density with a best of 12:34, over a dark background, written to
// build/hud.png to be looked at: two white bars at the edges, 70 % of the screen high,
// six units of each on screen; the best time in red at the top right. (The content is
// turned to landscape by the stage, which this test does without.)
TEST(HudView, DrawsTheBarsAtTheEdgesAndTheBestTimeOverADarkBackground) {
    HudGame g("density", 1234);
    auto& display = platform::DisplaySystem::of(*g.platform);
    display.setBackgroundColor({0.05f, 0.06f, 0.09f, 1});
    g.stage("ready");
    g.startRun();
    g.platform->run(2);

    const std::string out = std::string(KOVIRA_BINARY_DIR) + "/hud.png";
    std::filesystem::remove(out);
    bool captured = false;
    // The callback sets a local by reference, and one more frame has to run before the result is
    // checked.
    display.capture(out, [&](bool ok) { captured = ok; });
    g.platform->run(1);
    ASSERT_TRUE(captured);

    auto pixels = display.readPixels();
    ASSERT_TRUE(pixels);
    // The raw pointer is valid only while pixels holds the surface.
    SDL_Surface* s = pixels.get();
    const double left = metric(g, "screenLeft"), top = metric(g, "screenTop");
    const double width = metric(g, "screenWidth"), height = metric(g, "screenHeight");
    // Maps a content point to a surface pixel by its fraction of the screen. A point exactly on
    // the right or bottom edge would land one pixel outside, so callers stay inside. Rows are
    // stepped by pitch, which may exceed the width, and pixels are taken as 32 bits.
    auto at = [&](double cx, double cy) {
        const int px = static_cast<int>((cx - left) / width * s->w);
        const int py = static_cast<int>((cy - top) / height * s->h);
        Uint8 r, gr, b, a;
        SDL_LockSurface(s);
        const Uint32 value = static_cast<Uint32*>(s->pixels)[py * (s->pitch / 4) + px];
        SDL_UnlockSurface(s);
        SDL_GetRGBA(value, s->format, &r, &gr, &b, &a);
        return std::array<int, 3>{r, gr, b};
    };
    const double cy = metric(g, "centerY");
    const double level = g.hud->energy().level;
    // The bar is centred on cy, so half of its 70 % height, scaled by the energy level, lies
    // above. The samples at 0.3 of the height hit the bar only while the level is above 0.3 /
    // 0.35, about 0.86.
    const double barTop = cy - height * 0.35 * level;
    for (double x : {left + 2, metric(g, "screenRight") - 2}) {
        for (double y : {cy, cy - height * 0.3, cy + height * 0.3}) {
            auto c = at(x, y);
            EXPECT_GT(c[0], 200) << x << "," << y;
            EXPECT_GT(c[1], 200) << x << "," << y;
        }
        // The background's red of 0.05 is about 13 of 255, well under this limit.
        EXPECT_LT(at(x, barTop - 8)[0], 40) << "above the bar";
    }
    auto middle = at(metric(g, "centerX"), cy);
    EXPECT_LT(middle[0], 40);

    // Somewhere left of the best time's right edge there are red pixels of its text.
    bool red = false;
    const double textRight = metric(g, "screenRight") - 25;
    // Half-unit steps keep thin glyph strokes from being missed, and both loops end at the first
    // red pixel.
    for (double x = textRight - 40; x < textRight && !red; x += 0.5)
        for (double y = top + 10; y < top + 24 && !red; y += 0.5) {
            auto c = at(x, y);
            red = c[0] > 150 && c[1] < 90 && c[2] < 90;
        }
    EXPECT_TRUE(red);
}

}  // namespace
