#include "value/Value.hpp"

#include <gtest/gtest.h>

#include "value/Json.hpp"

using namespace kovira;

TEST(Value, TruthinessFollowsNilAndFalseOnly) {
    EXPECT_FALSE(Value().truthy());
    EXPECT_FALSE(Value(false).truthy());
    EXPECT_TRUE(Value(0).truthy());
    EXPECT_TRUE(Value("").truthy());
    EXPECT_TRUE(Value(Table::make()).truthy());
}

TEST(Value, TablesCompareByIdentityTextsByValue) {
    auto a = Table::make(), b = Table::make();
    EXPECT_EQ(Value(a), Value(a));
    EXPECT_NE(Value(a), Value(b));
    EXPECT_EQ(Value("x"), Value(std::string("x")));
    EXPECT_NE(Value(1), Value("1"));
}

TEST(Value, ConsoleFormOfNumbers) {
    struct Case {
        double n;
        const char* text;
    };
    for (auto c : {Case{3000, "3000"}, Case{1.01, "1.01"}, Case{-0.5, "-0.5"}, Case{1e20, "1e+20"}}) {
        EXPECT_EQ(Value(c.n).toString(), c.text);
    }
}

TEST(Table, ListPartGrowsPadsAndShrinks) {
    auto t = Table::make();
    t->setAt(1, "a");
    t->setAt(3, "c");
    EXPECT_EQ(t->length(), 3u);
    EXPECT_TRUE(t->at(2).isNil());
    // Position 2 is only nil padding, so clearing position 3 drops the length to 1, not to 2.
    t->setAt(3, Value());
    EXPECT_EQ(t->length(), 1u);
    EXPECT_TRUE(t->at(0).isNil());
    EXPECT_TRUE(t->at(9).isNil());
    EXPECT_THROW(t->setAt(0, 1), std::out_of_range);
}

TEST(Json, WholeNumbersAndEmptyTablesRoundTrip) {
    auto v = parseJson(R"({"a": 3000, "b": 0.25, "l": [1, "x"], "e": {}, "f": []})");
    EXPECT_EQ(v["a"].asNumber(), 3000);
    EXPECT_EQ(writeJson(v["a"]), "3000");
    EXPECT_EQ(writeJson(v["l"]), R"([1,"x"])");
    // A table read from {} and one read from [] are both empty, and both are written as a list.
    EXPECT_EQ(writeJson(v["e"]), "[]");
    EXPECT_EQ(writeJson(v["f"]), "[]");
    EXPECT_THROW(parseJson("{\"a\": "), JsonError);
}
