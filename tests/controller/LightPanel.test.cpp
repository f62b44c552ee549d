#include "controller/LightPanel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/PanelFixture.hpp"
#include "view/ShatteredPieces.hpp"

namespace kovira::controller {
namespace {

using platform::physics::BodyType;

struct LightPanelTest : test::PanelFixture {
    view::ShatteredPieces& pieces() {
        return *rt.require("com.kovira.view.ShatteredPieces").object<view::ShatteredPieces>();
    }

    // A disc as the launch pad makes it: a dynamic circle sensor colliding with panels
    // only, in the ring's frame. It judges its first panel contact the way a disc does.
    struct Disc {
        std::shared_ptr<platform::Circle> object;
        int began = 0;
        std::vector<std::string> verdicts;
    };
    std::shared_ptr<Disc> disc(const TableRef& discColor, double x = 0, double y = 0) {
        auto d = std::make_shared<Disc>();
        d->object = sys.newCircle(x, y, 25, ring);
        platform::physics::FixtureDef f;
        f.density = 0.2;
        f.radius = 25;
        f.categoryBits = 1;
        f.maskBits = 2;
        f.isSensor = true;
        rt.platform().physics().addBody(d->object, BodyType::Dynamic, {f});
        Disc* raw = d.get();
        d->object->addEventListener("collision", [raw, discColor](const TableRef& e) {
            auto panel = e->get("other").object<LightPanel>();
            if (e->get("phase") != Value("began") || !panel || panel->get("class") != Value("LightPanel"))
                return false;
            ++raw->began;
            const bool correct = panel->get("alive").truthy() && (panel->get("color") == Value(discColor) ||
                                                                  panel->get("grace") == Value(discColor));
            raw->verdicts.push_back(correct ? "correct" : "wrong");
            return true;
        });
        return d;
    }
};

TEST_F(LightPanelTest, IsBuiltDarkAliveAndSolid) {
    auto panel = ringPanel(1);
    const double size = radius() / 158;
    EXPECT_EQ(panel->get("class"), Value("LightPanel"));
    EXPECT_EQ(panel->numChildren(), 3u);
    EXPECT_EQ(panel->child(1), panel->plate());
    EXPECT_EQ(panel->child(2), panel->whiteLight());
    EXPECT_EQ(panel->child(3), panel->highlight());
    EXPECT_DOUBLE_EQ(panel->whiteLight()->alpha, 0);
    EXPECT_DOUBLE_EQ(panel->highlight()->alpha, 0);
    EXPECT_EQ(panel->color(), color("black"));
    EXPECT_EQ(panel->get("grace"), Value(false));
    EXPECT_FALSE(panel->isOn());
    EXPECT_TRUE(panel->alive());
    EXPECT_TRUE(panel->isVisible);
    EXPECT_EQ(panel->parent(), ring);
    // the panel frame is 132 units wide, so s is the size factor itself
    EXPECT_DOUBLE_EQ(panel->preScaleWidth(), panel->plate()->width());
    EXPECT_NEAR(panel->xScale * panel->preScaleWidth(), 132 * size, 1e-9);
    EXPECT_DOUBLE_EQ(panel->yScale, panel->xScale);
    EXPECT_DOUBLE_EQ(panel->angle(), 22.5);
    EXPECT_DOUBLE_EQ(panel->rotation, 22.5);
    auto body = panel->body();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->type(), BodyType::Kinematic);
    EXPECT_TRUE(body->isActive());
    EXPECT_FALSE(body->isSensor());
}

TEST_F(LightPanelTest, ShowsColoursAndDimsBlack) {
    auto panel = ringPanel(3);
    struct Case {
        const char* color;
        platform::Color tint;
        double gloss;
    };
    const Case cases[] = {
        {"red", {1, 0.14f, 0.14f, 1}, 1},
        {"black", {0.1f, 0.1f, 0.1f, 1}, 0.3},
        {"blue", {0, 0.83f, 1, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        panel->setPanelColor(color(c.color));
        EXPECT_EQ(panel->color(), color(c.color));
        EXPECT_EQ(panel->colorNum(), color(c.color)->get("index").asInt());
        EXPECT_TRUE(panel->isOn());
        EXPECT_TRUE(panel->whiteLight()->isVisible);
        EXPECT_DOUBLE_EQ(panel->whiteLight()->alpha, 1);
        EXPECT_EQ(panel->whiteLight()->fill, c.tint);
        EXPECT_DOUBLE_EQ(panel->highlight()->alpha, c.gloss);
    }
    EXPECT_THROW(panel->setPanelColor(nullptr), std::invalid_argument);
    EXPECT_THROW(panel->setPanelColor(Table::record({{"name", "red"}})), std::invalid_argument);
}

TEST_F(LightPanelTest, GraceHoldsThePreviousColourForFourFrames) {
    auto panel = ringPanel(2);
    panel->setPanelColor(color("red"));
    frames(5);
    ASSERT_EQ(panel->get("grace"), Value(false));
    panel->setPanelColor(color("blue"));
    // frame by frame after the change: what grace holds
    const Value expected[] = {Value(color("red")), Value(color("red")), Value(color("red")), Value(false),
                              Value(false)};
    for (std::size_t frame = 1; frame <= std::size(expected); ++frame) {
        frames(1);
        EXPECT_EQ(panel->get("grace"), expected[frame - 1]) << "frame " << frame;
    }
    // the countdowns are gone from the loop once they ended
    EXPECT_EQ(loop().state(LightPanel::kLoopName)->listeners, 0u);
}

TEST_F(LightPanelTest, TheFirstCountdownToEndClearsGrace) {
    // two changes two frames apart: red, then blue
    auto panel = ringPanel(2);
    panel->setPanelColor(color("red"));
    frames(2);
    panel->setPanelColor(color("blue"));
    EXPECT_EQ(panel->grace(), color("red"));
    frames(1);
    EXPECT_EQ(panel->grace(), color("red"));
    // four frames after red, two after blue: red's countdown ends and takes blue's
    // grace with it
    frames(1);
    EXPECT_EQ(panel->get("grace"), Value(false));
    frames(3);
    EXPECT_EQ(panel->get("grace"), Value(false));
    EXPECT_EQ(loop().state(LightPanel::kLoopName)->listeners, 0u);
}

// A disc that reaches the panel n frames after the pad's indicator changed the panel
// from red to blue, in the indicators' own loop: red is accepted during the grace window.
TEST_F(LightPanelTest, ADiscIsJudgedOnThePreviousColourDuringGrace) {
    struct Case {
        int framesAfter;
        const char* verdict;
    };
    const Case cases[] = {{0, "correct"}, {1, "correct"}, {3, "correct"}, {4, "wrong"}, {5, "wrong"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesAfter);
        auto panel = ringPanel(2);
        panel->setPanelColor(color("red"));
        frames(5);
        auto red = disc(color("red"));
        int k = 0;
        Value indicator = loop().add(
            [&] {
                if (k == 0) panel->setPanelColor(color("blue"));
                if (k == c.framesAfter) {
                    red->object->x = panel->x;
                    red->object->y = panel->y;
                }
                ++k;
            },
            std::string("indicators"));
        frames(c.framesAfter + 2);
        loop().remove(indicator, std::string("indicators"));
        ASSERT_EQ(red->verdicts.size(), 1u);
        EXPECT_EQ(red->verdicts[0], c.verdict);
        red->object->removeSelf();
        panel->removeSelf();
    }
}

TEST_F(LightPanelTest, AFlungDiscMeetsThePanelOnce) {
    // Panel 2 sits up and right of the centre; a disc flung from the centre towards it
    // crosses the trapezoid and hears one "began" (and the panel one as well).
    auto panel = ringPanel(2);
    int panelBegan = 0;
    panel->addEventListener("collision", [&](const TableRef& e) {
        panelBegan += e->get("phase") == Value("began");
        return false;
    });
    auto flung = disc(color("red"));
    auto body = rt.platform().physics().bodyOf(*flung->object);
    const double len = std::hypot(panel->x, panel->y);
    body->setLinearVelocity(panel->x / len * 900, panel->y / len * 900);
    frames(40);  // far past the panel by then
    EXPECT_GT(std::hypot(flung->object->x, flung->object->y), radius() + 120);
    EXPECT_EQ(flung->began, 1);
    EXPECT_EQ(panelBegan, 1);
    ASSERT_EQ(flung->verdicts.size(), 1u);
    EXPECT_EQ(flung->verdicts[0], "wrong") << "a black panel takes no colour";
}

TEST_F(LightPanelTest, ADiscFlungAtAnotherPanelMissesThisOne) {
    // the body is the panel's own segment: a fling towards panel 6 does not touch panel 2
    auto panel = ringPanel(2);
    auto flung = disc(color("red"));
    rt.platform()
        .physics()
        .bodyOf(*flung->object)
        ->setLinearVelocity(-panel->x / 144 * 900, -panel->y / 144 * 900);
    frames(40);
    EXPECT_EQ(flung->began, 0);
}

TEST_F(LightPanelTest, DamageIsDeferredTenMillisecondsAndTakesEffectOnce) {
    auto panel = ringPanel(5);
    panel->setPanelColor(color("green"));
    frames(1);
    const std::size_t timers = rt.platform().timers().size();
    panel->damage({10, 20, 0, 0, false});
    panel->damage({-50, -60, 0, 0, false});  // a damaged panel takes no second hit
    EXPECT_FALSE(panel->alive());
    EXPECT_EQ(rt.platform().timers().size(), timers + 1);
    // nothing else changes until the timer has run
    EXPECT_TRUE(panel->isVisible);
    EXPECT_TRUE(panel->body()->isActive());
    EXPECT_FALSE(panel->body()->isSensor());
    EXPECT_FALSE(pieces().exists());

    // between frames the clock reads the coming frame's time already: the timer is
    // due 10 ms after that frame, so it runs in the one after
    frames(1);
    EXPECT_TRUE(panel->isVisible);
    EXPECT_FALSE(pieces().exists());
    frames(1);
    EXPECT_FALSE(panel->isVisible);
    EXPECT_FALSE(panel->body()->isActive());
    EXPECT_TRUE(panel->body()->isSensor());
    ASSERT_TRUE(pieces().exists());
    EXPECT_DOUBLE_EQ(pieces().group()->x, metric("centerX") + 10) << "the first hit places the shatter";
    EXPECT_DOUBLE_EQ(pieces().group()->y, metric("centerY") + 20);

    // hitting the dead panel again (its pieces gone) shatters nothing
    pieces().clean();
    panel->damage({});
    frames(2);
    EXPECT_FALSE(pieces().exists());
}

TEST_F(LightPanelTest, ResetBringsThePanelBack) {
    auto panel = ringPanel(7);
    panel->damage({});
    frames(2);
    ASSERT_FALSE(panel->isVisible);
    panel->reset();
    EXPECT_TRUE(panel->alive());
    EXPECT_TRUE(panel->isVisible);
    EXPECT_TRUE(panel->body()->isActive());
    EXPECT_FALSE(panel->body()->isSensor());

    // reset (false): alive and solid, but hidden (the scene is being left)
    panel->reset(false);
    EXPECT_TRUE(panel->alive());
    EXPECT_FALSE(panel->isVisible);
    EXPECT_TRUE(panel->body()->isActive());
    EXPECT_FALSE(panel->body()->isSensor());

    // a panel reset can be damaged again
    pieces().clean();
    panel->reset();
    panel->damage({});
    frames(2);
    EXPECT_FALSE(panel->isVisible);
    EXPECT_TRUE(pieces().exists());
}

TEST_F(LightPanelTest, AResetBeforeTheDeferredDamageDropsIt) {
    auto panel = ringPanel(4);
    panel->damage({});
    panel->reset(false);  // the scene is left within the 10 ms
    frames(2);
    EXPECT_TRUE(panel->alive());
    EXPECT_TRUE(panel->body()->isActive());
    EXPECT_FALSE(panel->body()->isSensor());
    EXPECT_FALSE(pieces().exists()) << "no shards are left over the next scene";
}

TEST_F(LightPanelTest, ADamageAfterThePanelWasRemovedDoesNothing) {
    auto panel = ringPanel(4);
    panel->damage({});
    panel->removeSelf();
    frames(2);
    EXPECT_FALSE(pieces().exists());
}

TEST_F(LightPanelTest, WorksThroughItsFieldsAndOperationsByName) {
    auto module = rt.require("com.kovira.controller.LightPanel");
    Value made = module.get("new").call({Value(30.0), Value(-40.0), Value(45.0), Value(1.0), Value(ring)});
    auto panel = made.object<LightPanel>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parent(), ring);
    EXPECT_DOUBLE_EQ(panel->x, 30);
    EXPECT_DOUBLE_EQ(panel->get("angle").asNumber(), 45);
    EXPECT_NEAR(panel->get("preScaleWidth").asNumber() * panel->xScale, 132, 1e-9);

    made.get("setPanelColor").call({Value(color("purple")), Value(true)});  // the second argument is ignored
    EXPECT_EQ(made.get("color"), Value(color("purple")));
    EXPECT_EQ(made.get("grace"), Value(color("black")));
    EXPECT_EQ(made.get("colorNum"), Value(color("purple")->get("index")));
    EXPECT_TRUE(made.get("isOn").truthy());
    EXPECT_EQ(made.get("whiteLight"), Value(std::static_pointer_cast<Object>(panel->whiteLight())));

    panel->set("num", 6);
    EXPECT_EQ(made.get("num"), Value(6));
    panel->set("alive", false);  // state changes only through the operations
    EXPECT_TRUE(made.get("alive").truthy());

    made.get("damage").call({Value(Table::record({{"x", 1.0}, {"y", 2.0}, {"vx", 300.0}, {"vy", 0.0}}))});
    EXPECT_FALSE(made.get("alive").truthy());
    frames(2);
    EXPECT_FALSE(panel->isVisible);
    made.get("reset").call({Value(false)});
    EXPECT_TRUE(made.get("alive").truthy());
    EXPECT_FALSE(panel->isVisible);
    made.get("reset").call({});
    EXPECT_TRUE(panel->isVisible);
}

// At 240 frames a second (4.17 ms apart) a hit made during a frame takes effect in
// the third frame after it (12.5 ms later), not the second (8.3 ms).
TEST(LightPanelDeferral, TakesEffectTenMillisecondsAfterTheHit) {
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile(), {320, 480, 240, 44100});
    platform->console().capture();
    core::Runtime rt(*platform, app::gameModules(), {test::resourceDir(), docs.path(), docs.path() / "tmp"});
    rt.registry().load();
    rt.C()->set("COLORS", app::makeColors());
    ASSERT_TRUE(rt.module<display::Display>("Display"));
    platform->physics().start();
    auto panel = LightPanel::create(rt, 0, -100, 0, 1, platform::DisplaySystem::of(*platform).newGroup());
    platform->run(3);
    std::uint64_t hitFrame = 0;
    std::vector<bool> visible;
    auto loop = rt.module<util::Loop>("Loop");
    loop->add(
        [&] {
            if (hitFrame == 0) {
                hitFrame = platform->frame();
                panel->damage({});
            }
        },
        std::string("indicators"));
    platform->addFrameHook(platform::FrameStage::Draw, [&] {
        if (hitFrame) visible.push_back(panel->isVisible);
    });
    platform->run(5);
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(LightPanelTest, NeedsTheColours) {
    test::TestRuntime bare;
    bare.loaded();
    EXPECT_THROW(LightPanel::create(bare.rt(), 0, 0, 0, 1, nullptr), std::runtime_error);
}

}  // namespace
}  // namespace kovira::controller
