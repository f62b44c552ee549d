// MP3 decoded on several threads: every sample is the one a straight decode gives, for the
// game's own sounds and music, after seeks, across the end of a looping stream, and files
// it does not take are decoded straight.

#include "platform/audio/SplitMp3.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/audio/AudioFiles.hpp"
#include "platform/audio/Decoder.hpp"
#include "platform/audio/Stream.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira::platform;
using kovira::testing::AudioFiles;

namespace {
constexpr int kMp3Layer3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr std::int64_t kStretchSamples = std::int64_t{SplitMp3::kStretchFrames} * 1152;

std::vector<float> readWhole(Decoder& d) {
    std::vector<float> pcm(2 * static_cast<std::size_t>(d.frames()));
    pcm.resize(2 * static_cast<std::size_t>(d.read(pcm.data(), d.frames())));
    return pcm;
}

// "" when equal bit for bit, else where they first differ.
std::string firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return "sample " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " +
                   std::to_string(b[i]);
    return "";
}

// Two tones at the lowest variable bitrate: the encoder keeps its reservoir full, so every
// frame takes nearly 511 bytes from the frames before it, and a stretch that starts on too
// short a pre-roll decodes wrongly.
std::string lowBitrateTones(AudioFiles& files, const std::string& name, std::int64_t frames) {
    std::string path = files.path(name);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = kMp3Layer3;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return path;
    int mode = SF_BITRATE_MODE_VARIABLE;
    double level = 1.0;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    std::vector<float> pcm(2 * static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        pcm[2 * static_cast<std::size_t>(i)] =
            static_cast<float>(0.4 * std::sin(2 * M_PI * 523 * i / 44100.0));
        pcm[2 * static_cast<std::size_t>(i) + 1] =
            static_cast<float>(0.4 * std::sin(2 * M_PI * 1319 * i / 44100.0));
    }
    sf_writef_float(f, pcm.data(), frames);
    sf_close(f);
    return path;
}

int sourceRateOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f) sf_close(f);
    return info.samplerate;
}
}  // namespace

TEST(SplitMp3, EveryShippedSoundDecodesToTheSamplesOfAStraightDecode) {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(kovira::test::resourceDir()))
        if (e.is_regular_file() && e.path().extension() == ".mp3") paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty()) << "no MP3 in " << kovira::test::resourceDir();
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        std::string error;
        const std::vector<float> straight = Decoder::decodeAll(path, error);
        ASSERT_EQ(error, "");
        auto d = Decoder::open(path, error, 2);
        ASSERT_TRUE(d) << error;
        // Every shipped MP3 is at the mixer's rate, so every one is split.
        EXPECT_EQ(sourceRateOf(path), kMixRate);
        EXPECT_TRUE(d->split());
        EXPECT_EQ(firstDifference(readWhole(*d), straight), "");
    }
}

TEST(SplitMp3, SeeksAndLoopsGiveTheSamplesOfAStraightDecode) {
    AudioFiles files;
    // Long enough for several stretches, and no whole number of them.
    const std::string path = lowBitrateTones(files, "tones.mp3", 3 * kStretchSamples + 5000);
    std::string error;
    const std::vector<float> straight = Decoder::decodeAll(path, error);
    ASSERT_EQ(error, "");
    auto d = Decoder::open(path, error, 3);
    ASSERT_TRUE(d) << error;
    ASSERT_TRUE(d->split());
    const auto length = static_cast<std::int64_t>(straight.size() / 2);
    ASSERT_EQ(d->frames(), length);
    // A stretch starts at output frame k * kStretchSamples - 1105 (the encoder's and the
    // decoder's delay): seeks land on either side of such starts, back and forth.
    const std::int64_t edge = 2 * kStretchSamples - 1105;
    for (std::int64_t at : {edge, edge - 1, std::int64_t{0}, edge + 1, length - 3000, kStretchSamples,
                            std::int64_t{1}, length - 1, length}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(d->seek(at));
        std::vector<float> got(2 * 6000);
        got.resize(2 * static_cast<std::size_t>(d->read(got.data(), 6000)));
        const std::size_t from = 2 * static_cast<std::size_t>(at);
        const std::vector<float> want(
            straight.begin() + static_cast<std::ptrdiff_t>(from),
            straight.begin() + static_cast<std::ptrdiff_t>(std::min(from + got.capacity(), straight.size())));
        EXPECT_EQ(firstDifference(got, want), "");
        EXPECT_EQ(d->position(), std::min(at + 6000, length));
    }
    // A stream goes on from the start at the end: twice round, block by block.
    Stream s(Decoder::open(path, error, 2), path, 4);
    std::uint64_t seq = 0;
    std::int64_t expect = 0;
    for (int round = 0; round < 2;) {
        while (s.decodeOne()) {
        }
        for (; seq < s.published(); ++seq) {
            const Stream::Block& b = s.block(seq);
            ASSERT_EQ(b.start, expect);
            const std::size_t from = 2 * static_cast<std::size_t>(b.start);
            const std::vector<float> got(b.samples.begin(), b.samples.begin() + 2 * b.frames);
            const std::vector<float> want(straight.begin() + static_cast<std::ptrdiff_t>(from),
                                          straight.begin() + static_cast<std::ptrdiff_t>(from + got.size()));
            ASSERT_EQ(firstDifference(got, want), "") << "block " << seq;
            expect = b.endsFile ? 0 : b.start + b.frames;
            if (b.endsFile) ++round;
        }
        s.release(seq);
    }
    EXPECT_FALSE(s.failed);
}

TEST(SplitMp3, FilesItDoesNotTakeAreDecodedStraight) {
    AudioFiles files;
    const std::string good = files.sine("good.mp3", 100000, 440, 0.5, 44100, kMp3Layer3);
    // The same file cut short in the middle of a frame: its frames cannot all be found.
    std::string cut = files.path("cut.mp3");
    {
        std::ifstream in(good, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 100));
    }
    struct Case {
        std::string path;
        bool split;
    };
    const Case cases[] = {
        {good, true},
        {cut, false},
        {files.sine("48k.mp3", 100000, 440, 0.5, 48000, kMp3Layer3), false},
        {files.sine("tone.ogg", 100000, 440, 0.5, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS), false},
        {files.sine("tone.wav", 100000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto straight = Decoder::open(c.path, error, 1);
        auto threaded = Decoder::open(c.path, error, 2);
        ASSERT_TRUE(straight && threaded) << error;
        EXPECT_FALSE(straight->split());
        EXPECT_EQ(threaded->split(), c.split);
        EXPECT_EQ(firstDifference(readWhole(*threaded), readWhole(*straight)), "");
    }
}
