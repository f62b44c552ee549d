#include "platform/audio/Decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/AudioFiles.hpp"

using namespace kovira::platform;
using kovira::testing::AudioFiles;

namespace {
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
}

TEST(Decoder, ThisLibsndfileReadsAndWritesMp3) { EXPECT_TRUE(Decoder::mp3Supported()); }

TEST(Decoder, Mp3KeepsItsExactLengthSoLoopsAreGapless) {
    // The encoder delay is written in the file's tag and stripped on reading: the decoded
    // length is the length written, for lengths that are no whole number of MP3 frames.
    AudioFiles files;
    for (long frames : {44100L, 12345L, 100000L}) {
        std::string path =
            files.sine("tone" + std::to_string(frames) + ".mp3", frames, 440, 0.5, 44100, kMp3);
        std::string error;
        auto pcm = Decoder::decodeAll(path, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(static_cast<long>(pcm.size() / 2), frames) << path;
        // The tone starts on the first sample (no leading silence from the encoder).
        float early = 0;
        for (int i = 0; i < 64; ++i) early = std::max(early, std::fabs(pcm.at(2 * i)));
        EXPECT_GT(early, 0.2f);
    }
}

TEST(Decoder, SeekingACompressedFileGivesTheSamplesAWholeDecodeHasThere) {
    AudioFiles files;
    for (auto [name, format] :
         {std::pair{"tone.mp3", kMp3}, std::pair{"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        std::string path = files.sine(name, 3 * 44100, 330, 0.5, 44100, format);
        std::string error;
        auto whole = Decoder::decodeAll(path, error);
        auto d = Decoder::open(path, error);
        ASSERT_TRUE(d) << error;
        // Forward, back and forward again, far into the file and near its start.
        for (std::int64_t at : {44100L, 1L, 100001L, 66150L, 0L, 132000L}) {
            ASSERT_TRUE(d->seek(at));
            std::vector<float> got(2 * 256);
            ASSERT_EQ(d->read(got.data(), 256), std::min<std::int64_t>(256, 3 * 44100 - at));
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR(got[i], whole[static_cast<std::size_t>(2 * at + i)], 1e-6)
                    << name << ": seek to " << at << ", sample " << i;
        }
    }
}

namespace {
// Every frame of a decoder, read straight from the start.
std::vector<float> readAll(Decoder& d) {
    std::vector<float> out(static_cast<std::size_t>(2 * d.frames()));
    EXPECT_EQ(d.read(out.data(), d.frames()), d.frames());
    return out;
}
// The largest difference, over output frames [from, to), between the left side and a tone.
double worstAgainst(const std::vector<float>& out, long from, long to, double hz, double amp) {
    double worst = 0;
    for (long j = from; j < to; ++j) {
        double want = amp * std::sin(2 * M_PI * hz * static_cast<double>(j) / 44100);
        worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(2 * j)] - want));
    }
    return worst;
}
}  // namespace

TEST(Decoder, AnotherRateIsConvertedBandLimitedOnTheExactOutputGrid) {
    // Output frame j is the source at time j / 44100: a tone read at another rate is the
    // same tone at the mixer's rate, in phase. A 5 kHz tone at 22,050 Hz tells a
    // band-limited conversion from an interpolating one (linear misses a 0.5 tone by 0.12 between
    // source frames), and the phase tells a converter that starts late or early.
    struct Case {
        int rate;
        double hz;
    };
    AudioFiles files;
    for (Case c : {Case{22050, 5000}, Case{48000, 3000}, Case{32000, 440}, Case{11025, 1000}}) {
        const long n = c.rate;  // one second
        std::string path = files.sine("tone" + std::to_string(c.rate) + ".wav", n, c.hz, 0.5, c.rate);
        std::string error;
        auto d = Decoder::open(path, error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->sourceRate(), c.rate);
        ASSERT_EQ(d->frames(), (n - 1) * 44100 / c.rate + 1);
        auto out = readAll(*d);
        // Away from the two ends, where the tone starts and stops abruptly.
        EXPECT_LT(worstAgainst(out, 2000, d->frames() - 2000, c.hz, 0.5), 1e-5) << c.rate << " Hz";
    }
}

TEST(Decoder, AToneAboveTheMixersLimitIsFilteredOutNotFoldedDown) {
    // 23 kHz fits a 48 kHz file but not 44.1 kHz output: kept, it would come back as a
    // loud 21.1 kHz tone; a converter with a proper filter leaves nearly nothing.
    AudioFiles files;
    std::string path = files.sine("high.wav", 48000, 23000, 0.5, 48000);
    std::string error;
    auto d = Decoder::open(path, error);
    ASSERT_TRUE(d) << error;
    auto out = readAll(*d);
    double energy = 0;
    long from = 2000, to = d->frames() - 2000;
    for (long j = from; j < to; ++j)
        energy += out[static_cast<std::size_t>(2 * j)] * out[static_cast<std::size_t>(2 * j)];
    double rms = std::sqrt(energy / static_cast<double>(to - from));
    EXPECT_LT(rms, 1e-3);  // the tone itself is 0.35 RMS
}

TEST(Decoder, SeekingAConvertedFileGivesTheFramesAStraightReadGives) {
    // Forward, back, near the start, across a block boundary and onto the last frames,
    // for a rate whose frames meet the output's every other frame and one where they
    // meet every 147th; the compressed file is sought by decoding forward.
    struct Case {
        const char* name;
        int rate;
        int format;
    };
    AudioFiles files;
    for (Case c : {Case{"a.wav", 22050, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                   Case{"b.wav", 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                   Case{"c.ogg", 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        std::string path = files.sine(c.name, 2 * c.rate, 660, 0.5, c.rate, c.format);
        std::string error;
        auto d = Decoder::open(path, error);
        ASSERT_TRUE(d) << error;
        auto whole = readAll(*d);
        const std::int64_t len = d->frames();
        for (std::int64_t at : {std::int64_t{44100}, std::int64_t{1}, std::int64_t{70001}, std::int64_t{300},
                                std::int64_t{0}, std::int64_t{4095}, len - 100, std::int64_t{12345}}) {
            ASSERT_TRUE(d->seek(at));
            std::vector<float> got(2 * 256);
            const std::int64_t want = std::min<std::int64_t>(256, len - at);
            ASSERT_EQ(d->read(got.data(), 256), want);
            for (std::int64_t i = 0; i < 2 * want; ++i)
                ASSERT_NEAR(got[static_cast<std::size_t>(i)], whole[static_cast<std::size_t>(2 * at + i)],
                            1e-6)
                    << c.name << ": seek to " << at << ", sample " << i;
        }
        // At the end nothing more comes.
        ASSERT_TRUE(d->seek(len));
        std::vector<float> none(2);
        EXPECT_EQ(d->read(none.data(), 1), 0);
    }
}

TEST(Decoder, MonoIsSpreadToBothSides) {
    AudioFiles files;
    std::string path = files.write(
        "mono.wav", 100, [](long i) { return static_cast<float>(i) / 100; }, 44100,
        SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1);
    std::string error;
    auto pcm = Decoder::decodeAll(path, error);
    ASSERT_EQ(pcm.size(), 200u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_FLOAT_EQ(pcm[2 * i], i / 100.0f);
        EXPECT_FLOAT_EQ(pcm[2 * i + 1], i / 100.0f);
    }
}
