#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "patterns/PatternFixture.hpp"

using namespace kovira;
using kovira::test::PatternFixture;
using patterns::ColorError;

namespace {

struct ColorManagerTest : PatternFixture {
    core::Data& data() { return *rt.module<core::Data>("Data"); }
    std::vector<std::string> names(const TableRef& list) const {
        std::vector<std::string> out;
        for (const auto& c : list->items()) out.push_back(c.get("name").asText());
        return out;
    }
};
using ColorManager = ColorManagerTest;

struct TrackColor {
    const char* song;
    const char* color;
};
std::ostream& operator<<(std::ostream& out, const TrackColor& c) { return out << c.song; }
struct TrackColors : ColorManagerTest, ::testing::WithParamInterface<TrackColor> {};

}  // namespace

TEST_F(ColorManager, StartsWithARandomLevelColourAlone) {
    std::set<std::string> firsts;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        patterns::ColorManager fresh(rt, &random);
        TableRef d = fresh.getCurrentDiscColor();
        EXPECT_NE(std::find(fresh.levelColors().begin(), fresh.levelColors().end(), d),
                  fresh.levelColors().end());
        EXPECT_EQ(fresh.pool(), std::vector<TableRef>{d});
        firsts.insert(d->get("name").asText());
    }
    EXPECT_EQ(firsts.size(), 6u);
}

// The pad hands out discs from the manager the patterns colour the panels from: two
// managers would give discs colours no panel shows.
TEST_F(ColorManager, TheGameSceneAndThePatternsShareOneManager) {
    EXPECT_EQ(rt.require("com.kovira.patterns.ColorManager").object<patterns::ColorManager>(), cm);
    EXPECT_EQ(layout->colors(), cm);
}

TEST_P(TrackColors, FirstColourIsTheCurrentTracksColour) {
    data().set("currentSong", GetParam().song);
    TableRef d = cm->getFirstColor();
    EXPECT_EQ(d, color(GetParam().color));
    EXPECT_EQ(cm->getCurrentDiscColor(), d);
    EXPECT_EQ(cm->pool(), std::vector<TableRef>{d});
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackColors,
                         ::testing::Values(TrackColor{"density", "red"}, TrackColor{"flux", "yellow"},
                                           TrackColor{"intensity", "blue"}, TrackColor{"spectrum", "green"},
                                           TrackColor{"radiance", "orange"},
                                           TrackColor{"luminance", "purple"}));

TEST_F(ColorManager, PanelColoursStartWithTheDiscColourAndNeverRepeat) {
    data().set("currentSong", "flux");
    TableRef d = cm->getFirstColor();
    for (int n = 1; n <= 6; ++n) {
        TableRef list = cm->getColorsForPanels(n);
        ASSERT_EQ(list->length(), static_cast<std::size_t>(n));
        EXPECT_EQ(list->at(1), Value(d));
        auto got = names(list);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << n;
        std::vector<TableRef> pool;
        for (const auto& c : list->items()) pool.push_back(c.asTable());
        EXPECT_EQ(cm->pool(), pool);
        EXPECT_EQ(cm->getCurrentDiscColor(), d);  // choosing a pattern leaves the disc alone
    }
    EXPECT_EQ(names(cm->getColorsForPanels(6)).size(), 6u);
}

TEST_F(ColorManager, EveryOtherColourIsDrawnSecond) {
    data().set("currentSong", "density");
    cm->getFirstColor();
    std::map<std::string, int> seconds;
    for (int run = 0; run < 600; ++run) ++seconds[cm->getColorsForPanels(2)->at(2).get("name").asText()];
    EXPECT_EQ(seconds.count("red"), 0u);
    EXPECT_EQ(seconds.size(), 5u);
    for (const auto& [name, count] : seconds) EXPECT_GT(count, 60) << name;  // about 120 each
}

TEST_F(ColorManager, DiscsComeFromThePool) {
    data().set("currentSong", "spectrum");
    TableRef d = cm->getFirstColor();
    cm->getColorsForPanels(1);
    for (int run = 0; run < 50; ++run) EXPECT_EQ(cm->getColorForDisc(), d);

    TableRef three = cm->getColorsForPanels(3);
    std::map<Table*, int> drawn;
    for (int run = 0; run < 300; ++run) {
        TableRef disc = cm->getColorForDisc();
        EXPECT_EQ(cm->getCurrentDiscColor(), disc);
        ++drawn[disc.get()];
    }
    EXPECT_EQ(drawn.size(), 3u);
    for (const auto& c : three->items()) EXPECT_GT(drawn[c.asTable().get()], 50);
    // The next pattern starts from the disc most recently handed out.
    TableRef last = cm->getCurrentDiscColor();
    EXPECT_EQ(cm->getColorsForPanels(4)->at(1), Value(last));
}

TEST_F(ColorManager, TheGeneratorIsTheRuntimesOrOneGiven) {
    auto sequence = [](patterns::ColorManager& m) {
        std::vector<std::string> out{m.getCurrentDiscColor()->get("name").asText()};
        for (int i = 0; i < 10; ++i) out.push_back(m.getColorsForPanels(3)->at(2).get("name").asText());
        return out;
    };
    std::mt19937 a(99), b(99);
    patterns::ColorManager first(rt, &a), second(rt, &b);
    EXPECT_EQ(sequence(first), sequence(second));
    rt.random().seed(5);
    patterns::ColorManager third(rt);
    auto once = sequence(third);
    rt.random().seed(5);
    patterns::ColorManager fourth(rt);
    EXPECT_EQ(sequence(fourth), once);
}

TEST_F(ColorManager, BadRequestsThrowAndChangeNothing) {
    TableRef d = cm->getCurrentDiscColor();
    auto pool = cm->pool();
    for (const Value& n : {Value(0), Value(7), Value(2.5), Value("3"), Value()}) {
        EXPECT_THROW(cm->getColorsForPanels(n), ColorError) << n;
    }
    try {
        cm->getColorsForPanels(7);
    } catch (const ColorError& e) {
        EXPECT_STREQ(
            e.what(),
            "ColorManager.getColorsForPanels: the colour count must be a whole number from 1 to 6, got 7");
    }
    for (const Value& song : {Value(), Value("black"), Value("nosuch"), Value(3)}) {
        if (song.isNil())
            data().tree()->erase("currentSong");
        else
            data().set("currentSong", song);
        EXPECT_THROW(cm->getFirstColor(), ColorError) << song;
    }
    try {
        cm->getFirstColor();
    } catch (const ColorError& e) {
        EXPECT_STREQ(e.what(), "ColorManager.getFirstColor: currentSong 3 names no level colour");
    }
    EXPECT_EQ(cm->getCurrentDiscColor(), d);
    EXPECT_EQ(cm->pool(), pool);
}

TEST(ColorManagerStart, NeedsTheColourTable) {
    test::TestRuntime t;
    t.loaded();
    EXPECT_THROW(patterns::ColorManager(t.rt()), ColorError);
    EXPECT_THROW(t.rt().require("com.kovira.patterns.control"), ColorError);
}
