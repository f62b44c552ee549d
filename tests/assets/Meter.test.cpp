// The loudness meter that the sound tools master with and the asset tests measure
// with, on signals whose figures are known: reference tones, level steps, a peak
// between the samples, bands, a kick over a bass.

#include "meter/Meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace kovira::meter;

constexpr int kMeterRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A sine of `hz` at `peakDbfs` for `seconds`, appended to `to`, with the phase given.
void tone(std::vector<float>& to, double hz, double peakDbfs, double seconds, double phase = 0.0) {
    const double a = std::pow(10.0, peakDbfs / 20.0);
    const auto n = static_cast<std::size_t>(seconds * kMeterRate);
    for (std::size_t i = 0; i < n; ++i)
        to.push_back(
            static_cast<float>(a * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kMeterRate + phase)));
}

TEST(Meter, ReadsReferenceTonesAndStepsAsAnR128MeterDoes) {
    // A 1 kHz tone at -23 dBFS in both channels reads -23 LUFS; 20 s at -20 dBFS then
    // 20 s at -30 dBFS has a loudness range of 10 LU.
    std::vector<float> ref;
    tone(ref, 1000.0, -23.0, 20.0);
    EXPECT_NEAR(integratedLufs(ref, ref, kMeterRate), -23.0, 0.1);
    EXPECT_NEAR(loudnessRange(ref, ref, kMeterRate), 0.0, 0.1);

    std::vector<float> step;
    tone(step, 1000.0, -20.0, 20.0);
    tone(step, 1000.0, -30.0, 20.0);
    EXPECT_NEAR(loudnessRange(step, step, kMeterRate), 10.0, 0.2);

    // Short-term levels follow the step 3 s behind; as a loop, the first windows hear
    // the quiet end, otherwise they are silent until 3 s have passed.
    const auto once = shortTermLevels(step, step, kMeterRate, 1.0, false);
    const auto loop = shortTermLevels(step, step, kMeterRate, 1.0, true);
    ASSERT_EQ(once.size(), 40u);
    ASSERT_EQ(loop.size(), 40u);
    EXPECT_EQ(once[0], kSilence);
    EXPECT_NEAR(once[10], -20.0, 0.1);
    EXPECT_NEAR(once[30], -30.0, 0.1);
    EXPECT_NEAR(loop[10], -20.0, 0.1);
    EXPECT_LT(loop[0], -21.0) << "the window ending 1 s in holds 2 s of the quiet end";
    EXPECT_GT(loop[0], -30.0);
}

TEST(Meter, CountsThePeakBetweenTheSamples) {
    // A tone at a quarter of the rate, sampled 45 degrees off its crests: every sample
    // is at 0.707 of the crest, which the true peak still finds.
    std::vector<float> s;
    tone(s, kMeterRate / 4.0, -6.0, 2.0, kPi / 4.0);
    float samplePeak = 0.0f;
    for (float v : s) samplePeak = std::max(samplePeak, std::fabs(v));
    EXPECT_NEAR(20.0 * std::log10(samplePeak), -9.0, 0.1);
    EXPECT_NEAR(truePeakDb(s, s, kMeterRate), -6.0, 0.3);
}

TEST(Meter, SilenceAndShortClips) {
    const std::vector<float> silent(kMeterRate * 2, 0.0f), none;
    EXPECT_EQ(integratedLufs(silent, silent, kMeterRate), kSilence);
    EXPECT_EQ(truePeakDb(silent, silent, kMeterRate), kSilence);
    EXPECT_EQ(loopedLufs(none, none, kMeterRate), kSilence);
    // 100 ms of tone is shorter than a block: once it reads as silence, looped as the tone.
    std::vector<float> blip;
    tone(blip, 1000.0, -23.0, 0.1);
    EXPECT_EQ(integratedLufs(blip, blip, kMeterRate), kSilence);
    EXPECT_NEAR(loopedLufs(blip, blip, kMeterRate), -23.0, 0.2);
}

TEST(Meter, BandsKeepWhatLiesInThem) {
    // Tones inside the speech band keep their loudness; tones outside lose most of it.
    struct Case {
        double hz;
        bool inBand;
    };
    for (const Case& c : {Case{1000.0, true}, Case{2000.0, true}, Case{80.0, false}, Case{12000.0, false}}) {
        std::vector<float> s;
        tone(s, c.hz, -20.0, 5.0);
        const double whole = integratedLufs(s, s, kMeterRate), band = speechBandLufs(s, s, kMeterRate);
        if (c.inBand)
            EXPECT_NEAR(band, whole, 0.5) << c.hz << " Hz";
        else
            EXPECT_LT(band, whole - 20.0) << c.hz << " Hz";
    }
    std::vector<float> s;
    EXPECT_THROW(bandLimited(s, s, kMeterRate, 3000.0, 300.0), std::invalid_argument);
}

TEST(Meter, LowBandPeakToMedianTellsAKickFromABassUnderIt) {
    // Two bars at 120 bpm: a 50 Hz kick of 80 ms on every beat over a 70 Hz bass.
    auto track = [](double bassDb) {
        std::vector<float> s(static_cast<std::size_t>(4.0 * kMeterRate));
        const double bass = std::pow(10.0, bassDb / 20.0);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / kMeterRate, inBeat = std::fmod(t, 0.5);
            const double kick = inBeat < 0.08 ? 0.8 * std::sin(2.0 * kPi * 50.0 * inBeat) : 0.0;
            s[i] = static_cast<float>(kick + bass * std::sin(2.0 * kPi * 70.0 * t));
        }
        return s;
    };
    const auto buried = track(-1.0), clear = track(-24.0);
    const double buriedDb = lowBandPeakToMedianDb(buried, buried, kMeterRate);
    const double clearDb = lowBandPeakToMedianDb(clear, clear, kMeterRate);
    EXPECT_LT(buriedDb, 4.0);
    EXPECT_GT(clearDb, 12.0);
    std::vector<float> steady;
    tone(steady, 70.0, -10.0, 4.0);
    EXPECT_NEAR(lowBandPeakToMedianDb(steady, steady, kMeterRate), 0.0, 0.5);
}

}  // namespace
