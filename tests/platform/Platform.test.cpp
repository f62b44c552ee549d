/*
 * Checks the headless platform: its simulated clock, timers, failing callbacks, application events
 * and letterbox metrics. Each test builds its own platform, and all but the letterbox test
 * register callbacks, run frames and compare what was recorded.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/HeadlessBackend.hpp"

using namespace kovira::platform;

TEST(HeadlessPlatform, ClockAdvancesExactlyOneSixtiethPerFrame) {
    auto p = makeHeadlessPlatform();
    std::vector<double> times;
    p->addEnterFrame([&](double t) { times.push_back(t); });
    p->run(4);
    ASSERT_EQ(times.size(), 4u);
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], i * 1000.0 / 60.0);
}

TEST(HeadlessPlatform, TimersFireOnceADelayHasPassedAndRepeatUntilCancelled) {
    auto p = makeHeadlessPlatform();
    int once = 0, forever = 0;
    p->setTimer(100, [&](int) { ++once; });
    auto h = p->setTimer(
        50, [&](int) { ++forever; }, 0);
    p->run(7);  // t = 0 … 100 ms
    EXPECT_EQ(once, 1);
    // Frames come every 16.7 ms, the fourth at 50 ms and the seventh at 100 ms, so the repeating
    // timer is due twice.
    EXPECT_EQ(forever, 2);
    EXPECT_TRUE(p->cancelTimer(h));
    EXPECT_FALSE(p->cancelTimer(h));
    p->run(10);
    EXPECT_EQ(forever, 2);
}

TEST(HeadlessPlatform, AFailingCallbackIsReportedAndTheFrameGoesOn) {
    auto p = makeHeadlessPlatform();
    p->console().capture();
    int after = 0;
    p->setTimer(0, [](int) { throw std::runtime_error("boom"); });
    p->addEnterFrame([&](double) { ++after; });
    p->run(2);
    EXPECT_EQ(after, 2);
    EXPECT_NE(p->console().capturedText().find("timer: boom"), std::string::npos);
}

TEST(HeadlessPlatform, StartAndExitAreDeliveredOnceEach) {
    auto p = makeHeadlessPlatform();
    std::vector<AppEvent> seen;
    p->addAppListener([&](AppEvent e) { seen.push_back(e); });
    p->postAppEvent(AppEvent::Suspend);
    p->run(3);
    p->deliverAppEvent(AppEvent::Exit);
    // Suspend was posted before the first frame yet follows Start, and three frames give just one
    // Start.
    EXPECT_EQ(seen, (std::vector<AppEvent>{AppEvent::Start, AppEvent::Suspend, AppEvent::Exit}));
}

TEST(HeadlessPlatform, LetterboxScaleAndOrigin) {
    DeviceProfile ipad = *findDeviceProfile("ipad");  // 1536 x 2048 portrait
    auto p = makeHeadlessPlatform(ipad);
    // The iPad is relatively wider than the content: height fits, sides are letterboxed.
    EXPECT_DOUBLE_EQ(p->contentScaleX(), 480.0 / 2048.0);
    // Fitting the height gives 2048 / 480 = 4.27 pixels a unit, so the screen is 1536 / 4.27 = 360
    // units wide; the 40 beyond the 320 of content split into 20 on each side.
    EXPECT_DOUBLE_EQ(p->screenOriginX(), -20.0);
    EXPECT_DOUBLE_EQ(p->screenOriginY(), 0.0);
}
