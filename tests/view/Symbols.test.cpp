/*
 * Checks the symbols that the colour-blind aid lays over coloured lights, on light panels and on
 * discs. The tests switch the aid through the runtime's options or change a colour, then read the
 * frame name the symbol reports and the number of children in its group. A symbol is one added
 * child, present while the aid is on and the colour has a symbol. Results are read with no frame
 * run after the change, so the update must happen inside the call itself.
 */
#include "view/Symbols.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "controller/LightDisc.hpp"
#include "core/Runtime.hpp"
#include "view/PanelFixture.hpp"
#include "view/Sprites.hpp"

namespace kovira::view {
namespace {

struct SymbolsTest : test::PanelFixture {
    void setAid(bool on) {
        rt.options().update([on](core::Options& o) { o.colourBlindAid = on; });
    }
    // The children of a group above its first `below` ones.
    static std::size_t extra(const platform::Group& g, std::size_t below) { return g.numChildren() - below; }
};

TEST_F(SymbolsTest, EachGameColourHasItsOwnFrameAndBlackNone) {
    std::set<std::string> names;
    for (const char* c : {"red", "yellow", "blue", "orange", "green", "purple"}) {
        const std::string name = symbolFrameName(color(c));
        EXPECT_EQ(name, std::string("symbol_") + c);
        EXPECT_NO_THROW(spriteFrame(rt, name)) << name << " is missing from the sheet";
        names.insert(name);
    }
    // A set drops duplicates, so 6 entries mean that no two colours share a frame.
    EXPECT_EQ(names.size(), 6u);
    // Besides black, a null table, a name outside the six and a table with no name must give the
    // empty string.
    for (const TableRef& none :
         {color("black"), TableRef(), Table::record({{"name", "white"}}), Table::make()})
        EXPECT_EQ(symbolFrameName(none), "");
}

TEST_F(SymbolsTest, APanelShowsNothingExtraWhileTheAidIsOff) {
    auto panel = ringPanel(1);
    for (const char* c : {"red", "black", "green"}) {
        panel->setPanelColor(color(c));
        // A panel is built with 3 children; a symbol image that was made but merely hidden would
        // raise this to 4.
        EXPECT_EQ(panel->numChildren(), 3u) << c;
        EXPECT_EQ(panel->symbol()->shown(), "");
    }
}

TEST_F(SymbolsTest, APanelsSymbolFollowsItsColourInTheSameCallAndBlackCarriesNone) {
    setAid(true);
    auto panel = ringPanel(3);
    EXPECT_EQ(panel->numChildren(), 3u);  // built black
    // The second blue checks that repeating a colour adds no second image, black that the image
    // goes, and purple that one comes back.
    const char* steps[] = {"red", "blue", "blue", "black", "purple", "yellow"};
    for (const char* c : steps) {
        panel->setPanelColor(color(c));
        const std::string want = std::string(c) == "black" ? "" : std::string("symbol_") + c;
        EXPECT_EQ(panel->symbol()->shown(), want) << c;
        EXPECT_EQ(extra(*panel, 3), want.empty() ? 0u : 1u) << c;  // never an old one left behind
        // Children count from 1, so the symbol added to the 3 built ones is child 4.
        if (!want.empty()) {
            // over the light and its gloss, and turned with the panel
            EXPECT_EQ(panel->child(4), panel->symbol()->image());
            EXPECT_TRUE(panel->symbol()->image()->isVisible);
        }
    }
}

TEST_F(SymbolsTest, TurningTheAidOnOrOffChangesEveryPanelAtOnce) {
    auto lit = ringPanel(1), dark = ringPanel(2);
    lit->setPanelColor(color("orange"));
    dark->setPanelColor(color("black"));
    setAid(true);
    EXPECT_EQ(lit->symbol()->shown(), "symbol_orange");
    EXPECT_EQ(extra(*lit, 3), 1u);
    EXPECT_EQ(extra(*dark, 3), 0u);
    setAid(false);
    EXPECT_EQ(lit->symbol()->shown(), "");
    EXPECT_EQ(extra(*lit, 3), 0u);
    setAid(true);
    EXPECT_EQ(extra(*lit, 3), 1u);
}

TEST_F(SymbolsTest, APanelLetGoStopsListening) {
    setAid(true);
    auto gone = ringPanel(1), kept = ringPanel(2);
    gone->setPanelColor(color("green"));
    kept->setPanelColor(color("red"));
    // Watches the panel's lifetime without prolonging it.
    std::weak_ptr<controller::LightPanel> weak = gone;
    gone->removeSelf();
    gone.reset();
    frames(6);  // the grace countdown lets go of it
    // Stops here if the panel still lives, since the switch below would then prove nothing.
    ASSERT_TRUE(weak.expired());
    // A listener left behind would now reach a freed panel (the sanitizer build sees it).
    setAid(false);
    EXPECT_EQ(kept->symbol()->shown(), "");
    setAid(true);
    EXPECT_EQ(kept->symbol()->shown(), "symbol_red");
}

TEST_F(SymbolsTest, ADiscCarriesTheSymbolOfItsColour) {
    auto discs = rt.require("com.kovira.controller.LightDisc").object<controller::LightDiscModule>();
    ASSERT_TRUE(discs);
    // Made while the aid is off, so that it has to gain its symbol later from the option change
    // alone.
    auto off = discs->create(color("yellow"));
    EXPECT_EQ(off->numChildren(), 4u);  // trail, disc, gloss, touch circle
    setAid(true);
    auto on = discs->create(color("purple"));
    ASSERT_TRUE(on->symbol);
    EXPECT_EQ(on->symbol->shown(), "symbol_purple");
    EXPECT_EQ(on->numChildren(), 5u);
    EXPECT_EQ(off->symbol->shown(), "symbol_yellow");  // the one made before hears the change
    EXPECT_EQ(off->numChildren(), 5u);
}

}  // namespace
}  // namespace kovira::view
