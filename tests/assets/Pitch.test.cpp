// The voice builder's pitch track, on made-up voices whose pitch is known: a buzz at
// a gliding pitch through a vowel's formants.

#include "Pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assets/MadeUpVoice.hpp"

namespace {

using kovira::test::kVoiceRate;
constexpr int kPitchRate = kVoiceRate;
using kovira::test::madeUpVoice;

TEST(VoicePitch, TracksTheRangeAndTheEndOfAKnownTune) {
    struct Case {
        const char* what;
        std::vector<float> sound;
        double range, end;  // semitones; the end only by its sign (0: level)
    };
    const double glide = 12 * std::log2(150.0 / 100.0);  // 7.0
    const std::vector<Case> cases = {
        // p5 to p95 of an even glide spans 90 % of it.
        {"rising, an open vowel", madeUpVoice(100, 150, 0.6, 700, 1200), 0.9 * glide, 1},
        {"falling, after quiet", madeUpVoice(150, 100, 0.6, 700, 1200, 0.3), 0.9 * glide, -1},
        // The first formant of a close vowel sits near 270 Hz: it must not pass for the pitch.
        {"level, a close vowel", madeUpVoice(110, 110, 0.6, 270, 2300), 0.0, 0},
        {"low and level", madeUpVoice(75, 75, 0.5, 500, 1500), 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto track = kovira::tools::trackPitch(c.sound, kPitchRate);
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
    const std::vector<float> silence(kPitchRate / 2, 0.0f);
    EXPECT_TRUE(kovira::tools::trackPitch(silence, kPitchRate).voiced().empty());
    EXPECT_EQ(kovira::tools::trackPitch(silence, kPitchRate).rangeSemitones(), 0.0);
    const auto blip = madeUpVoice(120, 120, 0.01, 700, 1200);
    EXPECT_EQ(kovira::tools::trackPitch(blip, kPitchRate).rangeSemitones(), 0.0);
}

}  // namespace

TEST(VoicePitch, FindsTheLastSyllableAndHowItsTuneMoves) {
    struct Case {
        const char* what;
        std::vector<float> sound;
        double longestSeconds;   // the last syllable is no longer than this
        double lowest, highest;  // how its tune moves, semitones
    };
    // A falling syllable, a pause (an unvoiced consonant) and a rising one.
    std::vector<float> twoSyllables = madeUpVoice(130, 100, 0.3, 700, 1200);
    const std::vector<float> rising = madeUpVoice(90, 120, 0.2, 500, 1500, 0.1);
    twoSyllables.insert(twoSyllables.end(), rising.begin(), rising.end());
    const std::vector<Case> cases = {
        // 90 → 120 Hz is +5.0 st; the first and last three steps sit inside the glide.
        {"the rise after a pause, not the fall before it", twoSyllables, 0.25, 3.5, 5.0},
        // A word voiced throughout: its last 0.25 s of a 0.6 s glide over +7 st.
        {"the end of a word voiced throughout", madeUpVoice(150, 100, 0.6, 700, 1200), 0.26, -3.0, -1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto track = kovira::tools::trackPitch(c.sound, kPitchRate);
        const auto syllable = track.lastSyllable();
        ASSERT_GT(syllable.last, syllable.first);
        EXPECT_LE(static_cast<double>(syllable.last - syllable.first) * track.stepSeconds, c.longestSeconds);
        EXPECT_GE(track.lastSyllableSemitones(), c.lowest);
        EXPECT_LE(track.lastSyllableSemitones(), c.highest);
        // Between the voiced steps the pitch is theirs, interpolated; before them there is none.
        const std::size_t mid = (syllable.first + syllable.last) / 2;
        EXPECT_NEAR(track.hzAt(track.stepCentre(mid)), track.hz[mid], 1e-9);
        EXPECT_EQ(track.hzAt(-1.0), 0.0);
    }
}
