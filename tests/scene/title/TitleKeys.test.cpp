// The title screen played by keys: the navigation ring's turns and choice, the level
// ring's turns, start and way back to the navigation ring.

#include <gtest/gtest.h>

#include "controller/LightPanel.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/options/vOptions.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/TitleFixture.hpp"
#include "scene/title/cLevelRing.hpp"
#include "scene/title/cNavRing.hpp"
#include "scene/title/vLevelRing.hpp"
#include "scene/title/vNavRing.hpp"

namespace kovira::test {
namespace {

struct KeyTitle : TitleGame {
    void key(const char* name, int settle = 15) {
        platform->deliverKey(name);
        platform->run(settle);
    }
    std::shared_ptr<scene::title::LevelRingView> levelRing() {
        return collection()->get("levelRing").object<scene::title::LevelRingView>();
    }
    std::shared_ptr<scene::title::cLevelRing> levelController() {
        return levelRing()->get("_controllerReference").at(1).object<scene::title::cLevelRing>();
    }
    std::string trackName() { return levelRing()->get("buttonLabel").get("text").toString(); }
};

TEST(TitleKeys, LeftAndRightTurnTheNavigationRingAndEnterChoosesAsATapDoes) {
    KeyTitle g;
    g.runUntil("stageEvent ready nil com.kovira.scene.title");
    g.key("right", 30);  // during the ring's entry: nothing
    EXPECT_EQ(g.label(), "PLAY");
    g.toTitle();

    const std::pair<const char*, const char*> turns[] = {
        {"right", "MORE"}, {"right", "LANGUAGE"}, {"left", "MORE"}, {"left", "PLAY"}, {"left", "SCORES"}};
    for (const auto& [key, label] : turns) {
        g.key(key);
        EXPECT_EQ(g.label(), label) << key;
    }
    // A second press while the ring turns is ignored, as a touch then would be.
    g.platform->deliverKey("right");
    g.platform->deliverKey("right");
    g.platform->run(15);
    EXPECT_EQ(g.label(), "PLAY");
    EXPECT_DOUBLE_EQ(g.ring()->panelGroup()->rotation, 0);

    // Keys pass through whatever lies on top; the ring leaves them to an overlay shown
    // over the scene (here the calibration screen, which takes Space as its tap).
    scene::calibrate::openCalibration(g.rt());
    g.key("right", 40);
    g.key("space", 2);
    EXPECT_EQ(g.label(), "PLAY");
    EXPECT_EQ(g.count("navRing nil play"), 0);
    g.key("escape", 40);  // closes the calibration screen
    g.key("right");
    EXPECT_EQ(g.label(), "MORE");
    g.key("left");

    g.key("space", 2);
    EXPECT_EQ(g.count("navRing nil play"), 1);
    EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb067.mp3"));
    g.key("return", 2);  // the ring has gone: nothing more
    EXPECT_EQ(g.count("navRing nil play"), 1);
}

TEST(TitleKeys, TheLevelRingTurnsStartsAndGoesBackToTheNavigationRingWithPlaysAnimationReversed) {
    KeyTitle g;
    g.toTitle();
    const double navY = g.ring()->y;
    g.key("return", 80);  // PLAY; the level ring is in and takes touches
    ASSERT_TRUE(g.levelController()->takesTouches());
    EXPECT_EQ(g.trackName(), "DENSITY");
    g.key("left");
    EXPECT_EQ(g.trackName(), "FLUX");
    g.key("right");
    g.key("right");  // track 6, locked on a first start: Enter does nothing
    EXPECT_EQ(g.levelController()->track(), 6);
    g.key("return", 2);
    EXPECT_EQ(g.count("navRing nil levelSelect"), 0);
    g.key("left");

    for (const char* back : {"escape", "backspace"}) {
        SCOPED_TRACE(back);
        g.key(back, 1);
        EXPECT_EQ(g.count("navRing nil back"), back == std::string("escape") ? 1 : 2);
        EXPECT_FALSE(g.levelController()->takesTouches());
        g.key("left", 1);  // on the way back neither ring takes keys
        EXPECT_EQ(g.trackName(), "DENSITY");
        // The level ring sinks over 400 ms, then the navigation ring rises over 600 ms.
        g.platform->run(30);
        EXPECT_FALSE(g.levelRing()->isVisible);
        EXPECT_TRUE(g.ring()->isVisible);
        EXPECT_GT(g.ring()->y, navY);
        g.platform->run(40);
        EXPECT_DOUBLE_EQ(g.ring()->y, navY);
        EXPECT_DOUBLE_EQ(g.ring()->alpha, 1);
        EXPECT_DOUBLE_EQ(g.collection()->get("logo").get("alpha").asNumber(), 1);
        auto top = g.ring()->panel(5);
        EXPECT_TRUE(top->alive());
        EXPECT_TRUE(top->isVisible);
        EXPECT_TRUE(g.ring()->buttonLabel()->isVisible);
        EXPECT_EQ(g.label(), "PLAY");
        // Touches and keys are the navigation ring's again.
        g.swipe(60);
        EXPECT_EQ(g.label(), "MORE");
        g.key("left");
        EXPECT_EQ(g.label(), "PLAY");
        g.key("return", 80);
        ASSERT_TRUE(g.levelController()->takesTouches());
        EXPECT_TRUE(g.levelRing()->isVisible);
        EXPECT_DOUBLE_EQ(g.levelRing()->alpha, 1);
        EXPECT_EQ(g.trackName(), "DENSITY") << "the level ring stands where it was left";
    }

    g.key("return", 2);
    EXPECT_EQ(g.data().get("currentSong"), Value("density"));
    EXPECT_EQ(g.count("navRing nil levelSelect"), 1);
}

TEST(TitleKeys, AGamepadTurnsAndChoosesWithTheKeysPathsAndBackOpensTheOptions) {
    KeyTitle g;
    g.toTitle();
    auto button = [&](const char* name, int settle = 15) {
        g.platform->deliverPad({platform::PadInput::Kind::Button, name, 1});
        g.platform->run(settle);
    };
    button("dpright");
    EXPECT_EQ(g.label(), "MORE");
    button("leftshoulder");
    EXPECT_EQ(g.label(), "PLAY");
    button("back", 40);
    EXPECT_TRUE(scene::options::optionsOpen(g.rt()));
    button("dpright");  // the options are over the title: the ring stays
    EXPECT_EQ(g.label(), "PLAY");
    button("b", 60);  // closes them
    EXPECT_FALSE(scene::options::optionsOpen(g.rt()));
    button("a", 80);
    EXPECT_EQ(g.count("navRing nil play"), 1);
    ASSERT_TRUE(g.levelController()->takesTouches());
    button("b", 80);  // the level ring's way back
    EXPECT_EQ(g.count("navRing nil back"), 1);
    EXPECT_TRUE(g.ring()->isVisible);
}

}  // namespace
}  // namespace kovira::test
