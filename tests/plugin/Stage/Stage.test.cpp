/*
 * Drives the stage through scene changes, held changes, overlays, failed loads and device turns,
 * and checks what listeners and callers can observe. Tests build their own runtimes, so no stage
 * state passes between them. A change runs in a fixed order: it is announced, may be held at that
 * point, then the old scene is removed, the new scene's module is loaded, and render and ready are
 * announced. Two recorders follow this: the log is filled by the scenes' own listeners, while the
 * recorded stage events come from an outside listener that hears nothing before a test starts it.
 */
#include "plugin/Stage/Stage.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/Stage/StageSupport.hpp"

using namespace kovira;
using kovira::test::StageLog;
using kovira::test::StageRuntime;
using Strings = std::vector<std::string>;

namespace {

// Handed over as a function, not as a finished table, so a scene gets a fresh description whenever
// its module loads.
TableRef box() { return Table::record({{"box", Table::record({{"width", 10}, {"height", 10}})}}); }

// Runs while the module table is being built, before there is a stage. The factory of "broken"
// succeeds, and the failure comes later, when the view its description names cannot be found.
// "elsewhere.scene" lies outside the package and has no listener, so it leaves nothing in the log.
void scenes(core::ModuleTable& table, StageLog& log) {
    for (const char* name : {"one", "two", "three"}) StageRuntime::addScene(table, log, name, box);
    StageRuntime::addScene(table, log, "broken", [] { return Table::record({{"thing", "~vMissing"}}); });
    table.add("elsewhere.scene", [](core::Runtime&) { return Value(box()); });
}

struct Scenes : StageRuntime {
    Scenes()
        : StageRuntime(Table::record({{"defaultOrientation", "landscape"}}), test::threeByTwoDevice(),
                       scenes) {}
};

// Keep the returned registration: until it is unsubscribed, a further change is paused too.
// Pausing from inside the announcement works because the stage acts on the mark only after the
// listeners have run. The listener refers to the fixture, which must outlive it.
Value pauseOnChange(Scenes& s) {
    return s.dispatcher().listen(s.t.rt().constant("STAGE"), [&s](const TableRef& e) {
        if (e->get("phase") == Value("change")) s.stage->pauseChange();
    });
}

}  // namespace

TEST(Stage, CallersFindThePublishedStageOrAreToldWhoNeedsIt) {
    test::TestRuntime bare;
    // Without the plug-in the plain lookup gives null, while the lookup below throws and puts the
    // caller's own words at the front of the message.
    EXPECT_EQ(plugin::stage::Stage::published(bare.loaded().rt()), nullptr);
    try {
        plugin::stage::Stage::of(bare.rt(), "The game scene");
        ADD_FAILURE() << "no stage, no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The game scene needs the stage");
    }
    Scenes s;
    EXPECT_EQ(plugin::stage::Stage::of(s.t.rt(), "The game scene"), s.stage);
}

TEST(Stage, SceneNamesResolveUnderThePackageOrAsFullPaths) {
    Scenes s;
    // A plain name gets the package and "scene." in front, so "title" becomes
    // "com.kovira.scene.title". A leading slash is dropped and the rest is taken as it stands. The
    // name "scene" shows that the prefix is added even when the name equals part of it.
    for (auto [name, path] :
         std::vector<std::pair<std::string, std::string>>{{"title", "com.kovira.scene.title"},
                                                          {"game", "com.kovira.scene.game"},
                                                          {"/elsewhere.scene", "elsewhere.scene"},
                                                          {"scene", "com.kovira.scene.scene"}}) {
        EXPECT_EQ(s.stage->scenePath(name), path) << name;
    }
    s.stage->renderScene("/elsewhere.scene");
    ASSERT_TRUE(s.stage->getCurrentScene());
    EXPECT_FALSE(s.stage->getCurrentScene()->collection()->get("box").isNil());
}

TEST(Stage, AChangeAnnouncesItselfRemovesTheOldSceneAndAnnouncesTheNewOne) {
    Scenes s;
    // This is a reference to a list that keeps growing, so the comparison further down covers both
    // changes.
    auto& seen = s.recordStage();
    s.stage->renderScene("one");
    auto first = s.stage->getCurrentScene();
    ASSERT_TRUE(first);
    auto params = Table::record({{"level", 3}});
    s.stage->renderScene("two", Value(), Value(params));
    EXPECT_TRUE(first->removed());
    // The first change is announced although there is no scene to leave. The render event carries
    // no text target, so the recorder writes the bare phase.
    EXPECT_EQ(seen, (Strings{"change com.kovira.scene.one", "render", "ready com.kovira.scene.one",
                             "change com.kovira.scene.two", "render", "ready com.kovira.scene.two"}));
    // The scene's own listener subscribes while its module loads, so it hears the render
    // and ready of its own change (and the old scene's listener hears the change away).
    EXPECT_EQ(s.log.events, (Strings{"com.kovira.scene.one hears render", "com.kovira.scene.one hears ready",
                                     "com.kovira.scene.one hears change", "com.kovira.scene.two hears render",
                                     "com.kovira.scene.two hears ready"}));
    auto ready = s.t.event("STAGE", "ready");
    EXPECT_EQ(ready->get("parameters"), Value(params));
    EXPECT_EQ(ready->get("collection"), Value(s.stage->getCurrentScene()->collection()));
    EXPECT_EQ(ready->get("isDefaultOrientation"), Value(true));
    // The description gives the box no name; its key in the description became the name.
    EXPECT_EQ(s.stage->getCurrentScene()->get("collection").get("box").get("name"), Value("box"));
}

TEST(Stage, TheSceneModuleRunsAgainOnEveryChangeToIt) {
    Scenes s;
    s.stage->renderScene("one");
    s.stage->renderScene("two");
    s.stage->renderScene("one");
    EXPECT_EQ(s.log.loads["com.kovira.scene.one"], 2);
    EXPECT_EQ(s.log.loads["com.kovira.scene.two"], 1);
    // The module is unloaded even though its scene is current, which is why the next change to it
    // runs the factory again.
    EXPECT_FALSE(s.t.rt().isLoaded("com.kovira.scene.one"));
    // One ready comes from each of the two loads. Had the first listener stayed subscribed, it
    // would also have heard the last ready and made the count 3.
    const auto heard =
        std::count(s.log.events.begin(), s.log.events.end(), "com.kovira.scene.one hears ready");
    EXPECT_EQ(heard, 2);
}

TEST(Stage, AHeldChangeKeepsTheOldSceneUntilResumed) {
    Scenes s;
    s.stage->renderScene("one");
    auto old = s.stage->getCurrentScene();
    auto& seen = s.recordStage();
    Value hold = pauseOnChange(s);
    s.stage->renderScene("two");
    EXPECT_TRUE(s.stage->changeHeld());
    EXPECT_FALSE(old->removed());
    EXPECT_EQ(s.stage->getCurrentScene(), old);
    EXPECT_EQ(seen, (Strings{"change com.kovira.scene.two"}));
    // Removing the listener does not release the change, which now waits for the resume alone.
    s.dispatcher().unsubscribe(s.t.rt().constant("STAGE"), hold);

    s.t.platform->run(30);  // time alone does not move it
    EXPECT_FALSE(old->removed());
    s.stage->resumeChange();
    EXPECT_TRUE(old->removed());
    EXPECT_FALSE(s.stage->changeHeld());
    // Resuming goes on from the held point, so the change is not announced a second time.
    EXPECT_EQ(seen, (Strings{"change com.kovira.scene.two", "render", "ready com.kovira.scene.two"}));
    s.stage->resumeChange();  // nothing held: nothing happens
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Stage, ASecondChangeWhileHeldReplacesTheHeldOne) {
    Scenes s;
    s.stage->renderScene("one");
    auto& seen = s.recordStage();
    Value hold = pauseOnChange(s);
    s.stage->renderScene("two");
    s.dispatcher().unsubscribe(s.t.rt().constant("STAGE"), hold);
    s.stage->renderScene("three");  // held by the same mark, in place of "two"
    EXPECT_TRUE(s.stage->changeHeld());
    s.stage->resumeChange();
    EXPECT_EQ(seen, (Strings{"change com.kovira.scene.two", "change com.kovira.scene.three", "render",
                             "ready com.kovira.scene.three"}));
    // A held change stops before its module loads, so the factory of "two" never ran. Indexing the
    // map gives 0 for a path it has not seen.
    EXPECT_EQ(s.log.loads["com.kovira.scene.two"], 0);
    EXPECT_EQ(s.stage->state().currentScenePath, "com.kovira.scene.three");
}

// The pause mark and the held change are separate: resuming with no held change does not use up
// the mark, so the next change still stops.
TEST(Stage, APauseOutsideAChangeHoldsTheNextOne) {
    Scenes s;
    s.stage->pauseChange();
    s.stage->resumeChange();  // nothing held yet: the mark stays
    s.stage->renderScene("one");
    EXPECT_TRUE(s.stage->changeHeld());
    EXPECT_FALSE(s.stage->getCurrentScene());
    s.stage->resumeChange();
    EXPECT_TRUE(s.stage->getCurrentScene());
    s.stage->renderScene("two");  // the mark was cleared by the change that went on
    EXPECT_FALSE(s.stage->changeHeld());
}

TEST(Stage, AnOverlaySurvivesASceneChangeUntilItsOwnerRemovesIt) {
    Scenes s;
    s.stage->renderScene("one");
    auto overlay =
        s.stage->render(Value(Table::record({{"panel", Table::record({{"width", 100}, {"height", 50}})}})));
    s.stage->renderScene("two");
    EXPECT_FALSE(overlay.root->removed());
    EXPECT_EQ(overlay.root->parent(), s.screen());
    auto live = s.stage->liveRootGroups();
    EXPECT_NE(std::find(live.begin(), live.end(), overlay.root), live.end());
    EXPECT_EQ(live.size(), 2u);  // the overlay and the current scene

    s.display->remove({Value(overlay.root)});
    // The list is a copy taken at the time of the call, so it is fetched again after the removal.
    live = s.stage->liveRootGroups();
    EXPECT_EQ(live, (std::vector<std::shared_ptr<plugin::stage::RootGroup>>{s.stage->getCurrentScene()}));
}

TEST(Stage, AMissingSceneOrViewStopsTheChangeWithTheLoadersError) {
    Scenes s;
    s.stage->renderScene("one");
    auto old = s.stage->getCurrentScene();
    // Counted while "one" is on the screen. Its removal accounts for the one child fewer expected
    // at the end.
    const auto children = s.screen()->numChildren();
    EXPECT_THROW(
        {
            try {
                s.stage->renderScene("nosuchscene");
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "module 'com.kovira.scene.nosuchscene' not found");
                // Thrown again so that the outer check still sees the exception type after the
                // text was compared.
                throw;
            }
        },
        std::runtime_error);
    // The old scene is removed before the new module is looked up, so a failed load leaves no
    // current scene instead of bringing the old one back.
    EXPECT_TRUE(old->removed());
    EXPECT_FALSE(s.stage->getCurrentScene());
    EXPECT_THROW(s.stage->renderScene("broken"), std::runtime_error);
    // The half-built root group of the broken scene does not stay on the screen.
    EXPECT_EQ(s.screen()->numChildren(), children - 1);
    EXPECT_TRUE(s.stage->liveRootGroups().empty());
    s.stage->renderScene("two");  // the stage goes on
    EXPECT_TRUE(s.stage->getCurrentScene());
}

TEST(Stage, PublishesItsOperationsAndUnrequire) {
    Scenes s;
    const Value stage = s.t.rt().lookup("Stage");
    stage.get("renderScene").call({Value("one")});
    EXPECT_EQ(stage.get("getCurrentScene").call(), Value(s.stage->getCurrentScene()));
    stage.get("pauseChange").call();
    // The stage passed as first argument must be skipped, or it would be taken for the scene name.
    stage.get("renderScene").call({stage, Value("two")});  // called with the stage first, too
    EXPECT_TRUE(s.stage->changeHeld());
    stage.get("resumeChange").call();
    EXPECT_EQ(s.stage->state().currentScenePath, "com.kovira.scene.two");
    EXPECT_TRUE(s.t.rt().lookup("STAGE").table());

    s.t.rt().require("com.kovira.scene.three");
    ASSERT_TRUE(s.t.rt().isLoaded("com.kovira.scene.three"));
    // Unloading makes the next require run the factory again, hence the count of 2 below.
    EXPECT_EQ(s.t.rt().u()->get("unrequire").call({Value("com.kovira.scene.three")}), Value(true));
    EXPECT_FALSE(s.t.rt().isLoaded("com.kovira.scene.three"));
    s.t.rt().require("com.kovira.scene.three");
    EXPECT_EQ(s.log.loads["com.kovira.scene.three"], 2);
}

TEST(Stage, TheMetricsAreTurnedToTheDefaultOrientation) {
    struct Case {
        Value orientation;
        double width, height;
    };
    // The device is 320 wide and 480 high when upright, so landscape swaps the two and puts
    // centerX at 240. With a nil orientation the upright measures stay and the stage is not
    // managed.
    for (const auto& c : std::vector<Case>{
             {Value("landscape"), 480, 320}, {Value("portrait"), 320, 480}, {Value(), 320, 480}}) {
        StageRuntime s(Table::record({{"defaultOrientation", c.orientation}}));
        const auto& u = s.t.rt().u();
        EXPECT_EQ(u->get("screenWidth"), Value(c.width)) << c.orientation;
        EXPECT_EQ(u->get("screenHeight"), Value(c.height)) << c.orientation;
        EXPECT_EQ(u->get("centerX"), Value(c.width / 2)) << c.orientation;
        EXPECT_EQ(u->get("screenRight"), Value(c.width)) << c.orientation;
        EXPECT_EQ(s.display->get("screenBottom"), Value(c.height)) << c.orientation;
        EXPECT_EQ(s.stage->state().managed, !c.orientation.isNil());
    }
}

TEST(Stage, FollowingTheDeviceLaysOutAgainAndAnnouncesTheOrientation) {
    StageRuntime s(Table::record({{"defaultOrientation", "landscape"}, {"autoOrient", true}}));
    // The place is a fraction of the screen plus a fixed offset: x is 480 * 0.25 + 10 = 130 and y
    // is 320 * 0.5 = 160. Upright, the same fractions give 90 and 240.
    auto placed = s.stage->render(Value(Table::record(
        {{"dot",
          Table::record({{"radius", 4}, {"_orient", true}, {"_x", 0.25}, {"_y", 0.5}, {"_X", 10}})}})));
    auto dot = placed.collection->get("dot");
    EXPECT_EQ(dot.get("x"), Value(480 * 0.25 + 10));
    EXPECT_EQ(dot.get("y"), Value(160));

    std::vector<std::pair<Value, Value>> heard;
    s.dispatcher().listen(s.t.rt().constant("STAGE"), [&](const TableRef& e) {
        // Other phases arrive on the same event, so only turns are collected here.
        if (e->get("phase") == Value("orientation"))
            heard.emplace_back(e->get("value"), e->get("isDefaultOrientation"));
    });
    s.t.platform->setDeviceOrientation(platform::DeviceOrientation::FaceUp);  // no kind: ignored
    EXPECT_TRUE(heard.empty());
    s.t.platform->setDeviceOrientation(platform::DeviceOrientation::Portrait);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(Value("portrait"), Value(false)));
    EXPECT_FALSE(s.stage->state().isDefaultOrientation);
    // Axes exchanged: x from the top by the height, y from the left by the width.
    EXPECT_EQ(dot.get("x"), Value(320 * 0.25 + 10));
    EXPECT_EQ(dot.get("y"), Value(240));
    // The event names the kind of orientation, not the side, so a left turn is heard as
    // "landscape" and matches the default again.
    s.t.platform->setDeviceOrientation(platform::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(heard.back(), std::make_pair(Value("landscape"), Value(true)));
    EXPECT_EQ(dot.get("x"), Value(480 * 0.25 + 10));

    StageRuntime still;  // without autoOrient the device is not followed
    still.t.platform->setDeviceOrientation(platform::DeviceOrientation::Portrait);
    EXPECT_TRUE(still.stage->state().isDefaultOrientation);
}
