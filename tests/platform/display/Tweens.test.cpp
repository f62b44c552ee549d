/*
 * Steps tweens on a headless platform and checks what the objects hold after each frame. Tests
 * that need a clock build their own Fixture, so no tween or time carries over between them. A
 * tween is started with parameters, then the test runs frames by hand. The first frame runs at t =
 * 0, so after n frames the last step was at (n - 1) / 60 s, and the frame counts below follow from
 * that.
 */
#include "platform/display/Tweens.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"

using namespace kovira;
using namespace kovira::platform;

namespace {

constexpr double kFrame = 1000.0 / 60.0;

// The platform must stay the first member: members are initialised in order, and both references
// are taken from it.
struct Fixture {
    std::unique_ptr<Platform> p = makeHeadlessPlatform();
    DisplaySystem& d = DisplaySystem::of(*p);
    Tweens& tweens = Tweens::of(*p);
};

TweenParams params(std::vector<std::pair<std::string, double>> values, double time) {
    TweenParams tp;
    tp.values = std::move(values);
    tp.time = time;
    return tp;
}

}  // namespace

TEST(Tweens, LinearTweenFollowsThePlatformClockFrameByFrameAndCompletesOnce) {
    Fixture f;
    f.d.setDrawingEnabled(false);
    auto r = f.d.newRect(0, 0, 10, 10);
    int completions = 0;
    ObjectRef completedWith;
    auto tp = params({{"x", 100}}, 100);
    tp.onComplete = [&](const ObjectRef& o) {
        ++completions;
        completedWith = o;
    };
    f.tweens.to(r, tp);  // made at t = 0
    std::vector<double> xs;
    // Frame 5 runs at 83.3 ms and gives x = 83.3; frames 7 and 8 lie past the end and would show
    // an overshoot or a second completion.
    for (int i = 0; i < 9; ++i) {
        f.p->runFrame();
        xs.push_back(r->x);
    }
    // Frame i runs at i/60 s; the tween ends on the first frame at or past 100 ms (frame 6).
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(xs[i], 100 * (i * kFrame) / 100, 1e-9) << i;
    EXPECT_DOUBLE_EQ(xs[6], 100);
    EXPECT_DOUBLE_EQ(xs[8], 100);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(completedWith.get(), r.get());
    EXPECT_EQ(f.tweens.count(), 0u);
}

TEST(Tweens, DelayDeltaAndDefaultTime) {
    Fixture f;
    auto r = f.d.newRect(50, 0, 10, 10);
    TweenParams tp;  // default time 500 ms
    tp.values = {{"x", 10}};
    // With delta the 10 is added to the start value, so x ends at 60 + 10 = 70 and not at 10.
    tp.delta = true;
    tp.delay = 100;
    bool started = false;
    tp.onStart = [&](const ObjectRef&) { started = true; };
    f.tweens.to(r, tp);
    r->x = 60;    // moved before the delay ends: the start value is read when it starts
    f.p->run(6);  // t = 0 … 83 ms
    EXPECT_FALSE(started);
    EXPECT_DOUBLE_EQ(r->x, 60);
    f.p->runFrame();  // t = 100 ms: starts
    EXPECT_TRUE(started);
    EXPECT_DOUBLE_EQ(r->x, 60);
    while (f.p->now() < 600 - 1e-9) f.p->runFrame();
    // One frame more than the loop, so the last step is at or past 600 ms: 100 of delay plus the
    // default 500.
    f.p->runFrame();
    EXPECT_DOUBLE_EQ(r->x, 70);
}

TEST(Tweens, EasingsFollowPennersCurves) {
    struct Case {
        const char* name;
        double at, expected;
    };
    // Worked values: inOutQuad at 0.25 is 2 * 0.25² = 0.125, and outBack passes 1 before it
    // settles. A name may carry the "easing." prefix, and an unknown name falls back to linear.
    const Case cases[] = {
        {"linear", 0.25, 0.25},       {"inQuad", 0.5, 0.25},         {"outQuad", 0.5, 0.75},
        {"inOutQuad", 0.25, 0.125},   {"inOutQuad", 0.75, 0.875},    {"outBack", 0.5, 1.0876975},
        {"outBounce", 0.5, 0.765625}, {"easing.outQuad", 0.5, 0.75}, {"noSuchCurve", 0.3, 0.3},
    };
    for (const auto& c : cases) {
        auto e = easingByName(c.name);
        EXPECT_NEAR(e(c.at), c.expected, 1e-6) << c.name;
        EXPECT_NEAR(e(0), 0, 1e-9) << c.name;
        EXPECT_NEAR(e(1), 1, 1e-9) << c.name;
    }
}

TEST(Tweens, CancelByHandleOrByObjectStopsWithoutCompleting) {
    Fixture f;
    auto a = f.d.newRect(0, 0, 10, 10);
    auto b = f.d.newRect(0, 0, 10, 10);
    int done = 0;
    auto tp = params({{"x", 100}}, 100);
    tp.onComplete = [&](const ObjectRef&) { ++done; };
    auto ha = f.tweens.to(a, tp);
    f.tweens.to(b, tp);
    // A second tween on another property of b, so cancelling by object has to find two.
    f.tweens.to(b, params({{"alpha", 0}}, 100));
    f.p->run(2);
    EXPECT_TRUE(f.tweens.cancel(ha));
    EXPECT_FALSE(f.tweens.cancel(ha));
    EXPECT_EQ(f.tweens.cancelAll(*b), 2u);
    // The last step was at 16.7 ms, so x is about 16.7; cancelling leaves it there and does not
    // jump to either end.
    double ax = a->x;
    f.p->run(10);
    EXPECT_EQ(done, 0);
    EXPECT_DOUBLE_EQ(a->x, ax);
    EXPECT_FALSE(f.tweens.to(nullptr, tp));
}

TEST(Tweens, ATweenOfARemovedObjectStopsQuietly) {
    Fixture f;
    auto r = f.d.newRect(0, 0, 10, 10);
    int done = 0;
    auto tp = params({{"x", 100}}, 100);
    tp.onComplete = [&](const ObjectRef&) { ++done; };
    f.tweens.to(r, tp);
    f.p->run(2);
    // The test still holds r, so it is the removal that ends the tween, not the object's
    // destruction.
    r->removeSelf();
    f.p->run(10);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(f.tweens.count(), 0u);
}

TEST(Tweens, FromShowsTheGivenValuesAtOnceAndReturns) {
    Fixture f;
    auto r = f.d.newRect(0, 0, 10, 10);
    r->alpha = 0.8;
    // The value held at the call, 0.8, becomes the target. The fourth frame runs at 50 ms, exactly
    // the duration.
    f.tweens.from(r, params({{"alpha", 0}}, 50));
    EXPECT_DOUBLE_EQ(r->alpha, 0);
    f.p->run(4);
    EXPECT_DOUBLE_EQ(r->alpha, 0.8);
}

TEST(Tweens, ACompletionMayStartTheNextTweenAndAFailingOneIsReported) {
    Fixture f;
    f.p->console().capture();
    auto r = f.d.newRect(0, 0, 10, 10);
    auto first = params({{"x", 10}}, 0);
    first.onComplete = [&](const ObjectRef& o) {
        auto second = params({{"y", 10}}, 0);
        // The throw must not escape from runFrame; it ends up as text on the console, which is why
        // capturing starts first.
        second.onComplete = [](const ObjectRef&) { throw std::runtime_error("bad completion"); };
        f.tweens.to(o, second);
    };
    f.tweens.to(r, first);
    f.p->runFrame();
    EXPECT_DOUBLE_EQ(r->x, 10);
    EXPECT_DOUBLE_EQ(r->y, 0);  // the chained tween steps next frame
    f.p->runFrame();
    EXPECT_DOUBLE_EQ(r->y, 10);
    EXPECT_NE(f.p->console().capturedText().find("bad completion"), std::string::npos);
}

TEST(Tweens, ParamsFromARecord) {
    Fixture f;
    auto r = f.d.newRect(0, 0, 10, 10);
    int calls = 0;
    auto rec = Table::record({{"time", 100},
                              {"x", 40},
                              {"transition", "outQuad"},
                              {"onComplete", Value::function([&](const Args& a) {
                                   // A wrong argument adds 100, so the final check for 1 covers
                                   // both the argument and the number of calls.
                                   calls += a.size() == 1 && a[0].object<Rect>() == r ? 1 : 100;
                                   return Value();
                               })}});
    f.tweens.to(r, TweenParams::fromTable(rec));
    f.p->run(4);  // t = 50 ms at the last frame
    // 50 of 100 ms is 0.5, which outQuad maps to 0.75, so x is 30.
    EXPECT_NEAR(r->x, 40 * 0.75, 1e-9);
    f.p->run(4);
    EXPECT_DOUBLE_EQ(r->x, 40);
    EXPECT_EQ(calls, 1);
}
