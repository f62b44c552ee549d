/*
 * Runs patterns::Layout by name with JSON params and compares the eight resulting panels with a
 * short code. Codes number colours by their place in cm->pool(), the palette of the layout
 * computed last, so a code must be taken before another call draws new colours. Fixed outcomes and
 * error messages are table-driven. Random outcomes are repeated and checked for what must hold in
 * each run, with the generator seeded by the fixture. Layouts is an alias of PatternFixture that
 * gives the plain tests their suite name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "patterns/PatternFixture.hpp"

using namespace kovira;
using kovira::test::PatternFixture;
using Layouts = PatternFixture;

namespace {

struct LayoutCase {
    const char* name;
    const char* params;    // JSON, or null for absent params
    const char* expected;  // see PatternFixture::code
};

// GoogleTest prints a parameter through this operator, so a failing row shows its layout and
// params. Null params need their own text because streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name << " " << (c.params ? c.params : "(no params)");
}

// Joins the fixture with the parameter interface, so each row runs on a fresh runtime and no
// palette carries over from the row before.
struct LayoutTable : PatternFixture, ::testing::WithParamInterface<LayoutCase> {};

}  // namespace

// The code shows both which panels are lit and the order in which they were chosen. With position
// [2,6,3] and three colours, panel 2 comes first and takes L[2], panel 6 takes L[3] and panel 3
// takes L[1], which reads .21..3.. in panel order.
TEST_P(LayoutTable, ComputesThePanelColours) {
    const LayoutCase& c = GetParam();
    TableRef array = layout->apply(c.name, params(c.params));
    ASSERT_EQ(array->length(), 8u);
    EXPECT_EQ(code(array), c.expected);
    // Every layout's palette starts with the disc colour.
    EXPECT_EQ(cm->pool().front(), cm->getCurrentDiscColor());
}

// Palette L = the pool after the call; colour assignment gives the j-th listed panel
// L[(j mod n) + 1], so n = 2 alternates 2, 1 and n = 3 runs 2, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTable,
    ::testing::Values(
        LayoutCase{"flood", nullptr, "11111111"}, LayoutCase{"flood", R"({"colors":2})", "21212121"},
        LayoutCase{"flood", R"({"colors":3})", "23123123"},
        LayoutCase{"everyOther", R"({"colors":5})", "21212121"},
        // A chosen panel order of 7, 8, 6, 5 takes the colours in that order.
        LayoutCase{"turnOn", R"({"quantity":4,"distribution":"adjacent","position":[7],"colors":4})",
                   "....1423"},
        LayoutCase{"turnOn", R"({"quantity":6,"distribution":"adjacent","position":[5],"colors":6})",
                   "..162345"},
        LayoutCase{"turnOn", R"({"quantity":4,"distribution":"adjacent","position":[8],"colors":4})",
                   "....1432"},
        LayoutCase{"turnOn", R"({"quantity":8,"distribution":"adjacent","position":[1]})", "11111111"},
        LayoutCase{"turnOn", R"({"quantity":2,"distribution":"opposite","colors":2})", "...2...1"},
        // Opposite order 4, 8, 3, 7, 2, 6, 1, 5.
        LayoutCase{"turnOn", R"({"quantity":8,"distribution":"opposite","colors":6})", "26423153"},
        LayoutCase{"turnOn", R"({"quantity":3,"distribution":"opposite","colors":3})", "..12...3"},
        LayoutCase{"turnOn", R"({"quantity":2,"distribution":"even"})", "...1...1"},
        LayoutCase{"turnOn", R"({"quantity":3,"distribution":"even","colors":3})", ".2.3.1.."},
        LayoutCase{"turnOn", R"({"quantity":4,"distribution":"even","colors":2})", ".2.1.2.1"},
        LayoutCase{"turnOn", R"({"quantity":5,"distribution":"even"})", "11111..."},
        LayoutCase{"turnOn", R"({"quantity":8,"distribution":"even","colors":2})", "21212121"},
        LayoutCase{"turnOn", R"({"quantity":3,"position":[2,6,3],"colors":3})", ".21..3.."},
        LayoutCase{"turnOn", R"({"quantity":1,"position":[3],"colors":2})", "..2....."},
        LayoutCase{"turnOn", R"({"quantity":0})", "........"}));

TEST_F(Layouts, TurnOnWithoutParamsLightsOneRandomPanelInTheDiscColour) {
    std::map<int, int> hits;
    // With uniform draws, the chance that one given panel is missed in 200 runs is (7/8)^200,
    // about 2.5e-12, so the check for eight different panels below does not depend on luck.
    for (int run = 0; run < 200; ++run) {
        std::string c = code(layout->turnOn(nullptr));
        EXPECT_EQ(std::count(c.begin(), c.end(), '1'), 1) << c;
        EXPECT_EQ(std::count(c.begin(), c.end(), '.'), 7) << c;
        ++hits[static_cast<int>(c.find('1'))];
    }
    EXPECT_EQ(hits.size(), 8u);  // every panel can be drawn
}

TEST_F(Layouts, TurnOnOneOfTwoColoursIsNotTheDiscColourAndJoinsThePool) {
    TableRef d = cm->getCurrentDiscColor();
    TableRef array = layout->apply("turnOn", params(R"({"quantity":1,"colors":2})"));
    // The only lit panel has j = 0 and takes L[(0 mod 2) + 1] = L[2]. The disc colour L[1] is
    // therefore in the pool without being shown.
    std::string c = code(array);
    EXPECT_EQ(std::count(c.begin(), c.end(), '2'), 1) << c;
    ASSERT_EQ(cm->pool().size(), 2u);
    EXPECT_EQ(cm->pool()[0], d);
    EXPECT_NE(cm->pool()[1], d);
}

TEST_F(Layouts, TurnOnRandomChoicesNeverRepeatAPanel) {
    // Adjacent without a position starts anywhere; a short position list is topped up at random.
    for (const char* p : {R"({"quantity":5,"distribution":"adjacent"})", R"({"quantity":6,"position":[8,1]})",
                          R"({"quantity":8})"}) {
        for (int run = 0; run < 50; ++run) {
            std::string c = code(layout->apply("turnOn", params(p)));
            int quantity = parseJson(p).get("quantity").asInt();
            // These params name no colors, so each lit panel reads '1'. A panel chosen twice would
            // be lit once and leave the count below quantity.
            EXPECT_EQ(std::count(c.begin(), c.end(), '1'), quantity) << p << " " << c;
        }
    }
    // Panels 8 and 1 are given and must both be lit, whatever the two random additions are.
    std::string c = code(layout->apply("turnOn", params(R"({"quantity":4,"position":[8,1]})")));
    EXPECT_EQ(c[0], '1');
    EXPECT_EQ(c[7], '1');
}

TEST_F(Layouts, AdjacentBlocksAreConsecutiveWhereverTheyStart) {
    for (int run = 0; run < 50; ++run) {
        std::string c = code(layout->apply("turnOn", params(R"({"quantity":3,"distribution":"adjacent"})")));
        auto first = c.find('1');
        ASSERT_NE(first, std::string::npos);
        // A block wrapping round from panel 8 would read 11.....1, and its first three characters,
        // 11., would fail here.
        EXPECT_EQ(c.substr(first, 3), "111") << c;  // no wrap from panel 8 to panel 1
    }
}

TEST_F(Layouts, QuartersAreFourBlocksInDescendingNameOrder) {
    TableRef array = layout->apply("quarters", params(R"({"colors":1})"));  // params ignored
    // The palette has four colours although params ask for one.
    ASSERT_EQ(cm->pool().size(), 4u);
    std::vector<std::string> names;
    for (const auto& c : array->items()) names.push_back(c.get("name").asText());
    // Index 2 * block is the first panel of each pair: 0, 2, 4 and 6. The strict comparison in the
    // next loop also rules out one colour filling two blocks.
    for (int block = 0; block < 4; ++block) EXPECT_EQ(names[2 * block], names[2 * block + 1]);
    for (int block = 0; block < 3; ++block) EXPECT_GT(names[2 * block], names[2 * block + 2]);
    std::vector<std::string> pool;
    for (const auto& c : cm->pool()) pool.push_back(c->get("name").asText());
    std::sort(pool.begin(), pool.end(), std::greater<>());
    // The first panels of the four blocks must be exactly the pool's names in descending order, so
    // no palette colour is left out.
    EXPECT_EQ((std::vector<std::string>{names[0], names[2], names[4], names[6]}), pool);
}

namespace {
// One angle and the split it must give. Colours are told apart by name order and not by pool
// place, because the disc colour comes first in the pool but can be either the earlier or the
// later name.
struct HalvesCase {
    const char* params;
    const char* expected;  // 'L' the alphabetically later colour, 'E' the earlier
    Value degAfter;        // params.deg afterwards
};
std::ostream& operator<<(std::ostream& out, const HalvesCase& c) {
    return out << "halves " << (c.params ? c.params : "(no params)");
}
struct HalvesTable : PatternFixture, ::testing::WithParamInterface<HalvesCase> {};
}  // namespace

// The four panels of the later colour start at panel 2 + floor(deg / 45), counted round the ring,
// using the angle after reduction. An angle above 180 first loses 180, once: 200 becomes 20 and
// starts at panel 2, while 400 becomes 220, gives 2 + 4 = 6 and lights panels 6, 7, 8 and 1.
// Exactly 180 is not reduced and also starts at 6.
TEST_P(HalvesTable, SplitsTheRingAtTheAngle) {
    const HalvesCase& c = GetParam();
    Value p = params(c.params);
    TableRef array = layout->apply("halves", p);
    ASSERT_EQ(cm->pool().size(), 2u);
    std::string a = cm->pool()[0]->get("name").asText(), b = cm->pool()[1]->get("name").asText();
    TableRef later = a > b ? cm->pool()[0] : cm->pool()[1];
    std::string got;
    for (const auto& colour : array->items()) got += colour == Value(later) ? 'L' : 'E';
    EXPECT_EQ(got, c.expected);
    // Absent params leave no record to hold the angle, so there is nothing to compare. An empty
    // record does get one: deg is 0 afterwards.
    if (p.isTable()) {
        EXPECT_EQ(p.get("deg"), c.degAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Halves, HalvesTable,
                         ::testing::Values(HalvesCase{"{}", "ELLLLEEE", 0},
                                           HalvesCase{nullptr, "ELLLLEEE", Value()},
                                           HalvesCase{R"({"deg":0})", "ELLLLEEE", 0},
                                           HalvesCase{R"({"deg":44})", "ELLLLEEE", 44},
                                           HalvesCase{R"({"deg":45})", "EELLLLEE", 45},
                                           HalvesCase{R"({"deg":135})", "EEEELLLL", 135},
                                           HalvesCase{R"({"deg":180})", "LEEEELLL", 180},
                                           HalvesCase{R"({"deg":200})", "ELLLLEEE", 20},
                                           HalvesCase{R"({"deg":400})", "LEEEELLL", 220},
                                           HalvesCase{R"({"deg":315})", "EEEELLLL", 135},
                                           HalvesCase{R"({"deg":1e12})", "EEELLLLE", 1e12 - 180}));

// The reduced angle is written back into the caller's record, so reusing the same params continues
// from it. Each call takes off 180 at most once: 400 gives 220, then 40, which is no longer above
// 180 and stays.
TEST_F(Layouts, HalvesReducesAnAngleAboveThreeSixtyOnEachCall) {
    Value p = params(R"({"deg":400})");
    layout->apply("halves", p);
    EXPECT_EQ(p.get("deg"), Value(220));
    layout->apply("halves", p);
    EXPECT_EQ(p.get("deg"), Value(40));
    layout->apply("halves", p);
    EXPECT_EQ(p.get("deg"), Value(40));
}

// Eight panels share six colours, so the second and third palette entries appear twice. Sorting
// the code removes the effect of the shuffle and leaves only this count to compare.
TEST_F(Layouts, MixUpShowsAllSixColoursShuffled) {
    std::set<std::string> orders;
    for (int run = 0; run < 20; ++run) {
        TableRef array = layout->apply("mixUp", Value());
        ASSERT_EQ(cm->pool().size(), 6u);
        std::string c = code(array);
        // L[2], L[3] … L[6], L[1], L[2], L[3] before the shuffle.
        std::string sorted = c;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, "12233456") << c;
        orders.insert(c);
    }
    // Twenty shuffles must not all agree; no particular order is expected.
    EXPECT_GT(orders.size(), 1u);
}

namespace {
// A refused call and its exact message. An unknown or missing name is reported under
// patterns.layout, while bad params are reported under the layout's own name, with text values in
// quotes and numbers bare.
struct LayoutError {
    const char* name;  // null for a missing name
    const char* params;
    const char* message;
};
std::ostream& operator<<(std::ostream& out, const LayoutError& c) {
    return out << (c.name ? c.name : "(no name)") << " " << c.params;
}
struct LayoutErrors : PatternFixture, ::testing::WithParamInterface<LayoutError> {};
}  // namespace

TEST_P(LayoutErrors, ThrowsAClearErrorAndLeavesThePoolAlone) {
    const LayoutError& c = GetParam();
    // auto makes a copy here, not a reference, so the comparison at the end sees a palette drawn
    // before the error was thrown.
    auto before = cm->pool();
    try {
        // A null name becomes a nil Value, which is how a missing layout name reaches apply.
        layout->apply(c.name ? Value(c.name) : Value(), c.params ? parseJson(c.params) : Value());
        ADD_FAILURE() << "no error";
    } catch (const patterns::PatternError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Params have to be checked before colours are drawn, or a refused call would already have
    // replaced the palette that the visible panels are coded by.
    EXPECT_EQ(cm->pool(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LayoutErrors,
    ::testing::Values(
        LayoutError{"sparkle", "{}", "patterns.layout: unknown layout \"sparkle\""},
        LayoutError{nullptr, "{}", "patterns.layout: a layout name is required, got nil"},
        LayoutError{"flood", R"({"colors":7})", "flood: colors must be a whole number from 1 to 6, got 7"},
        LayoutError{"flood", R"({"colors":0})", "flood: colors must be a whole number from 1 to 6, got 0"},
        LayoutError{"turnOn", R"({"colors":2.5})",
                    "turnOn: colors must be a whole number from 1 to 6, got 2.5"},
        LayoutError{"flood", R"({"colors":"two"})",
                    "flood: colors must be a whole number from 1 to 6, got \"two\""},
        LayoutError{"flood", R"("loud")", "flood: params must be a record, got \"loud\""},
        LayoutError{"turnOn", R"({"position":[9]})",
                    "turnOn: position entries must be panel numbers from 1 to 8, got 9"},
        LayoutError{"turnOn", R"({"distribution":"adjacent","position":[0]})",
                    "turnOn: position entries must be panel numbers from 1 to 8, got 0"},
        LayoutError{"turnOn", R"({"position":7})", "turnOn: position must be a list of panel numbers, got 7"},
        LayoutError{"turnOn", R"({"quantity":9})",
                    "turnOn: quantity must be a whole number from 0 to 8, got 9"},
        LayoutError{"turnOn", R"({"quantity":-1,"distribution":"even"})",
                    "turnOn: quantity must be a whole number from 0 to 8, got -1"},
        LayoutError{"halves", R"({"deg":"north"})", "halves: deg must be a number, got \"north\""}));
