// The language menu over the title screen of a started game, opened from the
// navigation ring's LANGUAGE item.

#include "scene/title/cLanguages.hpp"

#include <gtest/gtest.h>

#include "display/Colors.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "scene/title/TitleFixture.hpp"
#include "scene/title/vLanguages.hpp"
#include "scene/title/vSoundTrackButton.hpp"

namespace kovira::test {
namespace {

using scene::title::LanguagesView;

struct MenuGame : TitleGame {
    /// The title in `language`, the ring turned to LANGUAGE and the menu opened by a tap.
    explicit MenuGame(const std::string& language = "en") {
        toTitle();
        rt().lookup("Localizer").object<plugin::Localizer>()->translate(Value(language));
        swipe(60);
        swipe(60);
        EXPECT_EQ(ringController()->item(), scene::title::cNavRing::kLanguage);
        tap(240, 160, 1);
    }
    std::shared_ptr<LanguagesView> menu() {
        for (const auto& root : stage()->liveRootGroups())
            if (auto m = root->collection()->get("languages").object<LanguagesView>()) return m;
        return nullptr;
    }
    std::shared_ptr<scene::title::cLanguages> controller() {
        return menu()->get("_controllerReference").at(1).object<scene::title::cLanguages>();
    }
    /// Taps the middle of choice i.
    void choose(std::size_t i) {
        const auto b = menu()->choice(i)->contentBounds();
        tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    }
    bool blue(std::size_t i) {
        const Value c =
            display::getFillColor(*menu()->choice(i)->get("text").object<platform::DisplayObject>());
        return std::abs(c.at(1).asNumber()) < 0.01 && std::abs(c.at(2).asNumber() - 0.83) < 0.01;
    }
    std::string language() { return data().get("language").toString(); }
};

TEST(LanguageMenu, TwelveNamesInTwoColumnsWithTheCurrentOneInBlue) {
    MenuGame g("fr");
    auto menu = g.menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->choices()->length(), 12u);
    const auto languages = g.rt().lookup("LANGUAGES").table();
    for (std::size_t i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        auto choice = menu->choice(i);
        EXPECT_EQ(choice->get("langCode"), languages->at(i).get("code"));
        EXPECT_EQ(choice->get("text").get("text"), languages->at(i).get("name"));
        EXPECT_DOUBLE_EQ(choice->x, i <= 6 ? -72 : 72);
        EXPECT_DOUBLE_EQ(choice->y, 320 * 0.15 + 35.0 * static_cast<double>(i <= 6 ? i : i - 6));
        EXPECT_EQ(g.blue(i), i == 6) << "FRANÇAIS, the sixth, is the current one";
        // On the screen, side by side in two columns.
        const auto b = choice->contentBounds();
        EXPECT_NEAR((b.xMin + b.xMax) / 2, i <= 6 ? 168 : 312, 1e-6);
        EXPECT_GT(b.yMin, 0);
        EXPECT_LT(b.yMax, 320);
    }
    EXPECT_EQ(menu->title()->get("text"), Value("LANGUE"));
    const auto dimmer = menu->dimmer()->contentBounds();
    EXPECT_LE(dimmer.xMin, 0);
    EXPECT_GE(dimmer.xMax, 480);
    EXPECT_LE(dimmer.yMin, 0);
    EXPECT_GE(dimmer.yMax, 320);
}

TEST(LanguageMenu, TouchesDuringTheOpeningFadeNeitherChooseNorClose) {
    MenuGame g;
    ASSERT_FALSE(g.controller()->listening());
    g.choose(7);
    g.tap(20, 300);
    EXPECT_EQ(g.language(), "en");
    EXPECT_TRUE(g.menu());
    g.platform->run(30);
    EXPECT_TRUE(g.controller()->listening());
}

TEST(LanguageMenu, ItalianoSwitchesEveryTextAtOnceAndLogsTheChange) {
    MenuGame g("fr");
    g.platform->run(32);
    const std::size_t soundsBefore = g.callsOf("audio", "playSFX").size();
    g.choose(7);
    EXPECT_EQ(g.language(), "it");
    EXPECT_TRUE(g.blue(7));
    EXPECT_FALSE(g.blue(6));
    // Every text on the screen at once: the ring's label, the soundtrack button, the title.
    EXPECT_EQ(g.label(), "LINGUA");
    auto button = g.collection()->get("soundtrackButton").object<scene::title::SoundTrackButton>();
    EXPECT_EQ(button->text()->get("text"), Value("SCARICA LA COLONNA SONORA"));
    EXPECT_LE(button->text()->contentWidth(), button->frame()->contentWidth() * 0.8 + 1e-6);
    EXPECT_EQ(g.menu()->title()->get("text"), Value("LINGUA"));
    // The trace's platform lines: the button sound and the analytics event.
    const auto sounds = g.callsOf("audio", "playSFX");
    ASSERT_EQ(sounds.size(), soundsBefore + 1);
    EXPECT_EQ(sounds.back().args->get("file"), Value("sfx/Throb067.mp3"));
    const auto logs = g.callsOf("analytics", "log");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().args->get("event"), Value("Language Changed"));
    EXPECT_EQ(logs.back().args->get("params").get("code"), Value("it"));
    // The menu stays open; choosing again does it all again.
    EXPECT_TRUE(g.menu());
    g.choose(7);
    EXPECT_EQ(g.callsOf("analytics", "log").size(), logs.size() + 1);
}

TEST(LanguageMenu, ATapBetweenTwoNamesClosesItAndTheRingTurnsAgain) {
    MenuGame g;
    g.platform->run(32);
    // Half way between ENGLISH and PORTUGUÊS, outside both touchable rectangles.
    const auto first = g.menu()->choice(1)->contentBounds(), second = g.menu()->choice(2)->contentBounds();
    ASSERT_LT(first.yMax, second.yMin);
    std::weak_ptr<LanguagesView> menu = g.menu();
    auto root = menu.lock()->parent();
    g.tap(168, (first.yMax + second.yMin) / 2);
    EXPECT_EQ(g.language(), "en");
    EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb009.mp3"));
    // The ring waits for the fade-out.
    g.swipe(60);
    EXPECT_EQ(g.label(), "LANGUAGE");
    g.platform->run(32);
    EXPECT_TRUE(root->removed());
    root.reset();
    EXPECT_FALSE(g.menu());
    g.swipe(60);
    EXPECT_EQ(g.label(), "SCORES");
}

TEST(LanguageMenu, EscapeClosesItOnceItTakesTouches) {
    MenuGame g;
    std::weak_ptr<LanguagesView> menu = g.menu();
    g.platform->deliverKey("escape");  // during the opening fade: nothing
    g.platform->run(32);
    ASSERT_TRUE(menu.lock());
    g.platform->deliverKey("escape");
    EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb009.mp3"));
    g.platform->run(32);
    EXPECT_FALSE(g.menu());
    g.swipe(60);
    EXPECT_EQ(g.label(), "SCORES");
}

TEST(LanguageMenu, TheArrowsMoveACursorFromTheCurrentLanguageAndEnterChoosesUnderIt) {
    MenuGame g("fr");                // FRANÇAIS, the sixth: the bottom of the left column
    g.platform->deliverKey("down");  // during the opening fade: nothing
    g.platform->run(32);
    EXPECT_EQ(g.controller()->focus(), 0);
    EXPECT_FALSE(g.controller()->cursor()) << "no cursor before the first arrow";
    const auto codes = g.rt().lookup("LANGUAGES").table();
    auto codeOf = [&](int i) { return codes->at(static_cast<std::size_t>(i)).get("code").toString(); };

    // The first arrow shows the cursor on FRANÇAIS; then Down past the column's foot to
    // the top of the other, Up back, Left and Right between the columns, and round the ends.
    const std::pair<const char*, int> moves[] = {{"up", 6},   {"down", 7}, {"up", 6},   {"right", 12},
                                                 {"down", 1}, {"up", 12},  {"left", 6}, {"left", 12}};
    for (const auto& [key, expected] : moves) {
        SCOPED_TRACE(key);
        g.platform->deliverKey(key);
        g.platform->run(1);
        EXPECT_EQ(g.controller()->focus(), expected);
    }
    // The line stands under the focused name.
    auto cursor = g.controller()->cursor();
    ASSERT_TRUE(cursor);
    const auto name = g.menu()->choice(12)->get("text").object<platform::DisplayObject>()->contentBounds();
    const auto line = cursor->contentBounds();
    EXPECT_NEAR((line.xMin + line.xMax) / 2, (name.xMin + name.xMax) / 2, 0.5);
    EXPECT_GT(line.yMin, name.yMax - 1);
    EXPECT_LT(line.yMin, name.yMax + 8);

    g.platform->deliverKey("return");
    g.platform->run(1);
    EXPECT_EQ(g.language(), codeOf(12));
    EXPECT_TRUE(g.blue(12));
    EXPECT_FALSE(g.blue(6));
    EXPECT_TRUE(g.menu()) << "the menu stays open after a choice";
    g.platform->deliverKey("escape");
    g.platform->run(32);
    EXPECT_FALSE(g.menu());
}

TEST(LanguageMenu, EnterWithoutMovingChoosesTheCurrentLanguageAgain) {
    MenuGame g("it");
    g.platform->run(32);
    const auto before = g.callsOf("analytics", "log").size();
    g.platform->deliverKey("return");
    EXPECT_EQ(g.language(), "it");
    EXPECT_EQ(g.callsOf("analytics", "log").size(), before + 1);
    EXPECT_EQ(g.controller()->focus(), 7);
}

}  // namespace
}  // namespace kovira::test
