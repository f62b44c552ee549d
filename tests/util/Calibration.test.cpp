#include "util/Calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kovira::util {
namespace {

TEST(Calibration, MedianAndSpread) {
    struct Case {
        std::vector<double> values;
        std::optional<double> median;
        double iqr;
    };
    const Case cases[] = {
        {{}, std::nullopt, 0},
        {{7}, 7, 0},
        {{3, 1}, 2, 1},                    // even count: between the middle two
        {{5, 1, 4, 2, 3}, 3, 2},           // order does not matter
        {{10, 20, 30, 40, 1000}, 30, 20},  // one wild tap moves neither much
        {{-40, -40, -40, -40}, -40, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(median(c.values), c.median);
        EXPECT_DOUBLE_EQ(interquartileRange(c.values), c.iqr);
    }
}

TEST(Calibration, MedianOfFrameSteppedTaps) {
    const double frame = 1000.0 / 60;
    struct Case {
        std::vector<double> values;
        double step, median;
    };
    const Case cases[] = {
        // Taps 30 to 50 ms late seen at the nearest frame: seven at 33.3, five at 50.
        {{frame * 2, frame * 2, frame * 2, frame * 2, frame * 2, frame * 2, frame * 2, frame * 3, frame * 3,
          frame * 3, frame * 3, frame * 3},
         frame,
         frame * 1.5 + 6.0 / 7 * frame},
        {{20, 20, 20}, 10, 20},  // one step: its centre
        {{5, 1, 3}, 0, 3},       // no step: the plain median
        {{-10, -10, 10, 10}, 20, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(*steppedMedian(c.values, c.step), c.median, 1e-9);
    EXPECT_FALSE(steppedMedian({}, frame));
}

// Taps at every beat of a 20-beat track starting at 1000 ms, each `late` ms after it.
std::vector<double> tapsAt(const std::vector<double>& late) {
    std::vector<double> taps;
    for (std::size_t i = 0; i < late.size(); ++i)
        taps.push_back(1000 + 500.0 * static_cast<double>(i) + late[i]);
    return taps;
}

TEST(Calibration, Verdicts) {
    const ClickTrack track{1000, 500, 20};
    struct Case {
        const char* what;
        std::vector<double> taps;
        std::optional<double> offset;
        std::size_t usable;
    };
    std::vector<double> twelve(12, 40.0);
    std::vector<double> eleven(11, 40.0);
    // The first four taps are wild and must not count.
    std::vector<double> wildStart = {-240, 240, -200, 200, 30, 30, 30, 30, 30, 30, 30, 30};
    std::vector<double> spread = {0, 0, 0, 0, -80, 80, -80, 80, -80, 80, -80, 80};
    std::vector<double> justTight = {0, 0, 0, 0, 10, 10, 10, 40, 40, 70, 70, 70};  // IQR 60: still a figure
    const Case cases[] = {
        {"twelve taps 40 ms late", tapsAt(twelve), 40, 8},
        {"eleven taps leave seven usable", tapsAt(eleven), std::nullopt, 7},
        {"ignored taps", tapsAt(wildStart), 30, 8},
        {"spread above 60 ms", tapsAt(spread), std::nullopt, 8},
        {"spread of 60 ms", tapsAt(justTight), 40, 8},
        {"early taps give a negative offset", tapsAt(std::vector<double>(20, -25)), -25, 16},
        {"no taps", {}, std::nullopt, 0},
        // Taps far outside the track pair with no beat.
        {"outside the track",
         {0, 0, 0, 0, 0, 100, 200, 300, 20000, 20500, 21000, 22000, 30000},
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CalibrationVerdict v = judgeTaps(c.taps, track);
        EXPECT_EQ(v.usableTaps, c.usable);
        ASSERT_EQ(v.offsetMs.has_value(), c.offset.has_value());
        if (c.offset) {
            EXPECT_NEAR(*v.offsetMs, *c.offset, 1e-9);
        }
    }
}

TEST(Calibration, TapsNearTheEdgeOfABeatPairWithTheNearestBeat) {
    // 260 ms late is nearer the next beat: it counts as 240 ms early.
    const ClickTrack track{0, 500, 20};
    std::vector<double> taps(4, 0.0);
    for (int i = 0; i < 8; ++i) taps.push_back(500.0 * i + 260);
    const CalibrationVerdict v = judgeTaps(taps, track);
    ASSERT_TRUE(v.offsetMs);
    EXPECT_DOUBLE_EQ(*v.offsetMs, -240);
}

}  // namespace
}  // namespace kovira::util
