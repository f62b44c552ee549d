// The voice builder's pitch track, on made-up voices whose pitch is known: a buzz at
// a gliding pitch through a vowel's formants.

#include "Pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;

// A pulse train from `fromHz` to `toHz` (a glide even in semitones) over `seconds`,
// through two resonances (a vowel's first and second formants), after `silence` s of quiet.
std::vector<float> voice(double fromHz, double toHz, double seconds, double f1, double f2,
                         double silence = 0) {
    std::vector<float> out(static_cast<std::size_t>(silence * kRate), 0.0f);
    struct Resonance {
        double a1, a2, y1 = 0, y2 = 0;
        double run(double x) {
            const double y = x - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    auto resonance = [](double hz) {
        const double r = std::exp(-M_PI * 80.0 / kRate), w = 2 * M_PI * hz / kRate;
        return Resonance{-2 * r * std::cos(w), r * r};
    };
    Resonance a = resonance(f1), b = resonance(f2);
    const auto n = static_cast<std::size_t>(seconds * kRate);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        phase += fromHz * std::pow(toHz / fromHz, t) / kRate;
        double pulse = 0;
        if (phase >= 1) {
            phase -= 1;
            pulse = 1;
        }
        const double x = a.run(pulse);
        out.push_back(static_cast<float>(0.02 * (x + 0.5 * b.run(pulse))));
    }
    return out;
}

TEST(VoicePitch, TracksTheRangeAndTheEndOfAKnownTune) {
    struct Case {
        const char* what;
        std::vector<float> sound;
        double range, end;  // semitones; the end only by its sign (0: level)
    };
    const double glide = 12 * std::log2(150.0 / 100.0);  // 7.0
    const std::vector<Case> cases = {
        // p5 to p95 of an even glide spans 90 % of it.
        {"rising, an open vowel", voice(100, 150, 0.6, 700, 1200), 0.9 * glide, 1},
        {"falling, after quiet", voice(150, 100, 0.6, 700, 1200, 0.3), 0.9 * glide, -1},
        // The first formant of a close vowel sits near 270 Hz: it must not pass for the pitch.
        {"level, a close vowel", voice(110, 110, 0.6, 270, 2300), 0.0, 0},
        {"low and level", voice(75, 75, 0.5, 500, 1500), 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto track = kovira::tools::trackPitch(c.sound, kRate);
        const auto voiced = track.voiced();
        ASSERT_GE(voiced.size(), 30u) << "voiced steps";
        EXPECT_NEAR(track.rangeSemitones(), c.range, 0.6);
        if (c.end > 0) {
            EXPECT_GT(track.endSemitones(), 2.0);
        } else if (c.end < 0) {
            EXPECT_LT(track.endSemitones(), -2.0);
        } else {
            EXPECT_NEAR(track.endSemitones(), 0.0, 0.3);
        }
        for (double hz : voiced) {
            EXPECT_GT(hz, 70.0);
            EXPECT_LT(hz, 160.0) << "an octave or formant taken for the pitch";
        }
    }
}

TEST(VoicePitch, SilenceAndTooShortASoundHaveNoTune) {
    const std::vector<float> silence(kRate / 2, 0.0f);
    EXPECT_TRUE(kovira::tools::trackPitch(silence, kRate).voiced().empty());
    EXPECT_EQ(kovira::tools::trackPitch(silence, kRate).rangeSemitones(), 0.0);
    const auto blip = voice(120, 120, 0.01, 700, 1200);
    EXPECT_EQ(kovira::tools::trackPitch(blip, kRate).rangeSemitones(), 0.0);
}

}  // namespace
