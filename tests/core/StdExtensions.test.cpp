/*
 * Checks the helpers for splitting text, shuffling, searching and copying tables, measuring
 * distance and angle, and framing console messages. Each helper is called directly with small
 * inputs and needs no runtime. The expected values sit mostly on edge cases, such as empty pieces,
 * rounding and line wrapping.
 */
#include "core/StdExtensions.hpp"

#include <gtest/gtest.h>

#include "core/Comm.hpp"

using namespace kovira;
using namespace kovira::core;

TEST(String, SplitKeepsInnerEmptyPiecesOnly) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char sep;
        V pieces;
    };
    // One separator at the start or end adds no piece, but two in a row keep the empty piece
    // between them. Empty text gives no pieces at all.
    for (const auto& c : {Case{"scores.density", '.', V{"scores", "density"}}, Case{".a", '.', V{"a"}},
                          Case{"a..b", '.', V{"a", "", "b"}}, Case{"a.", '.', V{"a"}}, Case{"", '.', V{}},
                          Case{"plain", '.', V{"plain"}}, Case{"a b  c", ' ', V{"a", "b", "", "c"}}}) {
        EXPECT_EQ(split(c.text, c.sep), c.pieces) << c.text;
    }
}

TEST(Table, ShuffleSearchCopyInstances) {
    std::mt19937 random(1);
    auto one = Table::list({"x"});
    shuffle(*one, random);
    EXPECT_EQ(one->at(1), Value("x"));
    auto eight = Table::list({1, 2, 3, 4, 5, 6, 7, 8});
    shuffle(*eight, random);
    std::vector<double> sorted;
    for (const auto& v : eight->items()) sorted.push_back(v.asNumber());
    // Sorting removes the random order, which leaves only the question of whether an item was lost
    // or doubled.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));

    auto nested = Table::make();
    auto record = Table::record({{"a", 1}, {"b", nested}});
    record->push("first");
    EXPECT_EQ(search(*record, Value(1)), Value("a"));
    // `search` returns the key of the match: a field name, or for list items the position counted
    // from 1.
    EXPECT_EQ(search(*record, Value("first")), Value(1));
    EXPECT_TRUE(search(*record, Value(99)).isNil());
    auto c = copy(*record);
    EXPECT_NE(c, record);
    EXPECT_EQ(c->get("b"), Value(nested));  // shallow
    // The string "1" is not equal to the number 1, so two of the four items count.
    EXPECT_EQ(instances(*Table::list({1, 2, 1, "1"}), Value(1)), 2);
}

TEST(Math, DistanceAndAngleRoundUp) {
    EXPECT_EQ(distance(0, 0, 3, 4), 5);
    EXPECT_EQ(distance(0, 0, 1, 1), 2);
    EXPECT_EQ(angle(0, 0, 0, 10), 90);
    EXPECT_EQ(angle(0, 0, -10, 0), 180);
    // The exact angle is about -5.71 degrees; rounding up moves it towards zero, to -5.
    EXPECT_EQ(angle(0, 0, 10, -1), -5);
    EXPECT_EQ(angle(0, 0, 10, 0), 0);
}

TEST(Comm, AlertAndBannerFraming) {
    EXPECT_EQ(Comm::alertText("EXTENDING:: core"), "\n\t # EXTENDING:: core");
    const std::string head = "\n\t ######################### Message ######################### ";
    const std::string empty = "\n\t #                                                         # ";
    const std::string foot = "\n\t ########################################################### ";
    // Text is centred in 55 columns: 20 characters leave 35 spaces, and the odd one goes to the
    // right.
    const std::string line =
        "\n\t # " + std::string(17, ' ') + "Extending everything" + std::string(18, ' ') + " #";
    EXPECT_EQ(Comm::bannerText("Extending everything"), head + empty + line + empty + foot);
    EXPECT_EQ(Comm::bannerText(""), "\n\t ####################### End Message ####################### ");

    const std::string longText(30, 'a');
    const std::string wrapped = longText + " " + longText;  // 61 characters: two lines
    // The space at the break stays on the first line, and the last line ends in a space too.
    EXPECT_EQ(Comm::alertText(wrapped), "\n\t # " + longText + " " + "\n\t # " + longText + " ");
    auto lines = Comm::wrap(wrapped);
    ASSERT_EQ(lines.size(), 2u);
}
