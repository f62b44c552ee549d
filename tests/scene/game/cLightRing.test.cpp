#include "scene/game/cLightRing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.hpp"
#include "controller/BeatManager.hpp"
#include "controller/LightPanel.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "io/Resources.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "scene/game/vLightRing.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::scene::game {
namespace {

constexpr double kFrameMs = 1000.0 / 60;

// A started game (data loaded, colours and constants set) with a stand-in ring view on
// the display's stage: a group with the fields the controller reads, and eight
// stand-in panels that record the calls they get.
struct RingGame {
    struct Call {
        int panel;
        std::string op;
        Value arg;
        double time;
    };

    explicit RingGame(platform::DeviceProfile device = platform::desktopProfile(),
                      const std::string& song = "density")
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        // No splash: its STAGE listener and its change to the title would mix with the ring's.
        auto modules = test::gameModulesWithoutSplash();
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        platform->run(1);  // the start event: the data file loads
        rt().module<core::Data>("Data")->set("currentSong", song);

        view = rt().module<display::Display>("Display")->newGroup();
        platform::DisplaySystem::of(*platform).stage()->insert(view);
        view->xScale = view->yScale = 0.8;
        view->set("gameScale", 0.8);
        panels = Table::make();
        for (int i = 1; i <= 8; ++i) {
            auto panel = std::make_shared<platform::Group>();
            panel->set("num", i);
            panel->set("reset", Value::function([this, i](const Args& a) {
                           calls.push_back({i, "reset", a.empty() ? Value() : a[0], platform->now()});
                           return Value();
                       }));
            panel->set("setPanelColor", Value::function([this, i](const Args& a) {
                           calls.push_back({i, "setPanelColor", a.empty() ? Value() : a[0], platform->now()});
                           return Value();
                       }));
            view->insert(panel);
            panels->push(Value(panel));
        }
        view->set("panels", panels);
        for (auto* ring : {&glitch1, &glitch2}) {
            *ring = std::make_shared<platform::Group>();
            (*ring)->alpha = 0;
            platform::DisplaySystem::of(*platform).stage()->insert(*ring);
        }
        view->set("glitchRing1", Value(glitch1));
        view->set("glitchRing2", Value(glitch2));

        dispatcher().listen(Value(events::group(rt(), "GAME")),
                            [this](const TableRef& e) { games.push_back(e->get("phase").asText()); });
        dispatcher().listen(Value(events::group(rt(), "PATTERN")), [this](const TableRef& e) {
            if (e->get("phase") == Value("fire")) ++fires;
        });
    }

    core::Runtime& rt() { return game->runtime(); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    TableRef event(const std::string& group, const std::string& phase) {
        return events::phase(rt(), group, phase);
    }
    void send(const std::string& group, const std::string& phase) { dispatcher().send(event(group, phase)); }
    void stage(const std::string& phase, bool isDefaultOrientation = true) {
        dispatcher().send(Table::record(
            {{"name", "stageEvent"}, {"phase", phase}, {"isDefaultOrientation", isDefaultOrientation}}));
    }
    void correct(double vx, double vy) {
        auto e = event("LIGHT", "correct");
        e->set("vx", vx);
        e->set("vy", vy);
        dispatcher().send(e);
    }
    /// Builds the controller through its module, as the stage does.
    void build() {
        ring = rt().require("com.kovira.scene.game.cLightRing").call({Value(view)}).object<cLightRing>();
        ASSERT_TRUE(ring);
    }
    /// Runs frames until one has run at least `ms` after `from`. Between frames the
    /// clock reads the time of the next frame, which is when events sent then count from.
    void runUntil(double from, double ms) {
        while (platform->now() - kFrameMs < from + ms - 1e-6) platform->run(1);
    }
    std::size_t listeners(const char* name) const {
        return game->runtime().module<events::Dispatcher>("Dispatcher")->listenerCount(name);
    }
    int count(const std::string& phase) const {
        int n = 0;
        for (const auto& g : games) n += g == phase;
        return n;
    }
    std::vector<Call> callsOf(const std::string& op) const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    test::TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    platform::GroupRef view, glitch1, glitch2;
    TableRef panels;
    std::shared_ptr<cLightRing> ring;
    std::vector<Call> calls;
    std::vector<std::string> games;
    int fires = 0;
};

TEST(LightRingController, TheModuleIsAConstructorTakingTheView) {
    RingGame g;
    const Value ctor = g.rt().require("com.kovira.scene.game.cLightRing");
    ASSERT_TRUE(ctor.isFunction());
    EXPECT_TRUE(ctor.call({Value(g.view)}).object<cLightRing>());
    EXPECT_THROW(ctor.call({}), std::invalid_argument);
}

TEST(LightRingController, TheGameOverFactorFollowsOrientationAndScreenSize) {
    struct Case {
        bool isDefault, small;
        double f;
    };
    for (const auto& c :
         {Case{true, true, 1.3}, Case{true, false, 1.2}, Case{false, true, 1.4}, Case{false, false, 1.3}})
        EXPECT_DOUBLE_EQ(cLightRing::gameOverFactor(c.isDefault, c.small), c.f) << c.isDefault << c.small;

    // The ring takes it from STAGE.ready and every STAGE.orientation, with the game's
    // SMALLSCREEN; an iPad is not small, a 640-pixel phone is.
    for (const char* id : {"ipad", "iphone"}) {
        RingGame g(*platform::findDeviceProfile(id));
        const bool small = g.rt().lookup("SMALLSCREEN").truthy();
        EXPECT_EQ(small, std::string(id) == "iphone") << id;
        g.build();
        EXPECT_DOUBLE_EQ(g.ring->gameOverScale(), cLightRing::gameOverFactor(true, small)) << id;
        g.stage("ready", false);
        EXPECT_DOUBLE_EQ(g.ring->gameOverScale(), cLightRing::gameOverFactor(false, small)) << id;
        g.stage("orientation", true);
        EXPECT_DOUBLE_EQ(g.ring->gameOverScale(), cLightRing::gameOverFactor(true, small)) << id;
    }
}

TEST(LightRingController, BeatDataLoadsTheChartAndTheClockStepsIt) {
    RingGame g;
    g.build();
    Value density;
    const Value songs = io::load(g.rt(), "model/songs.json").get("songs");
    for (const auto& song : songs.asTable()->items())
        if (song.get("name") == Value("density")) density = song;
    auto clock = g.rt().require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    clock->init(density);  // sends BEAT.data
    ASSERT_TRUE(g.ring->chart().loaded()) << g.platform->console().capturedText();
    EXPECT_EQ(g.ring->chart().current(), 1u);
    EXPECT_EQ(g.ring->chart().next(), 2u);
    EXPECT_DOUBLE_EQ(g.ring->chart().tickLength(), 60000.0 / density.get("bpm").asNumber() / 8);
    // Density is the first track: the tutorial prompt repeats every half note.
    EXPECT_TRUE(g.ring->chart().tutorialRunning());

    clock->begin(0);
    g.runUntil(g.platform->now(), 40 * clock->tempo());
    EXPECT_GT(g.fires, 0);
    EXPECT_GE(g.count("tutorial"), 2);

    // The first correct hit ends the prompt; no GAME.tutorial follows.
    g.correct(0, 0);
    EXPECT_FALSE(g.ring->chart().tutorialRunning());
    const int prompts = g.count("tutorial");
    g.runUntil(g.platform->now(), 40 * clock->tempo());
    EXPECT_EQ(g.count("tutorial"), prompts);
}

TEST(LightRingController, ACorrectHitFlashesBothGlitchRingsOutAndBack) {
    RingGame g;
    g.build();
    g.glitch1->x = 5;
    g.glitch2->y = -3;
    const double t0 = g.platform->now();
    g.correct(1000, -2000);

    // Ring 1 moves by vx × 0.015 over 100 ms, ring 2 by vy × 0.015 over 50 ms, linearly.
    g.runUntil(t0, 50);
    EXPECT_NEAR(g.glitch1->alpha, 0.5, 1e-6);
    EXPECT_NEAR(g.glitch1->x, 5 + 7.5, 1e-6);
    EXPECT_DOUBLE_EQ(g.glitch2->alpha, 1);
    EXPECT_DOUBLE_EQ(g.glitch2->y, -3 - 30);
    g.runUntil(t0, 100);
    EXPECT_DOUBLE_EQ(g.glitch1->alpha, 1);
    EXPECT_DOUBLE_EQ(g.glitch1->x, 20);
    EXPECT_DOUBLE_EQ(g.glitch2->y, -33);  // ring 2 holds until its return starts
    // Both return over 200 ms after a 100 ms delay, fading out.
    g.runUntil(t0, 200);
    EXPECT_NEAR(g.glitch1->alpha, 0.5, 1e-6);
    EXPECT_NEAR(g.glitch1->x, 12.5, 1e-6);
    EXPECT_NEAR(g.glitch2->alpha, 0.5, 1e-6);
    EXPECT_NEAR(g.glitch2->y, -18, 1e-6);
    g.runUntil(t0, 300);
    EXPECT_DOUBLE_EQ(g.glitch1->alpha, 0);
    EXPECT_DOUBLE_EQ(g.glitch1->x, 5);
    EXPECT_DOUBLE_EQ(g.glitch2->alpha, 0);
    EXPECT_DOUBLE_EQ(g.glitch2->y, -3);
}

TEST(LightRingController, HitsDuringAFlashLeaveTheGlitchRingsAtHome) {
    RingGame g;
    g.build();
    g.glitch1->x = 5;
    g.glitch2->y = -3;
    // Three hits 50 ms apart: each takes over the running flash around the same home.
    for (int hit = 0; hit < 3; ++hit) {
        g.correct(1000, 1000);
        g.runUntil(g.platform->now(), 50);
    }
    EXPECT_NE(g.glitch1->x, 5);
    g.runUntil(g.platform->now(), 300);
    EXPECT_DOUBLE_EQ(g.glitch1->x, 5);
    EXPECT_DOUBLE_EQ(g.glitch2->y, -3);
    EXPECT_DOUBLE_EQ(g.glitch1->alpha, 0);

    // Once a flash is over, the next takes the home anew (the stage may have moved it).
    g.glitch1->x = 9;
    const double t0 = g.platform->now();
    g.correct(-1000, 0);
    g.runUntil(t0, 100);
    EXPECT_DOUBLE_EQ(g.glitch1->x, 9 - 15);
    g.runUntil(t0, 300);
    EXPECT_DOUBLE_EQ(g.glitch1->x, 9);
}

TEST(LightRingController, AWrongHitEndsTheRunOnceZoomsOutAndStopsHearingLight) {
    RingGame g;
    g.build();
    const std::size_t light = g.listeners("lightEvent");
    const double t0 = g.platform->now();
    g.send("LIGHT", "wrong");
    EXPECT_EQ(g.count("over"), 1);
    EXPECT_FALSE(g.ring->hearsLight());
    EXPECT_EQ(g.listeners("lightEvent"), light - 1);

    // Light events during the game-over screen change nothing.
    g.send("LIGHT", "wrong");
    g.correct(1000, 1000);
    EXPECT_EQ(g.count("over"), 1);

    // 0.8 × f after a 100 ms wait, over 1000 ms, out-quadratic (3/4 of the way at half time).
    const double zoom = 0.8 * g.ring->gameOverScale();
    g.runUntil(t0, 100);
    EXPECT_DOUBLE_EQ(g.view->xScale, 0.8);
    g.runUntil(t0, 600);
    EXPECT_NEAR(g.view->xScale, 0.8 + 0.75 * (zoom - 0.8), 1e-6);
    EXPECT_NEAR(g.view->yScale, g.view->xScale, 1e-12);
    g.runUntil(t0, 1100);
    EXPECT_DOUBLE_EQ(g.view->xScale, zoom);
    EXPECT_DOUBLE_EQ(g.view->yScale, zoom);
    EXPECT_DOUBLE_EQ(g.glitch1->alpha, 0);
}

TEST(LightRingController, AReplayScalesBackToGameScaleAndResetsThePanels200msLater) {
    RingGame g(*platform::findDeviceProfile("iphone"));
    g.build();
    g.stage("ready");
    g.send("GAME", "over");
    g.runUntil(g.platform->now(), 1200);
    EXPECT_DOUBLE_EQ(g.view->xScale, 0.8 * 1.3);  // a small screen in landscape

    const std::size_t light = g.listeners("lightEvent");
    const double t0 = g.platform->now();
    g.send("GAME", "replay");
    EXPECT_TRUE(g.ring->hearsLight());
    EXPECT_EQ(g.listeners("lightEvent"), light + 1);
    g.runUntil(t0, 100);
    EXPECT_NEAR(g.view->xScale, 0.8 * 1.15, 1e-6);  // linear
    EXPECT_TRUE(g.callsOf("reset").empty());
    g.runUntil(t0, 200);
    EXPECT_DOUBLE_EQ(g.view->xScale, 0.8);
    EXPECT_DOUBLE_EQ(g.view->yScale, 0.8);
    const auto resets = g.callsOf("reset");
    ASSERT_EQ(resets.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(resets[i].panel, i + 1);
        EXPECT_TRUE(resets[i].arg.isNil());  // reset (): visible
        EXPECT_GE(resets[i].time, t0 + 200 - 1e-6);
    }
    // Light counts again: the next wrong hit ends the run again.
    g.send("LIGHT", "wrong");
    EXPECT_EQ(g.count("over"), 2);
}

TEST(LightRingController, AReplayCutsTheZoomShortAndASecondReplayResetsOnce) {
    RingGame g;
    g.build();
    g.send("GAME", "over");
    g.runUntil(g.platform->now(), 400);  // the zoom is under way
    EXPECT_GT(g.view->xScale, 0.8);
    g.send("GAME", "replay");
    g.runUntil(g.platform->now(), 100);
    g.send("GAME", "replay");
    g.runUntil(g.platform->now(), 1500);
    EXPECT_DOUBLE_EQ(g.view->xScale, 0.8);  // the zoom did not resume
    EXPECT_EQ(g.callsOf("reset").size(), 8u);
}

TEST(LightRingController, StageReadyColoursThePanelsAndFadesTheRingIn) {
    RingGame g(platform::desktopProfile(), "flux");
    g.build();
    const double t0 = g.platform->now();
    g.stage("ready");
    const auto colours = g.callsOf("setPanelColor");
    ASSERT_EQ(colours.size(), 8u);
    const Value flux = g.rt().lookup("COLORS").get("flux");
    ASSERT_TRUE(flux.isTable());
    for (const auto& c : colours) EXPECT_EQ(c.arg, flux) << c.panel;

    // From alpha 0 back to 1 over 1000 ms, in-out quadratic: half way at half time.
    EXPECT_DOUBLE_EQ(g.view->alpha, 0);
    g.runUntil(t0, 250);
    EXPECT_NEAR(g.view->alpha, 0.125, 1e-6);
    g.runUntil(t0, 500);
    EXPECT_NEAR(g.view->alpha, 0.5, 1e-6);
    g.runUntil(t0, 1000);
    EXPECT_DOUBLE_EQ(g.view->alpha, 1);
}

TEST(LightRingController, ARunEndingDuringTheFadeInStillEndsFullyVisible) {
    RingGame g;
    g.build();
    const double t0 = g.platform->now();
    g.stage("ready");
    g.runUntil(t0, 300);
    g.send("LIGHT", "wrong");
    g.runUntil(t0, 1500);
    EXPECT_DOUBLE_EQ(g.view->alpha, 1);
    EXPECT_DOUBLE_EQ(g.view->xScale, 0.8 * g.ring->gameOverScale());
}

TEST(LightRingController, StageChangeTearsEverythingDown) {
    RingGame g;
    const std::vector<const char*> names = {"lightEvent", "beatEvent", "gameEvent", "stageEvent"};
    std::vector<std::size_t> before;
    for (const char* n : names) before.push_back(g.listeners(n));
    g.build();
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(g.listeners(names[i]), before[i] + 1) << names[i];

    auto clock = g.rt().require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    clock->init(Table::record({{"name", "density"}, {"bpm", 110}}));
    ASSERT_TRUE(g.ring->chart().tutorialRunning());
    clock->begin(0);
    g.runUntil(g.platform->now(), 300);
    // A replay whose panel reset is still pending when the scene is left.
    g.send("GAME", "replay");
    g.runUntil(g.platform->now(), 100);

    // The clock listens to GAME too; the ring's own listeners are what must go.
    std::vector<std::size_t> withRing;
    for (const char* n : names) withRing.push_back(g.listeners(n));
    g.stage("change");
    EXPECT_FALSE(g.ring->chart().tutorialRunning());
    EXPECT_FALSE(g.ring->subscribed());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(g.listeners(names[i]), withRing[i] - 1) << names[i];
    const auto resets = g.callsOf("reset");
    ASSERT_EQ(resets.size(), 8u);
    for (const auto& r : resets) EXPECT_EQ(r.arg, Value(false)) << r.panel;  // hidden
    EXPECT_EQ(g.panels->length(), 0u);

    // The clock goes on (the scene destroys it later): nothing reaches the ring now.
    const int fires = g.fires, prompts = g.count("tutorial");
    g.send("LIGHT", "wrong");
    g.runUntil(g.platform->now(), 2000);
    EXPECT_EQ(g.fires, fires);
    EXPECT_EQ(g.count("tutorial"), prompts);
    EXPECT_EQ(g.count("over"), 0);
    EXPECT_EQ(g.callsOf("reset").size(), 8u);  // the pending reset was dropped
}

TEST(LightRingController, ARingDroppedWithoutStageChangeLeavesNoListeners) {
    RingGame g;
    const std::size_t beat = g.listeners("beatEvent"), stage = g.listeners("stageEvent");
    g.build();
    g.send("GAME", "over");
    g.ring.reset();
    EXPECT_EQ(g.listeners("beatEvent"), beat);
    EXPECT_EQ(g.listeners("stageEvent"), stage);
    g.send("GAME", "replay");
    g.runUntil(g.platform->now(), 500);
    EXPECT_TRUE(g.callsOf("reset").empty());
}

TEST(LightRingController, ARingKeptLongerThanItsGameGoesQuietly) {
    RingGame g;
    g.build();
    g.rt()
        .require("com.kovira.controller.BeatManager")
        .object<controller::BeatManager>()
        ->init(Table::record({{"name", "density"}, {"bpm", 110}}));
    ASSERT_TRUE(g.ring->chart().tutorialRunning());
    g.send("GAME", "replay");  // a panel reset pending too
    // As the display tree keeps the view and the view its controllers.
    auto ring = g.ring;
    auto view = g.view;
    g.ring.reset();
    g.game.reset();  // the runtime and its modules are gone
    EXPECT_NO_THROW(ring.reset());
}

// The real ring, built as the stage builds a view with `_controller`: the controller
// lives in the view's `_controllerReference` only.
TEST(LightRingController, DrivesTheRealRingThroughAVisit) {
    RingGame g;
    core::Runtime& rt = g.rt();
    // The game is played in landscape, as the stage turns the content.
    rt.platform().setContentSize(480, 320);
    rt.module<display::Display>("Display")->updateMetrics();
    auto scene = rt.module<display::Display>("Display")->newGroup();
    platform::DisplaySystem::of(*g.platform).stage()->insert(scene);
    auto view = rt.require("com.kovira.scene.game.vLightRing").call().object<LightRingView>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->get("_controller"), Value(true));
    scene->insert(view);
    view->x = rt.lookup("centerX").asNumber();
    view->y = rt.lookup("centerY").asNumber();
    view->set("_controllerReference",
              Table::list({rt.require("com.kovira.scene.game.cLightRing").call({Value(view)})}));
    auto ring = view->get("_controllerReference").at(1).object<cLightRing>();
    ASSERT_TRUE(ring);
    const double gameScale = view->gameScale();

    double t0 = g.platform->now();
    g.dispatcher().send(Table::record({{"name", "stageEvent"},
                                       {"phase", "ready"},
                                       {"isDefaultOrientation", true},
                                       {"collection", Value(Table::record({{"stage", Value(scene)}}))}}));
    const auto red = rt.lookup("COLORS").get("density").asTable();
    for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(view->panel(i)->color(), red) << i;
    g.runUntil(t0, 1000);
    EXPECT_DOUBLE_EQ(view->alpha, 1);

    auto clock = rt.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    clock->init(Table::record({{"name", "density"}, {"bpm", 110}}));
    ASSERT_TRUE(ring->chart().loaded());
    clock->begin(0);
    g.runUntil(g.platform->now(), 40 * clock->tempo());
    EXPECT_GT(g.fires, 0);

    auto glitch = view->glitchRing1();
    ASSERT_EQ(glitch->parent(), scene);
    const double home = glitch->x;
    t0 = g.platform->now();
    g.correct(1000, 0);
    EXPECT_FALSE(ring->chart().tutorialRunning());
    g.runUntil(t0, 100);
    EXPECT_DOUBLE_EQ(glitch->x, home + 15);
    EXPECT_DOUBLE_EQ(glitch->alpha, 1);
    {
        // The flash at its height, written to build/lightRingGlitch.png to be looked at:
        // the magenta ring shifted right behind the red panels, the green one fading.
        auto& sys = platform::DisplaySystem::of(*g.platform);
        sys.setBackgroundColor({0.03f, 0.035f, 0.05f, 1});
        const std::string out = std::string(KOVIRA_BINARY_DIR) + "/lightRingGlitch.png";
        std::filesystem::remove(out);
        bool captured = false;
        sys.capture(out, [&](bool ok) { captured = ok; });
        g.platform->run(1);
        EXPECT_TRUE(captured);
    }
    g.runUntil(t0, 300);
    EXPECT_DOUBLE_EQ(glitch->x, home);
    EXPECT_DOUBLE_EQ(glitch->alpha, 0);

    // A wrong hit shatters panel 3; the ring zooms out for the game-over screen.
    auto struck = view->panel(3);
    struck->damage({});
    g.send("LIGHT", "wrong");
    EXPECT_EQ(g.count("over"), 1);
    t0 = g.platform->now();
    g.runUntil(t0, 1100);
    EXPECT_FALSE(struck->isVisible);
    EXPECT_DOUBLE_EQ(view->xScale, gameScale * ring->gameOverScale());

    t0 = g.platform->now();
    g.send("GAME", "replay");
    g.runUntil(t0, 200);
    EXPECT_DOUBLE_EQ(view->xScale, gameScale);
    EXPECT_TRUE(struck->alive());
    EXPECT_TRUE(struck->isVisible);
    EXPECT_FALSE(struck->body()->isSensor());

    auto first = view->panel(1);
    g.stage("change");
    EXPECT_FALSE(first->isVisible);
    EXPECT_EQ(view->panels()->length(), 0u);
    EXPECT_FALSE(ring->subscribed());
    const int fires = g.fires;
    g.runUntil(g.platform->now(), 40 * clock->tempo());
    EXPECT_EQ(g.fires, fires);
}

}  // namespace
}  // namespace kovira::scene::game
