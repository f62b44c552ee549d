// Translated texts on the platform display, and `Localizer.translate` walking the
// display's own tree.

#include "plugin/Localizer/TranslatedText.hpp"

#include <gtest/gtest.h>

#include "core/Data.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::plugin::Localizer;
using kovira::plugin::TranslatedText;
using kovira::test::TestRuntime;

namespace {

struct Game {
    TestRuntime t;
    std::shared_ptr<Localizer> localizer;
    // Bound to the display of `t`'s platform, so `t` has to be declared, and thereby constructed,
    // before it.
    platform::DisplaySystem& display;

    Game() : display(platform::DisplaySystem::of(*t.platform)) {
        t.loaded();
        t.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
        t.rt().module<core::Data>("Data")->defaults();
        localizer = t.rt().lookup("Localizer").object<Localizer>();
    }
    // The text is created through the localizer, so it already shows the current language. Without
    // a parent it still belongs to the tree that `translate` walks.
    std::shared_ptr<TranslatedText> text(const std::string& s, const platform::GroupRef& parent = nullptr,
                                         double size = 20) {
        platform::TextOptions o;
        o.text = s;
        o.fontSize = size;
        return plugin::newTranslatedText(localizer, display, o, parent);
    }
    // Goes through the interface by name, so the published function is tested along with the walk.
    void translate(const char* code) { t.rt().lookup("Localizer").get("translate").call({Value(code)}); }
};

}  // namespace

TEST(TranslatedText, EveryTextOnScreenFollowsTheLanguage) {
    Game g;
    ASSERT_TRUE(g.localizer);
    auto menu = g.display.newGroup();
    // A group inside a group: "LEVEL SELECT" is reached only if the walk goes down more than one
    // level.
    auto inner = g.display.newGroup(menu);
    auto play = g.text("PLAY", menu);
    auto title = g.text("LEVEL SELECT", inner);
    auto name = g.text("ITALIANO");
    platform::TextOptions plainOptions;
    plainOptions.text = "PLAY";
    auto plain = g.display.newText(plainOptions);
    // A shape among the texts, which the walk has to pass over.
    g.display.newRect(0, 0, 10, 10, menu);
    auto removed = g.text("MENU", menu);
    // The object lives on through `removed`, but it has left the display tree, so `translate` no
    // longer finds it.
    removed->removeSelf();

    // The screen is translated before the news goes out.
    std::vector<std::string> heard;
    // Keeps what `play` shows when each announcement arrives, one entry for each `translate`. An
    // announcement sent too early would record the previous language.
    g.t.dispatcher().listen(g.t.rt().constant("LOCALIZER"),
                            [&](const TableRef&) { heard.push_back(play->text()); });
    g.translate("it");
    EXPECT_EQ(heard, std::vector<std::string>{"GIOCA"});
    EXPECT_EQ(play->text(), "GIOCA");
    EXPECT_EQ(title->text(), "SCELTA LIVELLO");
    EXPECT_EQ(name->text(), "ITALIANO");
    EXPECT_EQ(plain->text(), "PLAY");    // made without the localiser
    EXPECT_EQ(removed->text(), "MENU");  // off the screen: left as it was
    EXPECT_EQ(g.text("TRY AGAIN")->text(), "RIPROVA");
    EXPECT_EQ(play->get("originalTranslation"), Value("PLAY"));

    g.translate("ja");
    EXPECT_EQ(title->text(), "ステージ選択");
    EXPECT_GT(title->width(), 0);
    g.translate("en");
    EXPECT_EQ(play->text(), "PLAY");
    EXPECT_EQ(title->text(), "LEVEL SELECT");
    EXPECT_EQ(heard, (std::vector<std::string>{"GIOCA", "プレイ", "PLAY"}));
}

TEST(TranslatedText, ALongerTranslationIsScaledDownToMaxWidthAndBack) {
    Game g;
    auto button = g.text("GET THE SOUNDTRACK", nullptr, 15);
    const double english = button->contentWidth();
    ASSERT_GT(english, 0);
    // The limit is the English width itself, so English fits exactly at scale 1 and any wider
    // translation has to shrink.
    button->set("maxWidth", Value(english));
    EXPECT_DOUBLE_EQ(button->xScale, 1);

    g.translate("it");  // "SCARICA LA COLONNA SONORA" is wider
    EXPECT_LT(button->xScale, 1);
    EXPECT_DOUBLE_EQ(button->xScale, button->yScale);
    EXPECT_NEAR(button->contentWidth(), english, 1e-6);

    // Full size must come back exactly. A fit that started from the reduced scale would leave the
    // English text smaller than it was.
    g.translate("en");
    EXPECT_DOUBLE_EQ(button->xScale, 1);
    EXPECT_DOUBLE_EQ(button->yScale, 1);
}

TEST(TranslatedText, MaxWidthCountsTheScalesAbove) {
    Game g;
    auto group = g.display.newGroup();
    // The group doubles everything in it, so the label's width on screen is twice its own.
    group->xScale = group->yScale = 2;
    auto label = g.text("MENU", group);
    const double onScreen = label->contentWidth();
    // Say the label is 50 wide by itself and 100 on screen: the limit is 25, and scale 0.25 gives
    // 50 × 0.25 × 2 = 25. A fit that ignored the group would choose 25 / 50 = 0.5 and still cover
    // 50 on screen.
    label->set("maxWidth", Value(onScreen / 4));
    EXPECT_NEAR(label->xScale, 0.25, 1e-9);
    EXPECT_NEAR(label->contentWidth(), onScreen / 4, 1e-6);
}
