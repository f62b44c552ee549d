// The voice builder's re-tuning of a line's last syllable, on made-up voices whose pitch
// is known: the pitch moves by what was asked, while the length, the vowel (its formants)
// and everything outside the bent stretch stay as they were.

#include "Psola.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Pitch.hpp"
#include "assets/MadeUpVoice.hpp"

namespace {

using kovira::test::kVoiceRate;
using kovira::test::madeUpVoice;
using namespace kovira::tools;

double semitones(double hz, double from) { return 12 * std::log2(hz / from); }

// The median pitch of the voiced steps whose windows lie within [from, to] s.
double pitchIn(const PitchTrack& track, double from, double to) {
    std::vector<double> v;
    for (std::size_t k = 0; k < track.hz.size(); ++k) {
        const double at = static_cast<double>(k) * track.stepSeconds;
        if (track.hz[k] > 0 && at >= from && at + track.windowSeconds <= to) v.push_back(track.hz[k]);
    }
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Where the spectrum's energy sits below 4 kHz over [from, to] s (its centroid, Hz): the
// vowel's formants, whatever the spacing of the harmonics under them.
double centroid(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<std::size_t>(from * kVoiceRate), b = static_cast<std::size_t>(to * kVoiceRate);
    const std::size_t n = b - a;
    double weighted = 0, total = 0;
    for (double hz = 50; hz < 4000; hz += 10) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            const double phase = 2 * M_PI * hz * static_cast<double>(i) / kVoiceRate;
            re += w * x[a + i] * std::cos(phase);
            im += w * x[a + i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        weighted += hz * power;
        total += power;
    }
    return weighted / total;
}

double largestStep(const std::vector<float>& x) {
    double most = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        most = std::max(most, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    return most;
}

TEST(VoiceBend, MovesThePitchAndKeepsTheLengthTheVowelAndTheRest) {
    struct Case {
        const char* what;
        double fromHz, toHz;  // the tune as spoken (a glide over 0.2 … 0.8 s)
        double f1, f2;        // its vowel
        double bend;          // semitones asked for at the stretch's end
        double rise;          // how soon the bend gets there (s)
    };
    const std::vector<Case> cases = {
        {"a level call bent up", 110, 110, 700, 1200, 5, 0.2},
        {"a rising statement bent down", 100, 125, 500, 1500, -4, 0.2},
        {"a close vowel bent up: its 270 Hz formant is not the pitch", 95, 95, 270, 2300, 6, 0.2},
        {"a low voice lifted whole at once", 76, 76, 700, 1200, 6, 0.04},
        {"asked for nothing", 120, 105, 700, 1200, 0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0.2 s of an unvoiced consonant (noise) before the vowel.
        std::vector<float> sound = madeUpVoice(c.fromHz, c.toHz, 0.6, c.f1, c.f2, 0.2);
        unsigned seed = 7;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * kVoiceRate); ++i) {
            seed = seed * 1103515245u + 12345u;
            sound[i] = 0.004f * (static_cast<float>(seed >> 16 & 0x7fff) / 16384.0f - 1.0f);
        }
        const PitchTrack track = trackPitch(sound, kVoiceRate);
        // The bend takes the vowel's second half, and holds from 0.7 s at the latest.
        const PitchBend bend{0.5, 0.8, c.bend, c.rise};
        const std::vector<float> bent = bendPitch(sound, kVoiceRate, track, bend);
        ASSERT_EQ(bent.size(), sound.size()) << "the length";
        const PitchTrack after = trackPitch(bent, kVoiceRate);

        // Before the bend the tune is as it was, after its rise it is moved by the bend.
        const double early = pitchIn(track, 0.25, 0.45), held = pitchIn(track, 0.7, 0.8);
        ASSERT_GT(early, 0);
        ASSERT_GT(held, 0);
        EXPECT_NEAR(semitones(pitchIn(after, 0.25, 0.45), early), 0.0, 0.2);
        EXPECT_NEAR(semitones(pitchIn(after, 0.7, 0.8), held), c.bend, 0.4);
        // The vowel stays itself: a pitch change by resampling would move its formants,
        // and with them this centroid, by the bend's ratio (+5 st: 33 %).
        const double vowel = centroid(sound, 0.7, 0.8);
        EXPECT_NEAR(centroid(bent, 0.7, 0.8) / vowel, 1.0, 0.06) << "formants moved";
        // The consonant before the stretch is left sample for sample.
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.45 * kVoiceRate); ++i)
            ASSERT_EQ(bent[i], sound[i]) << "changed before the bend at " << i;
        // No click: no jump from one sample to the next beyond what the voice itself has.
        EXPECT_LE(largestStep(bent), 1.25 * largestStep(sound));
        if (c.bend == 0) {
            for (std::size_t i = 0; i < sound.size(); ++i) ASSERT_NEAR(bent[i], sound[i], 1e-6) << i;
        }
    }
}

TEST(VoiceBend, MarksOnePeakAPeriod) {
    // A glide 90 → 140 Hz: the marks follow its period, each on a pulse's peak.
    const std::vector<float> sound = madeUpVoice(90, 140, 0.5, 600, 1400);
    const PitchTrack track = trackPitch(sound, kVoiceRate);
    const auto marks = pitchMarks(sound, kVoiceRate, track, 0.05, 0.45);
    ASSERT_GE(marks.size(), 40u);
    for (std::size_t i = 1; i < marks.size(); ++i) {
        const double at = static_cast<double>(marks[i]) / kVoiceRate;
        const double hz = track.hzAt(at);
        ASSERT_GT(hz, 0);
        EXPECT_NEAR(static_cast<double>(marks[i] - marks[i - 1]) * hz / kVoiceRate, 1.0, 0.08)
            << "a mark a period on at " << at << " s";
    }
}

}  // namespace
