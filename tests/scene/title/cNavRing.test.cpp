// The navigation ring on the title screen of a started game: its placement, the turns
// by swipes and drags, the tap/swipe boundary, and the actions of its four items.

#include "scene/title/cNavRing.hpp"

#include <gtest/gtest.h>

#include "controller/LightPanel.hpp"
#include "display/Colors.hpp"
#include "platform/Services.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "scene/title/TitleFixture.hpp"
#include "scene/title/vNavRing.hpp"
#include "util/Loop.hpp"

namespace kovira::test {
namespace {

using scene::title::cNavRing;
using scene::title::NavRingView;

/// The label's fill as three fractions, rounded to hundredths (the fill is kept in floats).
std::vector<double> labelColor(TitleGame& g) {
    const Value c = display::getFillColor(*g.ring()->buttonLabel());
    return {std::round(c.at(1).asNumber() * 100) / 100, std::round(c.at(2).asNumber() * 100) / 100,
            std::round(c.at(3).asNumber() * 100) / 100};
}
std::vector<double> colorEntry(TitleGame& g, int entry) {
    const Value rgb = g.rt().lookup("COLORS").at(static_cast<std::size_t>(entry)).get("rgb");
    return {std::round(rgb.at(1).asNumber() * 100) / 100, std::round(rgb.at(2).asNumber() * 100) / 100,
            std::round(rgb.at(3).asNumber() * 100) / 100};
}
double turn(TitleGame& g) { return g.ring()->panelGroup()->rotation; }

TEST(NavRing, EightPanelsOnACircleBelowTheScreenWithTheLabelAboveTheTopOne) {
    TitleGame g;
    g.toTitle();
    auto ring = g.ring();
    ASSERT_TRUE(ring);
    const double r = NavRingView::radiusFor(320);  // 414 on the 480 × 320 screen
    EXPECT_DOUBLE_EQ(r, 414);
    const int colour[8] = {4, 3, 2, 1, 4, 3, 2, 1};
    for (std::size_t i = 1; i <= 8; ++i) {
        auto panel = ring->panel(i);
        ASSERT_TRUE(panel) << i;
        const double a = -45.0 * static_cast<double>(i - 1) * 3.14159265358979 / 180;
        // Read back from the panels' bodies, which keep single precision.
        EXPECT_NEAR(panel->x, r * std::sin(a), 1e-3) << i;
        EXPECT_NEAR(panel->y, r * std::cos(a), 1e-3) << i;
        EXPECT_NEAR(panel->rotation, 180 + 45.0 * static_cast<double>(i - 1), 1e-3) << i;
        EXPECT_EQ(panel->colorNum(), colour[i - 1]) << i;
    }
    // The ring's centre is far below the screen; only the label and the top arc show.
    EXPECT_DOUBLE_EQ(ring->x, 240);
    EXPECT_DOUBLE_EQ(ring->y, 640);
    const auto label = ring->buttonLabel()->contentBounds();
    const auto top = ring->panel(5)->contentBounds();
    EXPECT_NEAR((label.xMin + label.xMax) / 2, 240, 1e-6);
    EXPECT_LT(label.yMax, top.yMin);
    EXPECT_GT(label.yMin, 100);
    EXPECT_LT(top.yMax, 320);
    EXPECT_GT(ring->panel(1)->contentBounds().yMin, 320);
    EXPECT_EQ(g.label(), "PLAY");
    EXPECT_NEAR(labelColor(g)[1], 0.87, 1e-6);  // the view's own colour until the first turn
}

TEST(NavRing, SwipesRightGoThroughTheItemsAndTheWrapTurnsOnBy45Degrees) {
    TitleGame g;
    g.toTitle();
    struct Step {
        double dx;
        const char* label;
        int colour;
        double rest;
    };
    const std::vector<Step> right = {
        {60, "MORE", 1, 45}, {60, "LANGUAGE", 2, 90}, {60, "SCORES", 3, 135}, {60, "PLAY", 4, 0}};
    const double labelBottom = g.ring()->buttonLabel()->contentBounds().yMax;
    const double arcTop = g.ring()->panel(5)->contentBounds().yMin;
    for (const auto& s : right) {
        SCOPED_TRACE(s.label);
        g.touch(platform::TouchPhase::Began, 200, 160);
        g.platform->run(1);
        g.touch(platform::TouchPhase::Moved, 200 + s.dx, 160);
        g.touch(platform::TouchPhase::Ended, 200 + s.dx, 160);
        // Every frame of the turn moves the ring on (clockwise), never back.
        double last = turn(g);
        for (int f = 0; f < 14; ++f) {
            g.platform->run(1);
            EXPECT_GE(turn(g), last - 1e-9);
            last = turn(g);
            // The label stays put while the ring turns under it.
            EXPECT_NEAR(g.ring()->buttonLabel()->contentBounds().yMax, labelBottom, 1e-6);
        }
        // The top of the arc is where it was at PLAY: the ring turns on its centre.
        const int top[4] = {4, 3, 2, 5};
        EXPECT_NEAR(g.ring()->panel(static_cast<std::size_t>(top[&s - &right[0]]))->contentBounds().yMin,
                    arcTop, 0.01);
        EXPECT_DOUBLE_EQ(turn(g), s.rest);
        EXPECT_EQ(g.label(), s.label);
        EXPECT_EQ(labelColor(g), colorEntry(g, s.colour));
        EXPECT_EQ(g.ringController()->item(), &s - &right[0] == 3 ? 1 : static_cast<int>(&s - &right[0]) + 2);
    }
}

TEST(NavRing, ASwipeLeftFromPlayTurnsBackBy45DegreesToScores) {
    TitleGame g;
    g.toTitle();
    g.touch(platform::TouchPhase::Began, 300, 160);
    g.platform->run(1);
    g.touch(platform::TouchPhase::Moved, 240, 160);
    EXPECT_DOUBLE_EQ(turn(g), -6);
    g.touch(platform::TouchPhase::Ended, 240, 160);
    // Wrapped to 174° (−6° + 180°), then back to 135°.
    double last = turn(g);
    EXPECT_DOUBLE_EQ(last, 174);
    for (int f = 0; f < 14; ++f) {
        g.platform->run(1);
        EXPECT_LE(turn(g), last + 1e-9);
        last = turn(g);
    }
    EXPECT_DOUBLE_EQ(turn(g), 135);
    EXPECT_EQ(g.label(), "SCORES");
    EXPECT_EQ(labelColor(g), colorEntry(g, 3));
}

TEST(NavRing, NineUnitsIsATapAndTenASwipe) {
    struct Case {
        double dx;
        bool tap;
    };
    for (const auto& c : std::vector<Case>{{9, true}, {-9, true}, {10, false}, {-10, false}, {0, true}}) {
        SCOPED_TRACE(c.dx);
        TitleGame g;
        g.toTitle();
        g.swipe(c.dx);
        EXPECT_EQ(g.count("navRing nil play"), c.tap ? 1 : 0);
        EXPECT_EQ(g.ringController()->item(), c.tap ? 1 : (c.dx > 0 ? 2 : 4));
    }
}

TEST(NavRing, ADragTurnsTheRingWhileTheFingerMovesAndTheReleaseTurnsOn) {
    TitleGame g;
    g.toTitle();
    g.touch(platform::TouchPhase::Began, 100, 160);
    g.platform->run(1);
    g.touch(platform::TouchPhase::Moved, 150, 170);
    EXPECT_DOUBLE_EQ(turn(g), 5);
    g.platform->run(1);
    g.touch(platform::TouchPhase::Moved, 200, 150);
    EXPECT_DOUBLE_EQ(turn(g), 10);
    EXPECT_TRUE(g.stage()->getCurrentScene()->get("isFocus").truthy());
    g.touch(platform::TouchPhase::Ended, 200, 150);
    EXPECT_FALSE(g.stage()->getCurrentScene()->get("isFocus").truthy());
    g.platform->run(15);
    EXPECT_DOUBLE_EQ(turn(g), 45);
    EXPECT_EQ(g.label(), "MORE");
}

TEST(NavRing, TouchesWhileTheRingTurnsAreIgnored) {
    TitleGame g;
    g.toTitle();
    g.swipe(60, 200, 160, 2);  // two frames into the 200 ms turn
    ASSERT_TRUE(g.ringController()->turning());
    g.swipe(60, 200, 160, 2);
    g.swipe(0, 200, 160, 15);  // a tap, too
    EXPECT_EQ(g.ringController()->item(), 2);
    EXPECT_EQ(g.count("navRing nil play"), 0);
    EXPECT_DOUBLE_EQ(turn(g), 45);
    g.swipe(60);  // the turn is over: the ring takes touches again
    EXPECT_EQ(g.ringController()->item(), 3);
}

TEST(NavRing, PlayShattersTheTopPanelHidesTheLabelAndTheTitleTurnsToTheLevelRing) {
    TitleGame g;
    g.toTitle();
    Value target;
    g.dispatcher().listen(Value("navRing"), [&](const TableRef& e) {
        if (e->get("value") == Value("play")) target = e->get("target");
    });
    g.tap();
    EXPECT_EQ(g.count("navRing nil play"), 1);
    EXPECT_EQ(target.object<NavRingView>(), g.ring());
    EXPECT_FALSE(g.ring()->panel(5)->alive());
    EXPECT_FALSE(g.ring()->buttonLabel()->isVisible);
    EXPECT_FALSE(scene::title::hearsOwnTouch(*g.stage()->getCurrentScene()));
    const auto calls = g.callsOf("audio", "playSFX");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args->get("file"), Value("sfx/Throb067.mp3"));

    // 700 ms after the tap the ring has sunk and gone; the level ring is in by 1.3 s.
    const double ringY = g.ring()->y;
    const double levelRingY = g.collection()->get("levelRing").get("y").asNumber();
    g.platform->run(43);
    EXPECT_FALSE(g.ring()->isVisible);
    EXPECT_NEAR(g.ring()->y, ringY + 320, 1e-6);
    auto c = g.collection();
    EXPECT_TRUE(c->get("levelRing").get("isVisible").truthy());
    EXPECT_EQ(c->get("logo").get("alpha"), Value(0));
    EXPECT_EQ(c->get("soundtrackButton").get("alpha"), Value(0));
    g.platform->run(40);
    EXPECT_EQ(c->get("levelSelectText").get("alpha"), Value(1));
    EXPECT_EQ(c->get("levelRing").get("alpha"), Value(1));
    EXPECT_NEAR(c->get("levelRing").get("y").asNumber(), levelRingY, 1e-6);
    // Swipes no longer reach the navigation ring: the level ring has them.
    g.swipe(60);
    EXPECT_EQ(g.ringController()->item(), 1);
    EXPECT_DOUBLE_EQ(turn(g), 0);
}

TEST(NavRing, MoreShowsTheLoadingOverlayWhichATapCloses) {
    TitleGame g;
    g.toTitle();
    g.swipe(60);
    ASSERT_EQ(g.label(), "MORE");
    g.tap();
    std::weak_ptr<platform::DisplayObject> weakOverlay = g.ringController()->overlay();
    auto overlay = weakOverlay.lock();
    ASSERT_TRUE(overlay);
    auto* group = dynamic_cast<platform::Group*>(overlay.get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->child(2)->get("text"), Value("LOADING"));
    EXPECT_EQ(overlay->get("z"), Value(4));
    const auto box = overlay->contentBounds();
    EXPECT_NEAR((box.xMin + box.xMax) / 2, 240, 1e-6);
    EXPECT_NEAR((box.yMin + box.yMax) / 2, 160, 1e-6);
    g.swipe(60);  // the overlay takes the touch: it closes, the ring stays
    EXPECT_EQ(g.label(), "MORE");
    EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb009.mp3"));
    g.platform->run(32);
    EXPECT_FALSE(g.ringController()->overlay());
    EXPECT_TRUE(overlay->removed());
    overlay.reset();
    EXPECT_FALSE(weakOverlay.lock()) << "the closed overlay is freed";
    g.swipe(60);
    EXPECT_EQ(g.label(), "LANGUAGE");
}

TEST(NavRing, EscapeClosesTheMoreAndScoresOverlaysAsATapDoes) {
    // The simulator starts no game service: SCORES shows the log-in text.
    TitleGame g(*platform::findDeviceProfile("simulator"));
    g.toTitle();
    g.platform->deliverKey("escape");  // nothing open: nothing happens
    EXPECT_EQ(g.label(), "PLAY");
    for (int swipes : {1, -2}) {  // MORE, then back past PLAY to SCORES
        for (int i = 0; i < std::abs(swipes); ++i) g.swipe(swipes > 0 ? 60 : -60);
        g.tap();
        ASSERT_TRUE(g.ringController()->overlay()) << g.label();
        g.platform->run(40);
        g.platform->deliverKey("escape");
        EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb009.mp3"));
        g.platform->run(32);
        EXPECT_FALSE(g.ringController()->overlay()) << g.label();
    }
    g.swipe(-60);  // touches are the ring's again
    EXPECT_EQ(g.label(), "LANGUAGE");
}

TEST(NavRing, ScoresWithoutTheGameServiceAsksToLogInAndATapCloses) {
    // The simulator starts no game service, so nobody is signed in.
    TitleGame g(*platform::findDeviceProfile("simulator"));
    g.toTitle();
    ASSERT_FALSE(g.rt().lookup("Leaderboard").object<plugin::Leaderboard>()->isInitialized().truthy());
    g.swipe(-60);
    ASSERT_EQ(g.label(), "SCORES");
    g.tap();
    {
        auto group = std::dynamic_pointer_cast<platform::Group>(g.ringController()->overlay());
        ASSERT_TRUE(group);
        ASSERT_EQ(group->numChildren(), 2u);
        EXPECT_EQ(group->child(2)->get("text"), Value("Please Log Into Game Center"));
    }
    EXPECT_TRUE(g.callsOf("gameService", "open").empty());
    g.platform->run(40);
    g.tap();
    g.platform->run(32);
    EXPECT_FALSE(g.ringController()->overlay());
    g.swipe(-60);
    EXPECT_EQ(g.label(), "LANGUAGE");
}

TEST(NavRing, ScoresOnTheDesktopOpensItsOwnLeaderboardViewAndATapThereClosesBoth) {
    TitleGame g;  // the desktop's own game service signs the player in at once
    g.toTitle();
    g.swipe(-60);
    g.tap();
    ASSERT_EQ(g.callsOf("gameService", "open").size(), 1u);
    EXPECT_EQ(g.callsOf("gameService", "open")[0].args->get("kind"), Value("leaderboards"));
    ASSERT_TRUE(g.ringController()->overlay());
    g.platform->run(40);
    g.swipe(60);  // the view takes the touch: it closes, and with it the overlay
    EXPECT_EQ(g.callsOf("gameService", "close").size(), 1u);
    EXPECT_EQ(g.label(), "SCORES");
    g.platform->run(32);
    EXPECT_FALSE(g.ringController()->overlay());
    g.swipe(60);
    EXPECT_EQ(g.label(), "PLAY");
}

TEST(NavRing, LeavingTheTitleKillsItsLoopAndDropsTheSubscriptions) {
    TitleGame g;
    g.toTitle();
    auto loop = g.rt().module<util::Loop>("Loop");
    loop->add([] {}, std::string("title"));
    const std::size_t before = g.dispatcher().listenerCount("navRing");
    EXPECT_EQ(before, 1u);
    g.stage()->renderScene("bestExperience");
    g.platform->run(1);
    EXPECT_FALSE(loop->exists("title"));
    EXPECT_EQ(g.dispatcher().listenerCount("navRing"), 0u);
}

}  // namespace
}  // namespace kovira::test

namespace kovira::test {
namespace {

/// A game on a phone profile whose game service signs the player in at once.
struct SignedInGame : TitleGame {
    explicit SignedInGame(const char* device) : TitleGame(*platform::findDeviceProfile(device)) {
        platform->services().setGameNetworkResponder([](const platform::ServiceCall& call) -> TableRef {
            if (call.operation != "init") return nullptr;
            return Table::record({{"data", Table::record({{"playerID", "G:1"}})}, {"isConnected", true}});
        });
        toTitle();
        swipe(-60);
        EXPECT_EQ(label(), "SCORES");
    }
    std::vector<std::string> shown() {
        std::vector<std::string> kinds;
        for (const auto& c : platform->services().calls("gameNetwork", "show"))
            kinds.push_back(c.arguments->get("kind").toString());
        return kinds;
    }
};

TEST(NavRing, ScoresSignedInShowsTheLeaderboardsAndClosesWhenThePlayerComesBack) {
    SignedInGame g("iphone");
    ASSERT_EQ(g.rt().lookup("Leaderboard").object<plugin::Leaderboard>()->isInitialized(), Value(true));
    g.tap();
    ASSERT_EQ(g.shown(), std::vector<std::string>{"leaderboards"});
    auto* group = dynamic_cast<platform::Group*>(g.ringController()->overlay().get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->numChildren(), 1u) << "no log-in text";
    // The service's view hands its listener an event when the player leaves it.
    const Value listener =
        g.platform->services().calls("gameNetwork", "show").back().arguments->get("listener");
    ASSERT_TRUE(listener.isFunction());
    listener.call({Value(Table::record({{"type", "dismissed"}}))});
    g.platform->run(32);
    EXPECT_FALSE(g.ringController()->overlay());
    g.swipe(60);
    EXPECT_EQ(g.label(), "PLAY");
}

TEST(NavRing, ScoresSignedInOnAndroidOffersLeaderboardsAndAchievements) {
    SignedInGame g("android");
    g.tap();
    EXPECT_TRUE(g.shown().empty());
    auto lead = g.ringController()->leaderboardsText(), ach = g.ringController()->achievementsText();
    ASSERT_TRUE(lead && ach);
    EXPECT_EQ(lead->get("text"), Value("Leaderboards"));
    EXPECT_EQ(ach->get("text"), Value("Achievements"));
    const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
    EXPECT_DOUBLE_EQ(lead->x, cy);
    EXPECT_DOUBLE_EQ(lead->y, cx - 40);
    EXPECT_DOUBLE_EQ(ach->x, cy);
    EXPECT_DOUBLE_EQ(ach->y, cx);
    // One above the other, whatever the screen.
    EXPECT_LE(lead->contentBounds().yMax, ach->contentBounds().yMin + 1e-6);
    const auto b = ach->contentBounds();
    g.tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    EXPECT_EQ(g.shown(), std::vector<std::string>{"achievements"});
    EXPECT_FALSE(g.ringController()->leaderboardsText());
    EXPECT_TRUE(ach->removed());
    g.platform->run(32);
    EXPECT_FALSE(g.ringController()->overlay());
    g.swipe(60);
    EXPECT_EQ(g.label(), "PLAY");
}

}  // namespace
}  // namespace kovira::test

namespace kovira::test {
namespace {

TEST(NavRing, TheOtherOrientationMovesShrinksTheRingAndEnlargesTheLabel) {
    TitleGame g;
    g.toTitle();
    auto ring = g.ring();
    const double d =
        ring->contentWidth() * 0.22;  // measured on the ring as built (screenRight = screenWidth)
    EXPECT_NEAR(g.ringController()->otherOffset(), d, 1e-3);  // the panels sit where their bodies put them
    auto orientation = [&](bool isDefault) {
        auto e = events::phase(g.rt(), "STAGE", "orientation");
        e->set("isDefaultOrientation", isDefault);
        g.dispatcher().send(e);
    };
    orientation(false);
    EXPECT_DOUBLE_EQ(ring->x, 160);
    EXPECT_NEAR(ring->y, 480 + d, 1e-3);
    EXPECT_DOUBLE_EQ(ring->xScale, 0.8);
    EXPECT_DOUBLE_EQ(ring->yScale, 0.8);
    EXPECT_EQ(ring->buttonLabel()->get("size"), Value(50));
    orientation(true);
    EXPECT_DOUBLE_EQ(ring->x, 240);
    EXPECT_DOUBLE_EQ(ring->y, 640);
    EXPECT_DOUBLE_EQ(ring->xScale, 1);
    EXPECT_EQ(ring->buttonLabel()->get("size"), Value(32));
}

}  // namespace
}  // namespace kovira::test

namespace kovira::test {
namespace {

// Built and dropped without the stage's root group (whose own bookkeeping is not under
// test here): once the scene is left and the group removed, nothing of the ring, its
// controller, the soundtrack button or the language menu lives on.
TEST(NavRing, NothingOfTheRingTheButtonOrTheMenuOutlivesItsScene) {
    TitleGame g;
    g.toTitle();
    auto& rt = g.rt();
    auto stageEvent = [&](const char* phase) {
        g.dispatcher().send(
            Table::record({{"name", "stageEvent"}, {"phase", phase}, {"isDefaultOrientation", true}}));
    };
    std::weak_ptr<Object> ring, ringController, button, menu, menuController, panel;
    {
        auto root = rt.module<display::Display>("Display")->newGroup();
        auto built = [&](const char* view, const char* controller) {
            auto v =
                rt.require(std::string("com.kovira.scene.title.") + view).call({}).object<platform::Group>();
            root->insert(v);
            if (controller)
                v->set(
                    "_controllerReference",
                    Table::list(
                        {rt.require(std::string("com.kovira.scene.title.") + controller).call({Value(v)})}));
            return v;
        };
        auto r = built("vNavRing", "cNavRing");
        auto b = built("vSoundTrackButton", nullptr);
        auto m = built("vLanguages", "cLanguages");
        ring = r;
        ringController = r->get("_controllerReference").at(1).object<Object>();
        panel = std::static_pointer_cast<NavRingView>(r)->panel(5);
        button = b;
        menu = m;
        menuController = m->get("_controllerReference").at(1).object<Object>();
        stageEvent("ready");
        g.platform->run(40);
        std::static_pointer_cast<NavRingView>(r)->panel(5)->damage({});
        g.platform->run(2);
        stageEvent("change");
        root->removeSelf();
    }
    g.platform->run(5);
    EXPECT_TRUE(ring.expired());
    EXPECT_TRUE(ringController.expired());
    EXPECT_TRUE(panel.expired());
    EXPECT_TRUE(button.expired());
    EXPECT_TRUE(menu.expired());
    EXPECT_TRUE(menuController.expired());
}

}  // namespace
}  // namespace kovira::test
