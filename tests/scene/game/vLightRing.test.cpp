#include "scene/game/vLightRing.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/Tables.hpp"
#include "controller/LightPanel.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "scene/game/cLightRing.hpp"
#include "support/TestRuntime.hpp"
#include "view/ShatteredPieces.hpp"

namespace kovira::scene::game {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Clockwise from twelve o'clock, 0 to 360 degrees (screen y grows downwards).
double clockAngle(double x, double y) {
    double a = std::atan2(x, -y) / kDeg;
    return a < 0 ? a + 360 : a;
}

struct LightRingTest : ::testing::Test {
    test::TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    TableRef colors = app::makeColors();
    platform::DisplaySystem& sys = platform::DisplaySystem::of(rt.platform());
    platform::GroupRef scene;
    std::shared_ptr<LightRingView> ring;

    void SetUp() override {
        rt.C()->set("COLORS", colors);
        // the game is played in landscape, as the stage turns the content
        rt.platform().setContentSize(480, 320);
        auto display = rt.module<display::Display>("Display");
        ASSERT_TRUE(display);
        display->updateMetrics();
        rt.platform().physics().start();
        scene = sys.newGroup();
        ring = rt.require("com.kovira.scene.game.vLightRing").call().object<LightRingView>();
        ASSERT_TRUE(ring);
        scene->insert(ring);
        // where the stage's layout puts a centred view
        ring->x = metric("centerX");
        ring->y = metric("centerY");
    }
    double metric(const char* name) const { return rt.lookup(name).asNumber(); }
    void ready(const Value& stage) {
        auto record = Table::record({{"name", "stageEvent"},
                                     {"phase", "ready"},
                                     {"collection", Value(Table::record({{"stage", stage}}))}});
        t.dispatcher().send(record);
    }
};

TEST_F(LightRingTest, EightPanelsOnTheCircleFacingTheCentre) {
    const double R = metric("screenHeight") * 0.5 - 16;
    ASSERT_DOUBLE_EQ(ring->radius(), R);
    ASSERT_EQ(ring->panels()->length(), 8u);
    for (std::size_t i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        auto panel = ring->panel(i);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->num, static_cast<int>(i));
        EXPECT_EQ(panel->parent(), ring);
        const double expected = 22.5 + 45.0 * static_cast<double>(i - 1);
        EXPECT_NEAR(std::hypot(panel->x, panel->y), R, 1e-9);
        EXPECT_NEAR(clockAngle(panel->x, panel->y), expected, 1e-9);
        EXPECT_DOUBLE_EQ(panel->rotation, expected);
        // the panel's outer side (its −y) points away from the centre
        const double r = panel->rotation * kDeg;
        EXPECT_NEAR(std::sin(r) * R, panel->x, 1e-9);
        EXPECT_NEAR(-std::cos(r) * R, panel->y, 1e-9);
        EXPECT_NEAR(panel->xScale * panel->preScaleWidth(), 132 * R / 158, 1e-9);
    }
    // panel 1 just right of the top, panel 2 next clockwise
    EXPECT_GT(ring->panel(1)->x, 0);
    EXPECT_LT(ring->panel(1)->y, 0);
    EXPECT_GT(ring->panel(2)->x, ring->panel(1)->x);
}

TEST_F(LightRingTest, AsksTheStageForItsPlaceAndController) {
    const Value view(std::static_pointer_cast<Object>(ring));
    EXPECT_EQ(view.get("_controller"), Value(true));
    EXPECT_EQ(view.get("_orient"), Value(true));
    EXPECT_EQ(view.get("_x"), Value(0.5));
    EXPECT_EQ(view.get("_y"), Value(0.5));
    EXPECT_EQ(view.get("z"), Value(10));
    EXPECT_EQ(view.get("gameScale"), Value(1.0));
    EXPECT_EQ(view.get("panels").at(3), Value(std::static_pointer_cast<Object>(ring->panel(3))));
    EXPECT_TRUE(ring->anchorChildren);
    // the ring is symmetric about its centre, so anchoring its children moves nothing
    const auto box = ring->localBox();
    EXPECT_NEAR(box.xMin + box.width() / 2, 0, 1e-6);
    EXPECT_NEAR(box.yMin + box.height() / 2, 0, 1e-6);
}

TEST_F(LightRingTest, GlitchRingsAreFaintCopiesOfTheRingInTheirColours) {
    const double R2 = metric("screenHeight") * 0.5 - 22;
    struct Case {
        platform::GroupRef glitch;
        platform::Color tint;
        int z;
    };
    const Case cases[] = {{ring->glitchRing1(), {0.949f, 0.145f, 1, 1}, -2},
                          {ring->glitchRing2(), {0, 0.67f, 0.458f, 1}, -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.glitch);
        EXPECT_DOUBLE_EQ(c.glitch->alpha, 0);
        EXPECT_EQ(c.glitch->get("z"), Value(c.z));
        EXPECT_EQ(c.glitch->get("_orient"), Value(true));
        ASSERT_EQ(c.glitch->numChildren(), 8u);
        for (std::size_t i = 1; i <= 8; ++i) {
            auto light = c.glitch->child(i);
            const double expected = 22.5 + 45.0 * static_cast<double>(i - 1);
            EXPECT_NEAR(std::hypot(light->x, light->y), R2, 1e-9);
            EXPECT_NEAR(clockAngle(light->x, light->y), expected, 1e-9);
            EXPECT_DOUBLE_EQ(light->rotation, expected);
            EXPECT_DOUBLE_EQ(light->alpha, 0.2);
            EXPECT_EQ(light->fill, c.tint);
            // as wide as a panel of a ring of radius R′
            EXPECT_NEAR(light->xScale * light->width(), 132 * R2 / 158, 0.5);
        }
    }
}

TEST_F(LightRingTest, GlitchRingsJoinTheSceneBehindTheRingAtTheFirstReady) {
    ready(Value(scene));
    ASSERT_EQ(scene->numChildren(), 3u);
    EXPECT_EQ(scene->child(1), ring->glitchRing1());
    EXPECT_EQ(scene->child(2), ring->glitchRing2());
    EXPECT_EQ(scene->child(3), ring);
    EXPECT_DOUBLE_EQ(ring->glitchRing1()->x, metric("centerX"));
    EXPECT_DOUBLE_EQ(ring->glitchRing2()->y, metric("centerY"));
    ready(Value(scene));
    EXPECT_EQ(scene->numChildren(), 3u) << "only the first ready";

    // a scene's root group inserts them itself (by z)
    auto second = rt.require("com.kovira.scene.game.vLightRing").call().object<LightRingView>();
    std::vector<Value> inserted;
    auto root = Table::record({{"insert", Value::function([&](const Args& a) {
                                    inserted = a;
                                    return Value();
                                })}});
    ready(Value(root));
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0], Value(std::static_pointer_cast<Object>(second->glitchRing1())));
    EXPECT_EQ(inserted[1], Value(std::static_pointer_cast<Object>(second->glitchRing2())));
}

// A disc flung from the centre at the strongest force along the middle of panel p's
// sector strikes panel p, once, and no other: the bodies sit where the panels are
// drawn, and deep enough that the fastest disc cannot step over one.
TEST_F(LightRingTest, EachPanelTakesTheFlingsAimedAtIt) {
    for (int p = 1; p <= 8; ++p) {
        SCOPED_TRACE(p);
        auto disc = sys.newCircle(0, 0, 25, ring);
        platform::physics::FixtureDef f;
        f.density = 0.2;
        f.radius = 25;
        f.categoryBits = 1;
        f.maskBits = 2;
        f.isSensor = true;
        auto body = rt.platform().physics().addBody(disc, platform::physics::BodyType::Dynamic, {f});
        std::vector<int> struck;
        disc->addEventListener("collision", [&](const TableRef& e) {
            if (e->get("phase") == Value("began"))
                struck.push_back(static_cast<int>(e->get("other").get("num").asNumber()));
            return true;
        });
        const double a = (22.5 + 45.0 * (p - 1)) * kDeg;
        // the strongest fling the pad gives (2400 N at the disc's centre, for one step)
        body->setBullet(true);
        body->applyForceToCenter(std::sin(a) * 2400, -std::cos(a) * 2400);
        t.platform->run(30);
        EXPECT_EQ(struck, std::vector<int>{p});
        disc->removeSelf();
    }
}

// The ring with its controller through a run: lit in the track's colour when the scene
// is ready, a panel shattered by a wrong hit, the replay bringing it back, the scene
// change hiding every panel and sweeping the shards away.
TEST_F(LightRingTest, ServesItsControllerThroughARun) {
    rt.module<core::Data>("Data")->set("currentSong", "density");
    auto controller = cLightRing::create(rt, ring);
    ready(Value(scene));
    const auto red = colors->get("density").asTable();
    for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(ring->panel(i)->color(), red) << i;
    EXPECT_EQ(scene->child(1), ring->glitchRing1());

    auto struck = ring->panel(3);
    struck->damage({});
    t.dispatcher().send(t.event("LIGHT", "wrong"));  // the ring turns it into GAME.over
    t.platform->run(30);
    auto& pieces = *rt.require("com.kovira.view.ShatteredPieces").object<view::ShatteredPieces>();
    EXPECT_TRUE(pieces.exists());
    EXPECT_FALSE(struck->isVisible);
    EXPECT_GT(ring->xScale, 1.1) << "zoomed out for the game-over screen";

    t.dispatcher().send(t.event("GAME", "replay"));
    t.platform->run(16);  // 267 ms: the pieces are back and the panels reset
    EXPECT_FALSE(pieces.exists());
    EXPECT_TRUE(struck->alive());
    EXPECT_TRUE(struck->isVisible);
    EXPECT_FALSE(struck->body()->isSensor());
    EXPECT_NEAR(ring->xScale, 1, 1e-9);

    ring->panel(5)->damage({});
    t.platform->run(2);
    ASSERT_TRUE(pieces.exists());
    auto p1 = ring->panel(1);
    t.dispatcher().send(Table::record({{"name", "stageEvent"}, {"phase", "change"}}));
    EXPECT_FALSE(pieces.exists());
    EXPECT_FALSE(p1->isVisible);
    EXPECT_TRUE(p1->alive());
    EXPECT_EQ(ring->panels()->length(), 0u);
}

// The ring of a run on density, written to build/lightRing.png to be looked at: eight
// red panels evenly on a circle around the centre, facing it, panel 1 just right of
// twelve o'clock; the glitch rings are invisible until a hit.
TEST_F(LightRingTest, DrawsTheRingInTheTracksColour) {
    sys.setBackgroundColor({0.03f, 0.035f, 0.05f, 1});
    for (std::size_t i = 1; i <= 8; ++i) ring->panel(i)->setPanelColor(colors->get("density").asTable());
    ready(Value(scene));
    t.platform->run(2);
    const std::string out = std::string(KOVIRA_BINARY_DIR) + "/lightRing.png";
    std::filesystem::remove(out);
    bool captured = false;
    sys.capture(out, [&](bool ok) { captured = ok; });
    t.platform->run(1);
    ASSERT_TRUE(captured);
    auto pixels = sys.readPixels();
    ASSERT_TRUE(pixels);
    SDL_Surface* s = pixels.get();
    const double left = metric("screenLeft"), top = metric("screenTop");
    const double width = metric("screenWidth"), height = metric("screenHeight");
    auto at = [&](double cx, double cy) {
        const int px = static_cast<int>((cx - left) / width * s->w);
        const int py = static_cast<int>((cy - top) / height * s->h);
        Uint8 r, g, b, a;
        SDL_LockSurface(s);
        const Uint32 value = static_cast<Uint32*>(s->pixels)[py * (s->pitch / 4) + px];
        SDL_UnlockSurface(s);
        SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
        return std::array<int, 3>{r, g, b};
    };
    const double cx = metric("centerX"), cy = metric("centerY");
    for (std::size_t i = 1; i <= 8; ++i) {
        auto panel = ring->panel(i);
        // a little inside the panel's middle, on its light
        const auto c = at(cx + panel->x * 0.99, cy + panel->y * 0.99);
        EXPECT_GT(c[0], 150) << "panel " << i;
        EXPECT_LT(c[1], 110) << "panel " << i;
    }
    const auto middle = at(cx, cy);
    EXPECT_LT(middle[0], 30);
    // between panels 8 and 1, right at the top, the gap stays dark
    const double R = ring->radius();
    const auto gap = at(cx, cy - R * 1.0);
    EXPECT_LT(gap[0], 150);
}

}  // namespace
}  // namespace kovira::scene::game
