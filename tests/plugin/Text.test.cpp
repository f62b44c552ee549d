/*
 * Checks number formatting, a frame-by-frame count-up and elastic scrolling in the text plugin.
 * The formatters are called as static functions with no runtime behind them. The other tests take
 * the plugin object from a test runtime's registry and advance time by running frames by hand, so
 * animated values change only when a test runs frames. The scrolling tests share a fixture that
 * builds a list, sends it touch phases and reads the content's position back.
 */
#include "plugin/Text/Text.hpp"

#include <gtest/gtest.h>

#include "display/DisplaySupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::plugin::Text;
using kovira::test::TestRuntime;

TEST(Text, NumberFormats) {
    struct Case {
        Value in;
        const char* thousands;
    };
    // Numeric text is grouped like a number, and a fraction passes through ungrouped.
    for (const auto& c : {Case{0, "0"}, Case{1000, "1,000"}, Case{-1000000, "-1,000,000"}, Case{999, "999"},
                          Case{1234567, "1,234,567"}, Case{-1234.5, "-1,234.5"}, Case{"12345", "12,345"}}) {
        EXPECT_EQ(Text::thousands(c.in), c.thousands) << c.in;
    }
    EXPECT_EQ(Text::thousands(), "0");
    EXPECT_EQ(Text::dollars(12), "12.00");
    EXPECT_EQ(Text::dollars(12.3), "12.30");
    // Two decimals are a minimum, not a rounding: 12.3 is padded to 12.30, while 5.125 keeps its
    // third digit.
    EXPECT_EQ(Text::dollars(5.125), "5.125");
    EXPECT_NEAR(Text::decimalPlaces(3.14159, 2), 3.14, 1e-9);
    // Rounds down rather than towards zero: -314.159 hundredths become -315, where 314.159 become
    // 314.
    EXPECT_NEAR(Text::decimalPlaces(-3.14159, 2), -3.15, 1e-9);
    // 6050 centiseconds are 60 s and 50 hundredths, shown as minutes, seconds and hundredths.
    EXPECT_EQ(Text::formatAsCentiseconds(6050), "01:00:50");
    EXPECT_EQ(Text::formatAsCentiseconds(1), "00:00:01");
    EXPECT_EQ(Text::formatAsCentiseconds(12345), "02:03:45");
    // 363000 centiseconds are 60 min 30 s. There is no hours field, so the minutes wrap to 00.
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
    // Two frames more than the 15 steps need, so an overshoot or a second onComplete would show up
    // below.
    for (int frame = 0; frame < 17; ++frame) {
        t.platform->run(1);
        seen.push_back(shown->get("text").toString());
    }
    // The running value is cut, not rounded: 6.67 shows as 6 and 13.33 as 13.
    EXPECT_EQ(seen[0], "6");
    EXPECT_EQ(seen[1], "13");
    EXPECT_EQ(seen[2], "20");
    EXPECT_EQ(seen[14], "100");  // 15 steps of 6.67 land on 100 exactly
    EXPECT_EQ(seen[15], "100");
    EXPECT_EQ(completed, 1);
    // The shown object must not keep its `increment` field once the count has ended.
    EXPECT_TRUE(shown->get("increment").isNil());
    EXPECT_THROW(text->countUp(shown, Table::make()), std::runtime_error);
}

namespace {

// A list of `rows` rows 50 tall under a hit area 300 × 200, the shape of the more-games list.
struct ElasticFixture {
    // Ten rows make 500 of content in a 200 window, so the content may travel from 0 down to -300.
    ElasticFixture(int rows = 10) {
        d.t.rt().registry().extend(Value("Loop"));
        text = d.t.rt().registry().plugin("Text").object<Text>();
        holder = d.display->newGroup();
        d.display->newRect({Value(holder), 0, 0, 300, 200, 0, 0});
        content = d.display->newGroup();
        holder->insert(content);
        for (int r = 0; r < rows; ++r) d.display->newRect({Value(content), 0, r * 50, 300, 50, 0, 0});
    }
    // Leaves the press open, so a test can read the pulled position before calling release().
    void drag(double from, double to, const char* axis = "y") {
        const bool y = std::string(axis) == "y";
        d.touch(platform::TouchPhase::Began, y ? 150 : from, y ? from : 100);
        d.touch(platform::TouchPhase::Moved, y ? 150 : to, y ? to : 100);
    }
    // Ends at a fixed point wherever the drag stopped. Content dragged to -100 must stay there, so
    // the position of the release must not count as a move.
    void release() { d.touch(platform::TouchPhase::Ended, 150, 100); }
    // Declared first so that it is destroyed last, after the plugin and group references below it.
    test::DisplayRuntime d;
    std::shared_ptr<Text> text;
    platform::GroupRef holder, content;
};

}  // namespace

TEST(Text, ElasticPullMovesATenthPastTheTopAndSettlesBackIn250ms) {
    ElasticFixture f;
    ASSERT_TRUE(f.text->enableElasticScrolling(f.content, 0, 200));
    f.drag(50, 150);
    EXPECT_DOUBLE_EQ(f.content->y, 10);
    f.release();
    // Half of the 250 ms settle: out-quadratic leaves a quarter of the pull, about 2.5 of the 10.
    f.d.runFor(125);
    EXPECT_GT(f.content->y, 0);
    EXPECT_LT(f.content->y, 5);  // out-quadratic: more than half the way back at half time
    f.d.runFor(126);             // the frame at 250 ms after the release
    EXPECT_DOUBLE_EQ(f.content->y, 0);

    // Between the bounds the content follows the finger and stays where it is left.
    f.drag(150, 50);
    EXPECT_DOUBLE_EQ(f.content->y, -100);
    f.release();
    f.d.runFor(300);
    EXPECT_DOUBLE_EQ(f.content->y, -100);

    // Past the lower bound (200 − 500 = −300) only a tenth again, then back to it.
    f.drag(150, -150);
    // From -100 the finger asks for -400, which is 100 past the bound, and a tenth of that is
    // added to -300.
    EXPECT_DOUBLE_EQ(f.content->y, -310);
    f.release();
    f.d.runFor(251);
    EXPECT_DOUBLE_EQ(f.content->y, -300);
}

TEST(Text, ElasticMoveWithoutPressIgnoredAndPressStopsTheSettle) {
    ElasticFixture f;
    f.text->enableElasticScrolling(f.content, 0, 200);
    f.d.touch(platform::TouchPhase::Moved, 150, 150);
    EXPECT_DOUBLE_EQ(f.content->y, 0);
    f.drag(50, 150);
    f.release();
    f.d.runFor(50);
    const double caught = f.content->y;
    f.d.touch(platform::TouchPhase::Began, 150, 100);  // a new press catches the content where it is
    // Longer than a whole settle, so one that was still running would have brought the content
    // back to 0.
    f.d.runFor(300);
    EXPECT_DOUBLE_EQ(f.content->y, caught);
    f.release();
    f.d.touch(platform::TouchPhase::Moved, 150, 190);  // the press has ended: no longer followed
    EXPECT_DOUBLE_EQ(f.content->y, caught);
}

TEST(Text, ElasticShortContentKeepsItsTopAndOtherAxisAndOptions) {
    {
        ElasticFixture f(2);  // 100 tall in a 200 window
        f.text->enableElasticScrolling(f.content, 0, 200);
        f.drag(150, 100);
        // 200 − 100 would put the lower bound at +100, below the top, so the top serves as both
        // bounds: a pull of -50 gives -5 and settles to 0.
        EXPECT_DOUBLE_EQ(f.content->y, -5);
        f.release();
        f.d.runFor(251);
        EXPECT_DOUBLE_EQ(f.content->y, 0);
    }
    {
        ElasticFixture f;
        // Set before scrolling is enabled, because the starting position is part of the bound.
        f.content->x = 20;
        // Along x with elasticity 0.5 and a 100 ms settle; the bound is top + position.
        f.text->enableElasticScrolling(f.content, 0, 200, 0.5, 100, "x");
        f.drag(100, 140, "x");
        // The 40 pulled past the bound at 20 counts half, giving 20 + 20.
        EXPECT_DOUBLE_EQ(f.content->x, 40);
        EXPECT_DOUBLE_EQ(f.content->y, 0);
        f.release();
        f.d.runFor(101);
        EXPECT_DOUBLE_EQ(f.content->x, 20);
    }
}

// Numeric text such as "0" is refused here, although thousands() accepts it.
TEST(Text, ElasticArgumentErrors) {
    ElasticFixture f;
    const struct {
        Value top, height;
        const char* message;
    } cases[] = {
        {"0", 200, "Invalid argument #1 in enableElasticScrolling. Expected number got string"},
        {Value(), 200, "Invalid argument #1 in enableElasticScrolling. Expected number got nil"},
        {0, Value(true), "Invalid argument #2 in enableElasticScrolling. Expected number got boolean"},
    };
    for (const auto& c : cases) {
        try {
            f.text->enableElasticScrolling(f.content, c.top, c.height);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
