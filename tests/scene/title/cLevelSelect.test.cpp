// The "LEVEL SELECT" title: built hidden, placed by the stage, fitted to the screen on
// STAGE events and after a change of language.

#include "scene/title/cLevelSelect.hpp"

#include <gtest/gtest.h>

#include "scene/title/LevelRingFixture.hpp"

namespace kovira::test {
namespace {

TEST(LevelSelectScale, FollowsTheWidthAndTheOrientation) {
    struct Case {
        bool isDefault;
        double startScale, width;
        double scale;
    };
    // screenWidth 480, screenHeight 320.
    const Case cases[] = {
        {true, 1, 400, 480 * 0.7 / 400},  // wider than half the screen: 70 % of it
        {true, 1, 240, 1},                // exactly half: its start scale
        {true, 1, 241, 480 * 0.7 / 241},
        {true, 0.5, 400, 0.5},  // a start scale small enough is kept
        {false, 1, 400, 320 * 0.8 / 400},
        {false, 1, 100, 320 * 0.8 / 100},
    };
    for (const auto& c : cases) {
        const auto scale = scene::title::levelSelectScale(c.isDefault, c.startScale, c.width, 480, 320);
        ASSERT_TRUE(scale.has_value()) << c.width;
        EXPECT_DOUBLE_EQ(*scale, c.scale) << c.width;
    }
    EXPECT_FALSE(scene::title::levelSelectScale(true, 1, 0, 480, 320).has_value());
}

struct Title : LevelRingScene {
    platform::GroupRef group() { return collection()->get("levelSelectText").object<platform::Group>(); }
    platform::DisplayObjectRef text() { return group()->get("text").object<platform::DisplayObject>(); }
    double expectedScale(bool isDefault = true) {
        const double scale =
            *scene::title::levelSelectScale(isDefault, group()->get("startScale").asNumber(),
                                            group()->width(), metric("screenWidth"), metric("screenHeight"));
        return std::min(
            scale, *scene::title::levelSelectHeightCap(group()->height(), metric("screenHeight") * 0.32));
    }
};

TEST(LevelSelect, IsHiddenFittedAndPlacedAboveTheRing) {
    Title s;
    s.enter();
    auto group = s.group();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->alpha, 0);
    EXPECT_EQ(s.text()->get("text"), Value("LEVEL SELECT"));
    EXPECT_EQ(s.text()->get("size"), Value(50));
    EXPECT_EQ(s.text()->fill, greyOf(0.9));
    EXPECT_DOUBLE_EQ(s.text()->get("maxWidth").asNumber(), s.metric("screenWidth") * 0.6);
    EXPECT_DOUBLE_EQ(group->xScale, s.expectedScale());
    EXPECT_DOUBLE_EQ(group->yScale, group->xScale);
    // Centred, its bottom edge 32 % of the screen height below the top.
    const auto box = group->contentBounds();
    EXPECT_NEAR((box.xMin + box.xMax) / 2, s.metric("centerX"), 1e-6);
    EXPECT_NEAR(box.yMax, s.metric("screenTop") + s.metric("screenHeight") * 0.32, 1e-6);
    // Holds on both paths: a fitted title takes exactly 70 % of the width, one at its start scale
    // at most half.
    EXPECT_LE(box.width(), s.metric("screenWidth") * 0.7 + 1e-6);
}

TEST(LevelSelect, IsFittedAgainAfterTheLanguageChanges) {
    Title s;
    s.enter();
    const double english = s.group()->width();
    struct Case {
        const char* code;
        const char* text;
    };
    for (const Case c : {Case{"zh", "选择关卡"}, Case{"ru", "ВЫБОР УРОВНЯ"}, Case{"ja", "ステージ選択"},
                         Case{"sv", "VÄLJ NIVÅ"}}) {
        SCOPED_TRACE(c.code);
        s.rt().lookup("Localizer").object<plugin::Localizer>()->translate(Value(c.code));
        EXPECT_EQ(s.text()->get("text"), Value(c.text));
        EXPECT_DOUBLE_EQ(s.group()->xScale, s.expectedScale());
        EXPECT_DOUBLE_EQ(s.group()->yScale, s.group()->xScale);
        // However short the title, its box and the ring of an Å over it stay on the screen.
        const auto box = s.group()->contentBounds();
        EXPECT_GE(box.yMin - 0.1 * box.height(), s.metric("screenTop")) << box.yMin;
    }
    // The short Chinese text is narrower than the English one: it keeps its start scale.
    s.rt().lookup("Localizer").object<plugin::Localizer>()->translate(Value("zh"));
    EXPECT_LT(s.group()->width(), english);
    EXPECT_DOUBLE_EQ(s.group()->xScale, 1);
}

TEST(LevelSelect, ALanguageChangeKeepsTheOrientationOfTheLastStageEvent) {
    Title s;
    s.enter();
    auto event = s.rt().constant("STAGE").get("orientation").asTable();
    event->set("isDefaultOrientation", false);
    s.dispatcher().send(event);
    auto other = [&] { return s.expectedScale(false); };
    EXPECT_DOUBLE_EQ(s.group()->xScale, other());
    s.rt().lookup("Localizer").object<plugin::Localizer>()->translate(Value("ru"));
    EXPECT_DOUBLE_EQ(s.group()->xScale, other());
    EXPECT_DOUBLE_EQ(s.group()->yScale, other());
}

TEST(LevelSelect, LeavingTheSceneStopsTheFitting) {
    Title s;
    s.enter();
    auto group = s.group();
    // The shared pointers held here keep group and controller usable after the scene is left.
    auto controller = group->get("_controllerReference").table()->at(1).object<scene::title::cLevelSelect>();
    ASSERT_TRUE(controller && controller->subscribed());
    s.stage().renderScene("bestExperience");
    EXPECT_FALSE(controller->subscribed());
    // A marker no fit would leave here: with a start scale of 1, the default orientation stays
    // below 0.7 / 0.5 = 1.4. A subscription still alive would overwrite it during the translation.
    group->xScale = group->yScale = 3;
    s.rt().lookup("Localizer").object<plugin::Localizer>()->translate(Value("fr"));
    EXPECT_EQ(group->xScale, 3);
}

}  // namespace
}  // namespace kovira::test
