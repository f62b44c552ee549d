#include "scene/game/vLightPad.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "controller/DiscSupport.hpp"
#include "core/Data.hpp"
#include "scene/game/cLightPad.hpp"

using namespace kovira;
using namespace kovira::scene::game;

namespace {

// The pad in the middle of a ring of real panels, its first disc waiting and a fire's
// indicators two thirds of the way across the band; written to lightPad.png.
struct LightPadPicture : ::testing::Test {
    test::DiscRuntime d;
    std::shared_ptr<LightPadView> view;
    std::shared_ptr<cLightPad> pad;
    TableRef panels = Table::make();
    platform::SurfacePtr pixels;

    void SetUp() override {
        auto& data = *d.t.rt().module<core::Data>("Data");
        data.set("songs", Table::list({"density", "flux"}));
        data.set("currentSong", "flux");
        d.landscape();  // as the stage shows the game
        d.display().setBackgroundColor({0.03f, 0.035f, 0.05f, 1});
        for (int i = 1; i <= 8; ++i) panels->push(Value(d.lightPanel(i, "flux")));
        auto scene = d.display().newGroup();
        view = d.t.rt().require("com.kovira.scene.game.vLightPad").call({}).object<LightPadView>();
        scene->insert(view);
        pad = d.t.rt().require("com.kovira.scene.game.cLightPad").call({Value(view)}).object<cLightPad>();
        auto collection = Table::record({{"lightRing", Table::record({{"panels", panels}})}});
        d.t.dispatcher().send(
            Table::record({{"name", "stageEvent"}, {"phase", "ready"}, {"collection", collection}}));
        auto beat = d.t.event("BEAT", "data");
        beat->set("tempoMS", 62.5);
        d.t.dispatcher().send(beat);
        d.t.platform->run(60);
    }
    void fire(std::initializer_list<const char*> names, int frames) {
        auto list = Table::make();
        for (const char* n : names) list->push(d.colors->get(n));
        auto e = d.t.event("PATTERN", "fire");
        e->set("panelData", list);
        e->set("beatLength", "quarter");
        e->set("isTutorial", false);
        d.t.dispatcher().send(e);
        d.t.platform->run(static_cast<std::uint64_t>(frames));
    }
    void capture(const std::string& name) {
        const std::string out = std::string(KOVIRA_BINARY_DIR) + "/" + name;
        std::filesystem::remove(out);
        bool captured = false;
        d.display().capture(out, [&](bool ok) { captured = ok; });
        d.t.platform->run(1);
        ASSERT_TRUE(captured);
        pixels = d.display().readPixels();
        ASSERT_TRUE(pixels);
    }
    double metric(const char* name) const { return d.t.runtime->lookup(name).number().value_or(0); }
    /// The colour at a content point.
    std::array<int, 3> at(double x, double y) const {
        SDL_Surface* s = pixels.get();
        const int px = static_cast<int>((x - metric("screenLeft")) / metric("screenWidth") * s->w);
        const int py = static_cast<int>((y - metric("screenTop")) / metric("screenHeight") * s->h);
        Uint8 r, g, b, a;
        SDL_LockSurface(s);
        const Uint32 value = static_cast<Uint32*>(s->pixels)[py * (s->pitch / 4) + px];
        SDL_UnlockSurface(s);
        SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
        return {r, g, b};
    }
    /// The content point at `radius` pad units from the centre, `clock` degrees
    /// clockwise from twelve o'clock.
    std::pair<double, double> polar(double clock, double radius) const {
        const double a = clock * std::numbers::pi / 180, k = view->xScale;
        return {d.cx + std::sin(a) * radius * k, d.cy - std::cos(a) * radius * k};
    }
};

}  // namespace

TEST_F(LightPadPicture, ShowsTheDiscAndIndicatorsClippedToTheBand) {
    // Panel 2 (clock 67.5°) gets red, panel 6 (247.5°) blue, black elsewhere.
    fire({"black", "red", "black", "black", "black", "blue", "black", "black"}, 20);
    capture("lightPad.png");
    // The disc waits in the middle in the track's colour (flux), brighter than the pad.
    const auto middle = at(d.cx, d.cy);
    const auto flux = d.color("flux")->get("rgb");
    const auto padBand = at(polar(157.5, 130).first, polar(157.5, 130).second);  // no indicator there
    EXPECT_GT(middle[0] + middle[1] + middle[2], padBand[0] + padBand[1] + padBand[2] + 100);
    EXPECT_EQ(flux.at(1).asNumber() > 0.5, middle[0] > 120);

    // After 20 of 30 steps the red indicator's head (its arc of light) is two thirds of
    // the way across the band towards panel 2: 50 + 150 × 2/3 = 150 pad units out.
    const auto red = at(polar(67.5, 148).first, polar(67.5, 148).second);
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[1], 100);
    const auto blue = at(polar(247.5, 148).first, polar(247.5, 148).second);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 100);
    // Black indicators leave their bands as they were.
    const auto quiet = at(polar(112.5, 148).first, polar(112.5, 148).second);
    EXPECT_LT(quiet[0], 100);
}

// The indicator's light is a thin arc at its head. Towards its end it runs past the pad's
// edge, and each of the eight containers, turned towards its panel, must cut it there.
TEST_F(LightPadPicture, RotatedContainersClipTheIndicatorsAtThePadsEdge) {
    for (std::size_t i = 1; i <= 8; ++i)
        panels->at(i).object<controller::LightPanel>()->setPanelColor(d.color("black"));
    auto fire = [&](int frames) {
        auto list = Table::make();
        for (int i = 0; i < 8; ++i) list->push(d.colors->get("red"));
        auto e = d.t.event("PATTERN", "fire");
        e->set("panelData", list);
        e->set("beatLength", "quarter");
        e->set("isTutorial", true);  // the panels stay dark
        d.t.dispatcher().send(e);
        d.t.platform->run(static_cast<std::uint64_t>(frames));
    };
    fire(28);  // head at 50 + 75 − 75 + 28 × 5 = 190 pad units: inside the pad
    capture("lightPadInside.png");
    for (int i = 1; i <= 8; ++i) {
        const double clock = 22.5 + 45 * (i - 1);
        const auto head = at(polar(clock, 188).first, polar(clock, 188).second);
        EXPECT_GT(head[0], 150) << "panel " << i;
        EXPECT_LT(head[1], 100) << "panel " << i;
    }
    d.t.platform->run(3);  // head at 205: past the edge at 200
    capture("lightPadClipped.png");
    for (int i = 1; i <= 8; ++i) {
        const double clock = 22.5 + 45 * (i - 1);
        const auto beyond = at(polar(clock, 203).first, polar(clock, 203).second);
        EXPECT_LT(beyond[0], 90) << "panel " << i;
    }
}
