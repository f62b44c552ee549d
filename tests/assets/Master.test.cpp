// The music builder's mastering: loudness brought to its target with the peaks
// under their ceiling, the peaks between the samples included when asked.

#include "Master.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "meter/Meter.hpp"

namespace {

using namespace kovira::tools;

// Four seconds of a 200 Hz bed with a 5 ms burst at a quarter of the sample rate every
// half second, its samples an eighth of a turn off the crests: once the limiter holds
// the samples at the ceiling, the waveform between them still rises 3 dB over it.
Bus burstsOverABed() {
    Bus bus(static_cast<std::size_t>(4 * kSampleRate));
    const auto burst = static_cast<std::size_t>(0.005 * kSampleRate), every = std::size_t{kSampleRate / 2};
    for (std::size_t i = 0; i < bus.size(); ++i) {
        double v = 0.2 * std::sin(kTwoPi * 200.0 * static_cast<double>(i) / kSampleRate);
        if (i % every < burst) v += std::sin(kPi / 2.0 * static_cast<double>(i) + kPi / 4.0);
        bus.l[i] = bus.r[i] = static_cast<float>(v);
    }
    return bus;
}

TEST(Master, BringsTheLoudnessToItsTargetAndKeepsTheTruePeakUnderItsLimitWhenAsked) {
    struct Case {
        double truePeakDb;  // the limit asked for (100: none)
        double atMostDbtp, atLeastDbtp;
    };
    // Without a true-peak limit only the samples are held at -2 dBFS, and the bursts'
    // peaks between them reach well over -1 dBTP; with one, they stay under it.
    for (const Case& c : {Case{100.0, 100.0, -0.5}, Case{-1.5, -1.45, -1.7}}) {
        SCOPED_TRACE(c.truePeakDb);
        Bus bus = burstsOverABed();
        const double reached = master(bus, -14.0, -2.0, true, c.truePeakDb);
        EXPECT_NEAR(reached, -14.0, 0.02);
        EXPECT_NEAR(kovira::meter::integratedLufs(bus.l, bus.r, kSampleRate), reached, 0.01);
        EXPECT_LE(peakLevel(bus), std::pow(10.0, -2.0 / 20.0) + 1e-6);
        const double tp = kovira::meter::truePeakDb(bus.l, bus.r, kSampleRate);
        EXPECT_LE(tp, c.atMostDbtp);
        EXPECT_GE(tp, c.atLeastDbtp);
    }
}

}  // namespace
