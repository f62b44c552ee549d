#include "scene/game/cLightPad.hpp"

#include <gtest/gtest.h>

#include "controller/DiscSupport.hpp"
#include "core/Data.hpp"
#include "patterns/ColorManager.hpp"
#include "patterns/control.hpp"
#include "scene/game/vLightPad.hpp"

using namespace kovira;
using namespace kovira::scene::game;
using kovira::patterns::ColorManager;
using kovira::platform::TouchPhase;

TEST(LightPadTicks, TicksPerNoteLength) {
    const std::pair<const char*, int> cases[] = {{"whole", 32}, {"half", 16},     {"quarter", 8},
                                                 {"eighth", 4}, {"sixteenth", 2}, {"thirtysecond", 1}};
    for (const auto& [name, ticks] : cases) EXPECT_EQ(ticksPerNote(name), ticks) << name;
    EXPECT_FALSE(ticksPerNote("triplet"));
    EXPECT_FALSE(ticksPerNote(""));
}

namespace {

constexpr double kTempoMs = 62.5;  // 120 bpm: a quarter note is 8 ticks, 500 ms, 30 frames

struct LightPadTest : ::testing::Test {
    test::DiscRuntime d;
    core::Data& data = *d.t.rt().module<core::Data>("Data");
    std::shared_ptr<ColorManager> colors =
        d.t.rt().require("com.kovira.scene.game.ColorManager").object<ColorManager>();
    std::shared_ptr<controller::LightDiscModule> discs =
        d.t.rt().require("com.kovira.controller.LightDisc").object<controller::LightDiscModule>();
    platform::GroupRef scene = d.display().newGroup();
    std::shared_ptr<LightPadView> view;
    std::shared_ptr<cLightPad> pad;
    TableRef panels = Table::make();
    std::vector<std::shared_ptr<controller::LightPanel>> panelObjects;

    void SetUp() override {
        data.set("songs", Table::list({"density", "flux", "intensity"}));
        data.set("currentSong", "flux");
        d.t.rt().random().seed(7);
    }
    /// The pad built by its modules, in a scene with a ring of real panels.
    void build() {
        view = d.t.rt().require("com.kovira.scene.game.vLightPad").call({}).object<LightPadView>();
        ASSERT_TRUE(view);
        scene->insert(view);
        pad = d.t.rt().require("com.kovira.scene.game.cLightPad").call({Value(view)}).object<cLightPad>();
        ASSERT_TRUE(pad);
        for (int i = 1; i <= 8; ++i) {
            panelObjects.push_back(d.lightPanel(i, "flux"));
            panels->push(Value(panelObjects.back()));
        }
    }
    void stage(const char* phase) {
        auto collection = Table::record({{"lightRing", Table::record({{"panels", panels}})}});
        d.t.dispatcher().send(
            Table::record({{"name", "stageEvent"}, {"phase", phase}, {"collection", collection}}));
    }
    void beatData(double tempoMs = kTempoMs) {
        auto e = d.t.event("BEAT", "data");
        e->set("title", "flux");
        e->set("tempoMS", tempoMs);
        d.t.dispatcher().send(e);
    }
    void game(const char* phase) { d.t.dispatcher().send(d.t.event("GAME", phase)); }
    void fire(const TableRef& panelData, const char* beatLength = "quarter") {
        auto e = d.t.event("PATTERN", "fire");
        e->set("panelData", panelData);
        e->set("beatLength", beatLength);
        e->set("isTutorial", false);
        d.t.dispatcher().send(e);
    }
    TableRef colorsOf(std::initializer_list<const char*> names) {
        auto list = Table::make();
        for (const char* n : names) list->push(d.colors->get(n));
        return list;
    }
    void runMs(double ms) { d.t.platform->run(static_cast<std::uint64_t>(std::ceil(ms * 60 / 1000)) + 1); }
    /// Ready: on the stage, the first disc in and touchable, the tick length known.
    void ready() {
        build();
        stage("ready");
        beatData();
        runMs(900);
    }
    std::size_t containers() const {
        std::size_t n = 0;
        for (const auto& g : view->indicatorGroups) n += g->numChildren();
        return n;
    }
};

}  // namespace

TEST_F(LightPadTest, TheViewIsScaledToTheScreenWithItsGeometryFromTheFrames) {
    build();
    EXPECT_NEAR(view->height() * view->yScale, d.screenHeight - 48, 1e-6);
    EXPECT_DOUBLE_EQ(view->startScale, view->xScale);
    // The art: a pad of radius 200 around a centre ring of radius 50.
    EXPECT_NEAR(view->ringRadius(), 50, 1e-9);
    EXPECT_NEAR(view->bandWidth(), 150, 1e-9);
    EXPECT_LT(view->circle->xScale, 0);  // the mirrored half
    EXPECT_LT(view->bottomRing->yScale, 0);
    for (int i = 1; i <= 8; ++i) EXPECT_DOUBLE_EQ(view->indicatorGroup(i)->rotation, 157.5 + 45 * i);
    EXPECT_FALSE(view->indicatorGroup(0));
    EXPECT_FALSE(view->indicatorGroup(9));
    EXPECT_EQ(view->get("_controller"), Value(true));
    EXPECT_EQ(view->get("_x"), Value(0.5));
    EXPECT_EQ(view->get("z"), Value(1));
    EXPECT_EQ(view->get("topRing"), Value(view->topRing));
}

TEST_F(LightPadTest, TheFirstDiscComesInTheTracksColourAfterItsEntrance) {
    build();
    auto created = d.count("DISC", "create");
    stage("ready");
    EXPECT_EQ(*created, 1);
    EXPECT_EQ(d.t.event("DISC", "create")->get("color"), Value(d.color("flux")));
    auto disc = pad->waitingDisc();
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->color, d.color("flux"));
    EXPECT_EQ(view->topRing->fill.r, disc->img->fill.r);  // the centre ring takes its colour
    EXPECT_EQ(view->bottomRing->fill.g, disc->img->fill.g);
    auto wrapper = pad->wrapper();
    EXPECT_EQ(wrapper->parent(), scene);  // beside the pad, in the scene
    EXPECT_EQ(wrapper->get("z"), Value(100));
    EXPECT_DOUBLE_EQ(wrapper->xScale, 0.2);
    EXPECT_EQ(wrapper->alpha, 0);
    // Not the first track: the pad grows in from 0.2 of its scale.
    EXPECT_EQ(view->alpha, 0);
    EXPECT_DOUBLE_EQ(view->xScale, 0.2 * view->startScale);

    runMs(850);  // the delay and most of the entrance
    EXPECT_FALSE(disc->initialized);
    runMs(100);
    EXPECT_TRUE(disc->initialized);
    EXPECT_DOUBLE_EQ(wrapper->alpha, 0.9);
    EXPECT_DOUBLE_EQ(wrapper->xScale, 1);
    EXPECT_DOUBLE_EQ(view->alpha, 1);
    EXPECT_DOUBLE_EQ(view->xScale, view->startScale);
    EXPECT_FALSE(discs->pulsing());  // steady off the first track
}

TEST_F(LightPadTest, OnTheFirstTrackTheFirstDiscPulsesAndThePadOnlyFades) {
    data.set("currentSong", "density");
    build();
    stage("ready");
    EXPECT_EQ(pad->waitingDisc()->color, d.color("density"));
    EXPECT_DOUBLE_EQ(view->xScale, view->startScale);
    EXPECT_EQ(view->alpha, 0);
    runMs(950);
    EXPECT_TRUE(discs->pulsing());
    EXPECT_DOUBLE_EQ(view->alpha, 1);
    // Touched, it stops; the next disc is steady.
    d.flick(100, 0);
    EXPECT_FALSE(discs->pulsing());
    runMs(200);
    EXPECT_TRUE(pad->waitingDisc()->initialized);
    EXPECT_FALSE(discs->pulsing());
}

TEST_F(LightPadTest, ALaunchHandsOutTheNextDiscFromThePool) {
    ready();
    auto first = pad->waitingDisc();
    auto firstWrapper = pad->wrapper();
    auto created = d.count("DISC", "create");
    colors->getColorsForPanels(3);  // a pattern of three colours: the pool
    const auto pool = colors->pool();

    // The pad hears the touch: the wrapper grows while held.
    d.touch(TouchPhase::Began, d.cx, d.cy);
    runMs(150);
    EXPECT_NEAR(firstWrapper->xScale, 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(firstWrapper->alpha, 1);
    d.t.platform->run(1);
    d.touch(TouchPhase::Ended, d.cx + 100, d.cy + 40);  // towards panel 3

    EXPECT_TRUE(first->launched());
    EXPECT_EQ(*created, 1);
    auto second = pad->waitingDisc();
    ASSERT_NE(second, first);
    EXPECT_NE(pad->wrapper(), firstWrapper);  // each disc in its own wrapper
    EXPECT_NE(std::find(pool.begin(), pool.end(), second->color), pool.end());
    EXPECT_EQ(second->color, colors->getCurrentDiscColor());
    EXPECT_FALSE(second->initialized);
    runMs(110);  // 100 ms entrance, no delay
    EXPECT_TRUE(second->initialized);
    EXPECT_DOUBLE_EQ(pad->wrapper()->alpha, 0.9);
    // The launched disc no longer reaches the pad: one hand-out per launch.
    EXPECT_EQ(*created, 1);
}

TEST_F(LightPadTest, APadDiscFlungThroughThePlatformStrikesTheRingOnce) {
    ready();
    auto disc = pad->waitingDisc();
    auto correct = d.count("LIGHT", "correct");
    auto wrong = d.count("LIGHT", "wrong");
    Value struck;
    d.t.dispatcher().listen(d.t.rt().constant("LIGHT"), [&](const TableRef& e) {
        if (e->get("phase") == Value("correct")) struck = e->get("panel");
    });
    d.flick(-30, 100);  // down and a little left: panel 5
    for (int i = 0; i < 40 && !disc->judged(); ++i) d.t.platform->run(1);
    EXPECT_EQ(*correct, 1);  // every panel shows the track's colour
    EXPECT_EQ(*wrong, 0);
    EXPECT_EQ(struck, Value(panelObjects[4]));
    runMs(500);
    EXPECT_EQ(*correct, 1);
}

TEST_F(LightPadTest, IndicatorsCarryEachColourToItsPanelOneNoteLengthAfterTheFire) {
    ready();
    auto panelData = colorsOf({"red", "blue", "black", "green", "red", "yellow", "black", "purple"});
    fire(panelData);
    auto indicators = pad->indicators();
    ASSERT_EQ(indicators.size(), 8u);
    EXPECT_EQ(containers(), 8u);
    for (const auto& ind : indicators) {
        EXPECT_DOUBLE_EQ(ind->t, 8 * kTempoMs);
        EXPECT_DOUBLE_EQ(ind->step, 150.0 / 30);  // 30 frames in a quarter note
        EXPECT_DOUBLE_EQ(ind->image->y, -75);
        EXPECT_DOUBLE_EQ(ind->image->rotation, 180);
        EXPECT_DOUBLE_EQ(ind->image->alpha, 0.2);
        EXPECT_EQ(ind->container->parent(), view->indicatorGroup(ind->index));
        EXPECT_EQ(ind->color, panelData->at(static_cast<std::size_t>(ind->index)).table());
        // Black indicators are invisible: their tint has black's alpha 0.
        const bool black = ind->color == d.color("black");
        EXPECT_EQ(ind->image->fill.a, black ? 0.0f : 1.0f) << ind->index;
    }
    d.t.platform->run(29);
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("flux"));
    d.t.platform->run(1);  // the 30th step reaches the pad's edge
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(panelObjects[static_cast<std::size_t>(i - 1)]->color(),
                  panelData->at(static_cast<std::size_t>(i)).table())
            << "panel " << i;
    EXPECT_NEAR(indicators[0]->image->alpha, 0.2 + 29 * 0.8 / 30, 1e-9);  // 29 steps, not the 30th
    // Once its tail has left the band the indicator and its container go.
    d.t.platform->run(20);
    EXPECT_TRUE(pad->indicators().empty());
    EXPECT_EQ(containers(), 0u);
}

TEST_F(LightPadTest, AnIndicatorWhoseStepCrossesTheEdgeAndItsOwnHeightStillSetsItsPanelOnce) {
    // A tick so short that a thirty-second note's indicator stops one unit short of the
    // edge after its first step and is past the edge and its own height after its
    // second (as at a fast track's tempo): it must set its panel on that step.
    build();
    const double b = view->bandWidth();
    const double step = b - 1;
    const double frames = cLightPad::kIndicatorTravel / step;
    stage("ready");
    beatData(frames * 1000.0 / 60);
    runMs(900);
    auto panelData = colorsOf({"red", "blue", "black", "green", "red", "yellow", "black", "purple"});
    fire(panelData, "thirtysecond");
    auto indicators = pad->indicators();
    ASSERT_EQ(indicators.size(), 8u);
    const double height = indicators[0]->image->height() * std::abs(indicators[0]->image->yScale);
    ASSERT_NEAR(indicators[0]->step, step, 1e-9);
    ASSERT_LT(height, b - 2) << "the second step must carry the indicator past the edge and its height";

    d.t.platform->run(1);  // 1 unit short of the edge
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("flux"));
    d.t.platform->run(1);  // past the edge and its height: colour set, indicator gone
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(panelObjects[static_cast<std::size_t>(i - 1)]->color(),
                  panelData->at(static_cast<std::size_t>(i)).table())
            << "panel " << i;
    EXPECT_TRUE(pad->indicators().empty());
    EXPECT_EQ(containers(), 0u);
    for (const auto& ind : indicators) EXPECT_TRUE(ind->colorSet);
}

TEST_F(LightPadTest, TheTutorialPromptRunsOneVisibleIndicatorTowardsPanelTwoAndSetsNoColour) {
    ready();
    game("tutorial");
    auto record = d.t.event("PATTERN", "fire");
    EXPECT_EQ(record->get("beatLength"), Value("half"));
    EXPECT_EQ(record->get("isTutorial"), Value(true));
    auto indicators = pad->indicators();
    ASSERT_EQ(indicators.size(), 8u);
    int visible = 0;
    for (const auto& ind : indicators) {
        EXPECT_TRUE(ind->isTutorial);
        EXPECT_DOUBLE_EQ(ind->step, 150.0 / 60);  // a half note: 60 frames
        if (ind->image->fill.a > 0) {
            ++visible;
            EXPECT_EQ(ind->index, 2);
            EXPECT_EQ(ind->color, colors->getCurrentDiscColor());
        }
    }
    EXPECT_EQ(visible, 1);
    d.t.platform->run(100);
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("flux"));
}

TEST_F(LightPadTest, NoIndicatorsBeforeTheTickLengthIsKnown) {
    build();
    stage("ready");
    fire(colorsOf({"red", "red", "red", "red", "red", "red", "red", "red"}));
    EXPECT_TRUE(pad->indicators().empty());
    beatData();
    EXPECT_DOUBLE_EQ(pad->tickLength(), kTempoMs);
    fire(colorsOf({"red", "red", "red", "red", "red", "red", "red", "red"}));
    EXPECT_EQ(pad->indicators().size(), 8u);
}

TEST_F(LightPadTest, GameOverHidesThePadAndStopsIndicatorsReplayBringsThemBack) {
    ready();
    auto wrapper = pad->wrapper();
    fire(colorsOf({"red", "red", "red", "red", "red", "red", "red", "red"}));
    d.t.platform->run(10);
    game("over");
    EXPECT_TRUE(pad->isOver());
    runMs(820);
    EXPECT_EQ(view->alpha, 0);
    EXPECT_DOUBLE_EQ(view->xScale, 0.2 * view->startScale);
    EXPECT_EQ(wrapper->alpha, 0);
    EXPECT_NEAR(wrapper->xScale, 0.2, 1e-9);
    EXPECT_FALSE(d.t.rt().module<util::Loop>("Loop")->exists("indicators"));
    EXPECT_EQ(containers(), 8u);  // stopped where they were
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("flux"));
    fire(colorsOf({"blue", "blue", "blue", "blue", "blue", "blue", "blue", "blue"}));
    EXPECT_EQ(containers(), 8u);  // no longer listening

    game("replay");
    EXPECT_FALSE(pad->isOver());
    EXPECT_EQ(containers(), 0u);
    runMs(220);
    EXPECT_DOUBLE_EQ(view->alpha, 1);
    EXPECT_DOUBLE_EQ(view->xScale, view->startScale);
    EXPECT_DOUBLE_EQ(wrapper->alpha, 1);
    EXPECT_DOUBLE_EQ(wrapper->xScale, 1);
    fire(colorsOf({"blue", "blue", "blue", "blue", "blue", "blue", "blue", "blue"}));
    EXPECT_EQ(pad->indicators().size(), 8u);
    d.t.platform->run(31);
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("blue"));
}

TEST_F(LightPadTest, ADiscWhoseEntranceTheGameOverCutIsMadeReadyByTheReplay) {
    build();
    stage("ready");
    beatData();
    game("over");  // during the first disc's delay
    runMs(1000);
    auto disc = pad->waitingDisc();
    EXPECT_FALSE(disc->initialized);
    game("replay");
    runMs(220);
    EXPECT_TRUE(disc->initialized);
    // Listened to once: one launch, one hand-out.
    auto created = d.count("DISC", "create");
    d.flick(0, -100);
    EXPECT_EQ(*created, 1);
}

TEST_F(LightPadTest, AReplayDoesNotListenTwiceToAReadyDisc) {
    ready();
    game("over");
    runMs(100);
    game("replay");
    runMs(220);
    auto created = d.count("DISC", "create");
    d.flick(0, -100);
    EXPECT_EQ(*created, 1);
}

TEST_F(LightPadTest, PauseHoldsTheIndicatorsAndResumeLetsThemRun) {
    ready();
    fire(colorsOf({"red", "red", "red", "red", "red", "red", "red", "red"}));
    d.t.platform->run(10);
    game("pause");
    const double y = pad->indicators()[0]->image->y;
    d.t.platform->run(30);
    EXPECT_DOUBLE_EQ(pad->indicators()[0]->image->y, y);
    fire(colorsOf({"blue", "blue", "blue", "blue", "blue", "blue", "blue", "blue"}));
    EXPECT_EQ(pad->indicators().size(), 8u);  // not listening while paused
    game("resume");
    d.t.platform->run(20);
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("red"));
    fire(colorsOf({"blue", "blue", "blue", "blue", "blue", "blue", "blue", "blue"}));
    EXPECT_EQ(pad->indicators().size(), 16u);
}

TEST_F(LightPadTest, TheSceneChangeTearsThePadDown) {
    ready();
    fire(colorsOf({"red", "red", "red", "red", "red", "red", "red", "red"}));
    stage("change");
    d.t.platform->run(1);
    EXPECT_FALSE(d.t.rt().module<util::Loop>("Loop")->exists("indicators"));
    const std::size_t before = pad->indicators().size();
    fire(colorsOf({"blue", "blue", "blue", "blue", "blue", "blue", "blue", "blue"}));
    game("over");
    EXPECT_EQ(pad->indicators().size(), before);
    EXPECT_FALSE(pad->isOver());
    auto created = d.count("DISC", "create");
    stage("ready");
    EXPECT_EQ(*created, 0);
}

TEST_F(LightPadTest, ATutorialPromptBeforeTheTickLengthStillMovesItsIndicator) {
    build();
    stage("ready");
    game("tutorial");  // no BEAT.data yet: a note of no length takes one frame
    auto indicators = pad->indicators();
    ASSERT_EQ(indicators.size(), 8u);
    EXPECT_DOUBLE_EQ(indicators[0]->step, 150);
    d.t.platform->run(3);
    EXPECT_TRUE(pad->indicators().empty());
    for (const auto& p : panelObjects) EXPECT_EQ(p->color(), d.color("flux"));
}

// The pad with the real light ring and pattern controller: a fired pattern reaches the
// ring's panels through the indicators, a fling in a panel's colour is correct, and a
// fling at an unlit panel ends the run with one game over.
TEST_F(LightPadTest, WithTheLightRingAFiredPatternLightsThePanelsAndFlingsAreJudged) {
    auto& rt = d.t.rt();
    auto ring = rt.require("com.kovira.scene.game.vLightRing").call({}).object<platform::Group>();
    ASSERT_TRUE(ring);
    scene->insert(ring);
    ring->x = d.cx;
    ring->y = d.cy;
    const Value ringController = rt.require("com.kovira.scene.game.cLightRing").call({Value(ring)});
    view = rt.require("com.kovira.scene.game.vLightPad").call({}).object<LightPadView>();
    scene->insert(view);
    pad = rt.require("com.kovira.scene.game.cLightPad").call({Value(view)}).object<cLightPad>();
    auto collection =
        Table::record({{"stage", Value(scene)}, {"lightRing", Value(ring)}, {"lightPad", Value(view)}});
    d.t.dispatcher().send(
        Table::record({{"name", "stageEvent"}, {"phase", "ready"}, {"collection", collection}}));
    beatData();
    runMs(1000);
    ASSERT_EQ(pad->panels()->length(), 8u);

    auto control = rt.require("com.kovira.patterns.control").object<patterns::Control>();
    control->layout(Value("flood"), Table::record({{"colors", 2}}));
    control->queueMovement(Value(), Value());
    control->fireQueuedMovement(Value("quarter"));
    const auto fired = d.t.event("PATTERN", "fire")->get("panelData").table();
    d.t.platform->run(31);
    for (std::size_t i = 1; i <= 8; ++i)
        EXPECT_EQ(pad->panels()->at(i).get("color"), fired->at(i)) << "panel " << i;

    auto correct = d.count("LIGHT", "correct");
    auto over = d.count("GAME", "over");
    // The waiting disc's colour is on every other panel; aim at one that shows it.
    auto disc = pad->waitingDisc();
    const std::pair<double, double> aims[] = {{40, -100}, {100, -40}, {100, 40},   {40, 100},
                                              {-40, 100}, {-100, 40}, {-100, -40}, {-40, -100}};
    int target = 0;
    for (int p = 1; p <= 8 && !target; ++p)
        if (fired->at(static_cast<std::size_t>(p)).table() == disc->color) target = p;
    ASSERT_NE(target, 0);
    d.flick(aims[target - 1].first, aims[target - 1].second);
    for (int i = 0; i < 40 && !disc->judged(); ++i) d.t.platform->run(1);
    EXPECT_EQ(*correct, 1);
    EXPECT_EQ(*over, 0);

    // Every panel unlit: the next fling is wrong, and the ring ends the run once.
    runMs(200);
    for (std::size_t i = 1; i <= 8; ++i)
        pad->panels()->at(i).get("setPanelColor").call({d.colors->get("black")});
    d.t.platform->run(6);
    auto next = pad->waitingDisc();
    ASSERT_NE(next, disc);
    d.flick(0, 100);
    for (int i = 0; i < 40 && !next->judged(); ++i) d.t.platform->run(1);
    EXPECT_EQ(*over, 1);
    EXPECT_TRUE(pad->isOver());
    runMs(500);
    EXPECT_EQ(*over, 1);
    EXPECT_FALSE(pad->panels()->at(4).get("alive").truthy());
}
