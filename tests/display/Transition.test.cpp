/*
 * Drives tweens and timelines on small rectangles and checks where the objects end up, which
 * callbacks ran and how often. Each test builds its own DisplayRuntime, starts work through
 * d.transition with a table of parameters, and then moves the clock with runFor. A tween counts as
 * finished once runFor has covered more than its time, for instance 250 for a time of 200.
 */
#include <gtest/gtest.h>

#include "display/DisplaySupport.hpp"

using namespace kovira;
using namespace kovira::display;
using kovira::test::DisplayRuntime;
using kovira::test::fn;

TEST(Transition, AListTweenCompletesOnceAndClearsTheCallersCompletion) {
    DisplayRuntime d;
    auto list = Table::make();
    for (int i = 0; i < 4; ++i) list->push(d.display->newRect({0, 0, 1, 1}));
    int done = 0;
    auto params =
        Table::record({{"x", 100}, {"time", 200}, {"onComplete", fn([&](const Args&) { ++done; })}});
    // A list target gives back nil rather than a handle. The callback is also taken out of the
    // caller's own table, so a table used for a second call needs onComplete set again.
    EXPECT_TRUE(d.transition->to(Value(list), params).isNil());
    EXPECT_TRUE(params->get("onComplete").isNil());
    d.runFor(250);
    EXPECT_EQ(done, 1);
    for (const auto& o : list->items()) EXPECT_DOUBLE_EQ(o.get("x").asNumber(), 100);

    auto two = Table::list({d.display->newRect({0, 0, 1, 1}), d.display->newRect({0, 0, 1, 1})});
    int fromDone = 0;
    d.transition->from(
        Value(two),
        Table::record({{"alpha", 0}, {"time", 100}, {"onComplete", fn([&](const Args&) { ++fromDone; })}}));
    d.runFor(150);
    // Here onComplete runs for each object, so two rectangles give 2, whereas the call to "to"
    // above ran it once for a list of four.
    EXPECT_EQ(fromDone, 2);
}

TEST(Transition, CancelAbsentTargetsListsAndHandles) {
    DisplayRuntime d;
    auto a = d.display->newRect({0, 0, 1, 1});
    auto b = d.display->newRect({0, 0, 1, 1});
    auto other = d.display->newRect({0, 0, 1, 1});
    Value ha = d.transition->to(Value(a), Table::record({{"x", 50}, {"time", 100}}));
    Value hb = d.transition->to(Value(b), Table::record({{"x", 50}, {"time", 100}}));
    d.transition->to(Value(other), Table::record({{"x", 50}, {"time", 100}}));
    d.transition->cancel(Value());  // nothing: the others go on
    // No frame has run yet, so a and b must still be at their starting x of 0 afterwards.
    d.transition->cancel(Value(Table::list({ha, hb})));
    d.runFor(150);
    EXPECT_DOUBLE_EQ(a->x, 0);
    EXPECT_DOUBLE_EQ(b->x, 0);
    EXPECT_DOUBLE_EQ(other->x, 50);
    EXPECT_TRUE(d.transition->to(Value(), Table::record({{"x", 1}})).isNil());
}

TEST(Transition, RemoveOnCompleteLeavesNothingBehind) {
    DisplayRuntime d;
    auto o = d.display->newRect({0, 0, 1, 1});
    d.transition->to(
        Value(o),
        Table::record({{"alpha", 0}, {"time", 100}, {"onComplete", d.transition->removeOnComplete()}}));
    d.runFor(150);
    EXPECT_TRUE(o->removed());
}

TEST(Transition, TimelineRunsStepsInTurnWithTheirCallbacks) {
    DisplayRuntime d;
    auto o = d.display->newRect({0, 0, 1, 1});
    std::vector<std::string> log;
    auto steps = Table::list({
        Table::record(
            {{"x", 10},
             {"time", 100},
             {"onStart", fn([&](const Args&) { log.push_back("start1 x=" + std::to_string(int(o->x))); })},
             {"onComplete", fn([&](const Args& a) { log.push_back(a[0] == Value(o) ? "done1" : "?"); })}}),
        Table::record(
            {{"x", 20},
             {"time", 100},
             {"onStart", fn([&](const Args&) { log.push_back("start2 x=" + std::to_string(int(o->x))); })},
             {"onComplete", fn([&](const Args&) { log.push_back("done2"); })}}),
    });
    d.transition->timeline(o, steps);
    d.runFor(250);
    EXPECT_EQ(log, (std::vector<std::string>{"start1 x=0", "done1", "start2 x=10", "done2"}));
    EXPECT_EQ(steps->length(), 2u);  // the caller's list is not consumed

    // Cancelling the running step stops the timeline.
    auto p = d.display->newRect({0, 0, 1, 1});
    int second = 0;
    d.transition->timeline(
        p, Table::list(
               {Table::record({{"x", 10}, {"time", 100}}),
                Table::record({{"x", 20}, {"time", 100}, {"onStart", fn([&](const Args&) { ++second; })}})}));
    d.runFor(50);
    // The object's transition field holds the handle of the running step. At 50 of 100 the first
    // step is half done, and since a cancelled step does not lead on to the next, onStart of the
    // second must not fire.
    d.transition->cancel(p->get("transition"));
    d.runFor(300);
    EXPECT_EQ(second, 0);
}
