#include <gtest/gtest.h>

#include "plugin/Text/Text.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::plugin::Text;
using kovira::test::TestRuntime;

TEST(Text, NumberFormats) {
    struct Case {
        Value in;
        const char* thousands;
    };
    for (const auto& c : {Case{0, "0"}, Case{1000, "1,000"}, Case{-1000000, "-1,000,000"}, Case{999, "999"},
                          Case{1234567, "1,234,567"}, Case{-1234.5, "-1,234.5"}, Case{"12345", "12,345"}}) {
        EXPECT_EQ(Text::thousands(c.in), c.thousands) << c.in;
    }
    EXPECT_EQ(Text::thousands(), "0");
    EXPECT_EQ(Text::dollars(12), "12.00");
    EXPECT_EQ(Text::dollars(12.3), "12.30");
    EXPECT_EQ(Text::dollars(5.125), "5.125");
    EXPECT_NEAR(Text::decimalPlaces(3.14159, 2), 3.14, 1e-9);
    EXPECT_NEAR(Text::decimalPlaces(-3.14159, 2), -3.15, 1e-9);
    EXPECT_EQ(Text::formatAsCentiseconds(6050), "01:00:50");
    EXPECT_EQ(Text::formatAsCentiseconds(1), "00:00:01");
    EXPECT_EQ(Text::formatAsCentiseconds(12345), "02:03:45");
    EXPECT_EQ(Text::formatAsCentiseconds(360000 + 3000), "00:30:00");
}

TEST(Text, CountUpTakesOneStepAFrameThenShowsTheTarget) {
    TestRuntime t;
    t.loaded().rt().registry().extend(Value("Loop"));
    auto text = t.rt().registry().plugin("Text").object<Text>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get("h1"), Value(36));
    auto shown = std::make_shared<Object>();
    shown->set("text", "0");
    int completed = 0;
    text->countUp(shown, Table::record({{"target", 100}, {"onComplete", Value::function([&](const Args&) {
                                             ++completed;
                                             return Value();
                                         })}}));
    std::vector<std::string> seen;
    for (int frame = 0; frame < 17; ++frame) {
        t.platform->run(1);
        seen.push_back(shown->get("text").toString());
    }
    EXPECT_EQ(seen[0], "6");
    EXPECT_EQ(seen[1], "13");
    EXPECT_EQ(seen[2], "20");
    EXPECT_EQ(seen[14], "100");  // 15 steps of 6.67 land on 100 exactly
    EXPECT_EQ(seen[15], "100");
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(shown->get("increment").isNil());
    EXPECT_THROW(text->countUp(shown, Table::make()), std::runtime_error);
}
