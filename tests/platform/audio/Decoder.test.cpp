#include "platform/audio/Decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(Decoder, AnotherRateIsResampledLinearly) {
    AudioFiles files;
    // 22,050 Hz: every other output frame is a source frame, the ones between are means.
    const long n = 22050;
    std::string path = files.write(
        "slow.wav", n, [](long i) { return static_cast<float>(i % 100) / 200.0f; }, 22050);
    std::string error;
    auto d = Decoder::open(path, error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->sourceRate(), 22050);
    EXPECT_EQ(d->frames(), 2 * (n - 1) + 1);
    std::vector<float> out(static_cast<std::size_t>(2 * d->frames()));
    ASSERT_EQ(d->read(out.data(), d->frames()), d->frames());
    auto src = [](long i) { return static_cast<float>(i % 100) / 200.0f; };
    for (long j = 0; j < d->frames(); ++j) {
        float want = j % 2 == 0 ? src(j / 2) : (src(j / 2) + src(j / 2 + 1)) / 2;
        ASSERT_NEAR(out[static_cast<std::size_t>(2 * j)], want, 1e-6) << "frame " << j;
    }
    // A seek lands on the same values a straight read gave.
    ASSERT_TRUE(d->seek(12345));
    std::vector<float> again(2 * 10);
    ASSERT_EQ(d->read(again.data(), 10), 10);
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(again[i], out[static_cast<std::size_t>(2 * 12345 + i)]);
    // 48,000 Hz comes down to 44,100: the length follows the rate.
    std::string fast = files.sine("fast.wav", 48000, 440, 0.5, 48000);
    auto f = Decoder::open(fast, error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frames(), (48000 - 1) * 44100 / 48000 + 1);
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
