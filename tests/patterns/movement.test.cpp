/*
 * Runs patterns::Movement by name on eight-panel arrays and checks the new arrangement, whether
 * the input was changed in place, and the errors. Turns are tested on eight distinct marker
 * records, so a result can be read as a list of source panels. toggle and twoLightsSplit choose
 * colours, so they are checked by pool code or by which panels are lit. twoLightsSplit also
 * remembers a pair of positions between calls, and its tests therefore depend on the order of
 * calls within one runtime.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "patterns/PatternFixture.hpp"

using namespace kovira;
using kovira::test::PatternFixture;

namespace {

struct Movements : PatternFixture {
    // Eight distinct records, so that every rearrangement shows.
    std::vector<TableRef> marks;
    void SetUp() override {
        PatternFixture::SetUp();
        for (int i = 1; i <= 8; ++i)
            marks.push_back(app::makeColor("mark" + std::to_string(i), i, {1, 1, 1}));
    }
    // Each call makes a new list holding the same eight records, so a test may change its list
    // without touching marks.
    TableRef marked() const {
        auto array = Table::make();
        for (const auto& m : marks) array->push(m);
        return array;
    }
    /// The mark numbers of an array, panel 1 first.
    std::vector<int> order(const TableRef& array) const {
        // Records are matched by identity. One that is not among the marks comes out as 9, because
        // find then returns the end, eight past the start.
        std::vector<int> out;
        for (const auto& c : array->items())
            out.push_back(static_cast<int>(std::find(marks.begin(), marks.end(), c.table()) - marks.begin()) +
                          1);
        return out;
    }
    /// Positions of the two lights of a twoLightsSplit result (panel order).
    std::vector<int> lit(const TableRef& array) const {
        std::vector<int> out;
        for (int i = 1; i <= 8; ++i)
            if (array->at(i) != Value(black())) out.push_back(i);
        return out;
    }
};

// One turn and its result as source panels. inPlace says whether apply returns the array it was
// given or a new one, which matters to callers that still hold the input.
struct TurnCase {
    const char* name;
    const char* params;
    std::vector<int> expected;  // B[i] = A[expected[i]]
    bool inPlace;
};
std::ostream& operator<<(std::ostream& out, const TurnCase& c) {
    return out << c.name << " " << (c.params ? c.params : "(no params)");
}
struct TurnTable : Movements, ::testing::WithParamInterface<TurnCase> {};

}  // namespace

// marked() puts mark i on panel i, so the mark numbers read from b are the panels they came from.
// The same direction word turns the two movements opposite ways: right puts mark 2 on panel 1 in
// smoothTurn, but mark 7 in quarterTurn.
TEST_P(TurnTable, RearrangesThePanels) {
    const TurnCase& c = GetParam();
    TableRef a = marked();
    TableRef b = movement->apply(c.name, a, params(c.params));
    EXPECT_EQ(order(b), c.expected);
    EXPECT_EQ(b == a, c.inPlace);
    if (!c.inPlace) {
        EXPECT_EQ(order(a), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));  // the input is left alone
    }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnTable,
    ::testing::Values(
        // Absent params turn counter-clockwise; params without a direction clockwise.
        TurnCase{"smoothTurn", nullptr, {2, 3, 4, 5, 6, 7, 8, 1}, true},
        TurnCase{"smoothTurn", R"({"direction":"right"})", {2, 3, 4, 5, 6, 7, 8, 1}, true},
        TurnCase{"smoothTurn", "{}", {8, 1, 2, 3, 4, 5, 6, 7}, true},
        TurnCase{"smoothTurn", R"({"direction":"left"})", {8, 1, 2, 3, 4, 5, 6, 7}, true},
        TurnCase{"quarterTurn", R"({"direction":"left"})", {3, 4, 5, 6, 7, 8, 1, 2}, false},
        TurnCase{"quarterTurn", nullptr, {7, 8, 1, 2, 3, 4, 5, 6}, false},
        TurnCase{"quarterTurn", R"({"direction":"right"})", {7, 8, 1, 2, 3, 4, 5, 6}, false},
        TurnCase{"halfTurn", nullptr, {5, 6, 7, 8, 1, 2, 3, 4}, false},
        TurnCase{"none", R"({"colors":3})", {1, 2, 3, 4, 5, 6, 7, 8}, true}));

TEST_F(Movements, NoNameMeansNone) {
    TableRef a = marked();
    EXPECT_EQ(movement->apply(Value(), a, Value()), a);
}

TEST_F(Movements, RandomShufflesInPlace) {
    TableRef a = marked();
    auto before = cm->pool();
    TableRef b = movement->apply("random", a, Value());
    EXPECT_EQ(b, a);
    std::vector<int> got = order(b);
    // A fair shuffle leaves the order unchanged once in 8! = 40320 times; the fixture's fixed seed
    // keeps the outcome the same from run to run. Sorting afterwards shows that no mark was lost
    // or doubled.
    EXPECT_NE(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cm->pool(), before);  // rearranging draws no new colours
}

TEST_F(Movements, ToggleLightsTheDarkPanelsAndDarkensTheLit) {
    TableRef a = panels({"red", "black", "blue", "black", "black", "black", "black", "black"});
    // The six dark panels 2, 4 … 8 alternate L[2], L[1].
    EXPECT_EQ(code(movement->apply("toggle", a, params(R"({"colors":2})"))), ".2.12121");
    // Without params a single colour is used, so the dark panels all take the disc colour.
    EXPECT_EQ(code(movement->apply("toggle", a, Value())), ".1.11111");
    // With no dark panel left to light, the result is all black.
    TableRef allLit = panels({"red", "red", "red", "red", "red", "red", "red", "red"});
    EXPECT_EQ(code(movement->apply("toggle", allLit, Value())), "........");
    EXPECT_EQ(a->at(1), Value(color("red")));  // a new list
}

// Each result is fed back as the next input. The first light moves up and the second down,
// wrapping round the ring, and they never share a panel: single steps from (2, 4) would put both
// on 3, and the expected pair is (4, 3).
TEST_F(Movements, TwoLightsSplitFromOneAndFive) {
    TableRef a = panels({"red", "black", "black", "black", "red", "black", "black", "black"});
    const std::vector<std::pair<int, int>> expected{{2, 4}, {4, 3}, {5, 2}, {6, 1},
                                                    {8, 7}, {1, 6}, {2, 5}, {4, 3}};
    for (const auto& [ea, eb] : expected) {
        a = movement->apply("twoLightsSplit", a, params(R"({"colors":2})"));
        ASSERT_TRUE(movement->twoLights());
        EXPECT_EQ(*movement->twoLights(), std::make_pair(ea, eb));
        // The first lit panel in panel order takes L[2], the second L[1].
        std::string expectCode(8, '.');
        expectCode[std::min(ea, eb) - 1] = '2';
        expectCode[std::max(ea, eb) - 1] = '1';
        EXPECT_EQ(code(a), expectCode);
    }
}

TEST_F(Movements, TwoLightsSplitFollowsTheRememberedPairWhateverTheArrayShows) {
    TableRef a = panels({"red", "black", "black", "black", "red", "black", "black", "black"});
    movement->apply("twoLightsSplit", a, Value());  // remembers (2, 4)
    // Exactly two panels are lit here as well, at 7 and 8, so the remembered pair is used: (2, 4)
    // moves to (4, 3), and the last call moves it on to (5, 2).
    TableRef elsewhere = panels({"black", "black", "black", "black", "black", "black", "green", "blue"});
    EXPECT_EQ(lit(movement->apply("twoLightsSplit", elsewhere, Value())), (std::vector<int>{3, 4}));
    EXPECT_EQ(*movement->twoLights(), std::make_pair(4, 3));
    // One colour: both lights in the disc colour.
    EXPECT_EQ(code(movement->apply("twoLightsSplit", elsewhere, Value())), ".1..1...");
}

TEST_F(Movements, TwoLightsSplitDrawsAFreshPairUnlessExactlyTwoAreLit) {
    std::set<std::pair<int, int>> pairs;
    // These starts have zero and eight lit panels. From the second run on a pair is already
    // remembered, yet it is dropped because the count is not two.
    for (const char* start : {"black", "red"}) {
        for (int run = 0; run < 40; ++run) {
            TableRef a = panels({start, start, start, start, start, start, start, start});
            TableRef b = movement->apply("twoLightsSplit", a, Value());
            auto [pa, pb] = *movement->twoLights();
            EXPECT_NE(pa, pb);
            // lit() lists panels in ascending order, while the pair may hold the higher number
            // first.
            std::vector<int> want{std::min(pa, pb), std::max(pa, pb)};
            EXPECT_EQ(lit(b), want);
            pairs.insert({pa, pb});
        }
    }
    // There are 8 * 7 = 56 ordered pairs and 80 draws, so more than ten different ones is a low
    // bar that a stuck pair would still miss.
    EXPECT_GT(pairs.size(), 10u);
}

// The remembered pair belongs to the Movement object of one runtime, so a split in this one must
// leave the other without a pair.
TEST_F(Movements, EachRuntimeHasItsOwnPair) {
    test::TestRuntime other;
    other.loaded().rt().C()->set("COLORS", app::makeColors());
    auto otherMovement = other.rt().require("com.kovira.patterns.movement").object<patterns::Movement>();
    movement->apply("twoLightsSplit",
                    panels({"red", "black", "black", "black", "red", "black", "black", "black"}), Value());
    EXPECT_TRUE(movement->twoLights());
    EXPECT_FALSE(otherMovement->twoLights());
}

namespace {
struct MovementError {
    const char* name;
    int panels;  // length of the input array
    const char* params;
    const char* message;
};
std::ostream& operator<<(std::ostream& out, const MovementError& c) {
    return out << c.name << " " << c.panels << " panels " << (c.params ? c.params : "(no params)");
}
struct MovementErrors : Movements, ::testing::WithParamInterface<MovementError> {};
}  // namespace

// A refused call may neither draw colours nor store a pair. The twoLightsSplit row shows why the
// order of checks matters: eight black panels would otherwise lead to a fresh pair before colors
// is refused.
TEST_P(MovementErrors, ThrowsAClearError) {
    const MovementError& c = GetParam();
    auto a = Table::make();
    for (int i = 0; i < c.panels; ++i) a->push(black());
    auto before = cm->pool();
    try {
        movement->apply(c.name, a, params(c.params));
        ADD_FAILURE() << "no error";
    } catch (const patterns::PatternError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(cm->pool(), before);
    EXPECT_FALSE(movement->twoLights());
}

INSTANTIATE_TEST_SUITE_P(
    Bad, MovementErrors,
    ::testing::Values(MovementError{"spin", 8, nullptr, "patterns.movement: unknown movement \"spin\""},
                      MovementError{"smoothTurn", 7, nullptr,
                                    "smoothTurn: expects a panel colour array of eight colour records"},
                      MovementError{"halfTurn", 0, nullptr,
                                    "halfTurn: expects a panel colour array of eight colour records"},
                      MovementError{"toggle", 8, R"({"colors":7})",
                                    "toggle: colors must be a whole number from 1 to 6, got 7"},
                      MovementError{"twoLightsSplit", 8, R"({"colors":0})",
                                    "twoLightsSplit: colors must be a whole number from 1 to 6, got 0"},
                      MovementError{"quarterTurn", 8, "5", "quarterTurn: params must be a record, got 5"}));

TEST_F(Movements, ANonTextNameOrANonColourEntryIsRefused) {
    EXPECT_THROW(movement->apply(3, marked(), Value()), patterns::PatternError);
    TableRef a = marked();
    // Panel 4 now holds a number, so the array has the right length but one entry that is not a
    // colour record.
    a->setAt(4, 4);
    EXPECT_THROW(movement->apply("halfTurn", a, Value()), patterns::PatternError);
    EXPECT_THROW(movement->apply("halfTurn", nullptr, Value()), patterns::PatternError);
}
