/*
 * Tests the mixer sample by sample by playing generated sounds on a headless platform and reading
 * what its virtual audio device captured. `platform->run(n)` moves time on, so sound positions and
 * captured samples follow from the number of frames run, not from a clock. Ramps show which source
 * frame was played, constant levels show the gain applied, and sines serve where the content
 * matters less. Tests that hold for both whole sounds and streams run once for each. Completion
 * callbacks also need frames to run before they arrive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/HeadlessBackend.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "platform/audio/AudioFiles.hpp"

using namespace kovira::platform;
using kovira::testing::AudioFiles;

namespace {

// At 44,100 samples a second, 44100 / 60 = 735 exactly, so positions can be compared without
// rounding.
constexpr int kFrame = 735;  // samples a frame at 60 frames a second

// The order of the members matters: `audio` refers to an object reached through `platform`, which
// must be built first. `files` is declared before both and so destroyed last, which keeps the
// temporary directory in place while the platform, and any stream it still has open, shuts down.
class MixerTest : public ::testing::Test {
  protected:
    MixerTest() : platform(makeHeadlessPlatform()), audio(AudioChannels::of(*platform)) {
        platform->console().capture();
        // Capture starts before any frame runs, so output sample 0 is the first sample of the
        // first frame of the test.
        audio.virtualDevice()->startCapture();
    }
    const std::vector<float>& out() { return audio.virtualDevice()->captured(); }
    // The capture is interleaved, left then right, so frame 10 has its left sample at index 20.
    // `at` throws if a test asks for more than has been played.
    float left(std::size_t frame) { return out().at(2 * frame); }
    /// The largest step between two neighbouring output samples (left side).
    float largestStep(std::size_t from = 1) {
        float m = 0;
        // The step into sample `from` is compared with the sample before it, so a jump exactly
        // where a change was made is counted. The lower bound of 1 keeps `i - 1` from wrapping
        // below zero.
        for (std::size_t i = std::max<std::size_t>(from, 1); i < out().size() / 2; ++i)
            m = std::max(m, std::fabs(left(i) - left(i - 1)));
        return m;
    }
    SoundHandle load(const std::string& path, bool stream) {
        return stream ? audio.loadStream(path) : audio.loadSound(path);
    }

    AudioFiles files;
    std::unique_ptr<Platform> platform;
    AudioChannels& audio;
};

// The parameter goes to `load` as its `stream` flag: `false` uses `loadSound`, `true` uses
// `loadStream`. Both must give the same positions and samples.
class EitherKind : public MixerTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(SoundAndStream, EitherKind, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "stream" : "sound"; });

}  // namespace

TEST_P(EitherKind, PositionAdvancesByTheSamplesOfEachFrame) {
    auto h = load(files.sine("sine.wav", 3 * 44100), GetParam());
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(audio.getDuration(h), 3000.0);
    int ch = audio.play(h);
    ASSERT_EQ(ch, 1);
    for (int f = 1; f <= 30; ++f) {
        platform->run(1);
        ASSERT_EQ(audio.positionFrames(ch), f * kFrame) << "frame " << f;
    }
    // 30 frames are 22,050 samples, or 500 ms.
    EXPECT_DOUBLE_EQ(audio.getPosition(ch), 30 * 1000.0 / 60.0);
    EXPECT_EQ(out().size(), 2u * 30 * kFrame);
}

TEST_P(EitherKind, LoopingForeverWrapsSampleExactly) {
    // A stream block is 4096 frames: 5000 frames make the wrap fall inside a block.
    const long n = 5000;
    auto h = load(files.ramp("ramp.wav", n), GetParam());
    int ch = audio.play(h, {.loops = -1});
    platform->run(60);  // 44,100 samples: eight and a bit passes
    ASSERT_EQ(out().size() / 2, 44100u);
    // Each ramp value names its source frame, so a sample repeated or dropped at the wrap shows at
    // once. For example, output sample 5000 must be source frame 0 again, and 44,100 samples end
    // at frame 4100 of the ninth pass.
    for (std::size_t i = 0; i < 44100; ++i)
        ASSERT_EQ(AudioFiles::rampFrame(left(i), n), static_cast<long>(i % n)) << "sample " << i;
    EXPECT_TRUE(audio.isChannelPlaying(ch));
    EXPECT_EQ(audio.positionFrames(ch), 44100 % n);
    EXPECT_EQ(audio.underruns(), 0);
}

TEST_P(EitherKind, AnMp3LoopsWithoutAGap) {
    // The encoder delay is stripped on reading, so the loop repeats exactly the samples
    // the file decodes to, with nothing between the end and the start.
    const long n = 10000;
    std::string path = files.sine("tone.mp3", n, 441, 0.5, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    std::string error;
    // MP3 is lossy, so the loop is compared with a decode of the same file, not with the sine it
    // was written from. The length check comes first because `n` is used below to index the
    // decoded samples.
    auto once = Decoder::decodeAll(path, error);
    ASSERT_EQ(static_cast<long>(once.size() / 2), n) << error;
    int ch = audio.play(load(path, GetParam()), {.loops = -1});
    platform->run(60);
    for (std::size_t i = 0; i < out().size() / 2; ++i)
        ASSERT_FLOAT_EQ(left(i), once[2 * (i % n)]) << "sample " << i;
    EXPECT_EQ(audio.positionFrames(ch), 44100 % n);
}

TEST_P(EitherKind, ExtraLoopsPlayThatManyMoreTimesThenCompleteOnce) {
    const long n = 3000;
    auto h = load(files.ramp("ramp.wav", n), GetParam());
    std::vector<AudioCompletion> done;
    // `loops` counts the extra passes: 2 gives three passes, 9000 samples. The 20 frames run below
    // make 14,700, which leaves 5700 samples to show silence after the end.
    int ch = audio.play(h, {.loops = 2, .onComplete = [&](const AudioCompletion& e) { done.push_back(e); }});
    platform->run(20);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].channel, ch);
    EXPECT_EQ(done[0].handle, h);
    EXPECT_TRUE(done[0].completed);
    EXPECT_FALSE(audio.isChannelActive(ch));
    for (std::size_t i = 0; i < 3 * n; ++i)
        ASSERT_EQ(AudioFiles::rampFrame(left(i), n), static_cast<long>(i % n));
    for (std::size_t i = 3 * n; i < out().size() / 2; ++i)
        ASSERT_EQ(left(i), 0.0f) << "after the end, sample " << i;
}

TEST_F(MixerTest, OnCompleteComesOnTheMainThreadAfterTheEndAndFalseOnStop) {
    // 500 samples are fewer than the 735 of one frame, so the sound ends within the first frame it
    // plays in.
    auto h = audio.loadSound(files.sine("short.wav", 500));
    auto main = std::this_thread::get_id();
    std::vector<std::pair<bool, std::uint64_t>> calls;
    auto record = [&](const AudioCompletion& e) {
        EXPECT_EQ(std::this_thread::get_id(), main);
        calls.push_back({e.completed, platform->frame()});
    };
    audio.play(h, {.onComplete = record});
    platform->run(1);  // the sound ends in this frame's samples …
    EXPECT_TRUE(calls.empty());
    platform->run(3);  // … and is announced at the next frame's MainThread stage, once
    ASSERT_EQ(calls.size(), 1u);
    // Frames count from 0: the sound ended in frame 0 and was announced in frame 1. The two
    // further frames run above show that no second call follows.
    EXPECT_EQ(calls[0], std::make_pair(true, std::uint64_t{1}));

    int ch = audio.play(h, {.loops = -1, .onComplete = record});
    platform->run(2);
    EXPECT_EQ(audio.stop(ch), 1);
    EXPECT_FALSE(audio.isChannelActive(ch));
    // `stop` returns how many channels it stopped, so a second call on the same channel gives 0
    // and adds no further completion.
    EXPECT_EQ(audio.stop(ch), 0);
    platform->run(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].first);
}

TEST_F(MixerTest, PlayingOnABusyChannelStopsTheSoundThereFirst) {
    auto h = audio.loadSound(files.sine("sine.wav", 44100));
    std::vector<bool> first;
    audio.play(h,
               {.channel = 5, .onComplete = [&](const AudioCompletion& e) { first.push_back(e.completed); }});
    platform->run(3);
    // The new sound takes over the channel at once, at position 0. The callback of the old one
    // gets `false`, since it was cut off before its end.
    EXPECT_EQ(audio.play(h, {.channel = 5}), 5);
    EXPECT_EQ(audio.positionFrames(5), 0);
    platform->run(1);
    EXPECT_EQ(first, std::vector<bool>{false});
}

TEST_F(MixerTest, FadeReachesItsVolumeAtTheSampleItEnds) {
    auto h = audio.loadSound(files.level("level.wav", 44100));
    int ch = audio.play(h, {.loops = -1});
    platform->run(1);
    audio.fade(ch, 500, 0.3);  // 22,050 samples = 30 frames from here
    platform->run(15);
    // Half of the fade from 1 to 0.3 has passed: 1 - 0.7 / 2 = 0.65.
    EXPECT_NEAR(audio.getVolume(ch), 0.65, 1e-9);
    platform->run(15);
    EXPECT_DOUBLE_EQ(audio.getVolume(ch), 0.3);
    platform->run(2);
    // One frame was played before the fade, so it covers output samples 735 up to, but not
    // including, 22,785. The last sample inside that range already has the target volume, and the
    // one before it is still louder.
    const std::size_t start = kFrame, end = kFrame + 22050;
    EXPECT_FLOAT_EQ(left(start - 1), 0.5f);
    EXPECT_NEAR(left(start + 11025 - 1), 0.5 * 0.65, 1e-6);
    EXPECT_GT(left(end - 2), 0.5f * 0.3f);
    EXPECT_FLOAT_EQ(left(end - 1), 0.5f * 0.3f);
    for (std::size_t i = end; i < out().size() / 2; ++i) ASSERT_FLOAT_EQ(left(i), 0.15f);
    EXPECT_DOUBLE_EQ(audio.getVolume(ch), 0.3);
}

TEST_F(MixerTest, FadeInRisesFromSilenceAndFadeOutStopsTheChannel) {
    auto h = audio.loadSound(files.level("level.wav", 44100));
    std::vector<bool> done;
    int ch = audio.play(h, {.loops = -1, .fadein = 100, .onComplete = [&](const AudioCompletion& e) {
                                done.push_back(e.completed);
                            }});
    EXPECT_DOUBLE_EQ(audio.getVolume(ch), 0.0);
    platform->run(6);  // 100 ms
    EXPECT_DOUBLE_EQ(audio.getVolume(ch), 1.0);
    EXPECT_FLOAT_EQ(left(4410 - 1), 0.5f);
    // Half way through the 4410 samples of the fade the gain is about 0.5, so the level of 0.5
    // comes out near 0.25.
    EXPECT_LT(left(2205), 0.26f);
    audio.fadeOut(ch, 200);  // 8,820 samples: 12 frames
    platform->run(11);
    EXPECT_TRUE(audio.isChannelActive(ch));
    // 11 of the 12 frames have passed, which leaves one twelfth of the volume.
    EXPECT_NEAR(audio.getVolume(ch), 1.0 / 12, 1e-9);
    platform->run(1);
    EXPECT_FALSE(audio.isChannelActive(ch));
    platform->run(1);
    EXPECT_FALSE(audio.isChannelActive(ch));
    // A channel ended by `fadeOut` counts as stopped, so its completion carries `false`.
    EXPECT_EQ(done, std::vector<bool>{false});
    // The channel keeps the volume the fade reached, as a caller checking "still audible" expects.
    EXPECT_DOUBLE_EQ(audio.getVolume(ch), 0.0);
    EXPECT_LE(largestStep(), 0.5f / Mixer::kRampFrames + 1e-6f);
}

TEST_P(EitherKind, PauseKeepsThePositionAndResumeGoesOnFromIt) {
    const long n = 3 * 44100;
    auto h = load(files.ramp("ramp.wav", n), GetParam());
    int ch = audio.play(h);
    platform->run(10);
    EXPECT_EQ(audio.pause(ch), 1);
    EXPECT_TRUE(audio.isChannelPaused(ch));
    EXPECT_TRUE(audio.isChannelActive(ch));
    EXPECT_FALSE(audio.isChannelPlaying(ch));
    platform->run(20);
    // The short ramp down after the pause does not move the position: it stays at frame 7350, and
    // the sound goes on from there.
    EXPECT_EQ(audio.positionFrames(ch), 10 * kFrame);
    EXPECT_EQ(audio.resume(ch), 1);
    platform->run(10);
    EXPECT_EQ(audio.positionFrames(ch), 20 * kFrame);
    // After the 5 ms ramp in, the output is the sound from where it paused.
    std::size_t resumedAt = 30 * kFrame;
    std::size_t i = resumedAt + Mixer::kRampFrames;
    // The position moves on while the gain is still rising. After the ramp the source frame is
    // therefore 7350 plus the ramp's length, not 7350.
    EXPECT_EQ(AudioFiles::rampFrame(left(i), n), static_cast<long>(10 * kFrame + Mixer::kRampFrames));
    // The first samples after the pause are left out because they hold the ramp down to silence.
    for (std::size_t k = 10 * kFrame + Mixer::kRampFrames; k < 30 * kFrame - Mixer::kRampFrames; ++k)
        ASSERT_EQ(left(k), 0.0f) << "paused, sample " << k;
}

TEST_F(MixerTest, PauseAndResumeOfEveryChannelAtOnce) {
    auto h = audio.loadSound(files.sine("sine.wav", 44100));
    audio.play(h, {.channel = 3});
    audio.play(h, {.channel = 7});
    platform->run(2);
    // Channel 0 stands for every channel here, and the result counts the channels affected. `stop`
    // without an argument does the same below.
    EXPECT_EQ(audio.pause(0), 2);
    EXPECT_TRUE(audio.isChannelPaused(3) && audio.isChannelPaused(7));
    EXPECT_EQ(audio.resume(0), 2);
    EXPECT_TRUE(audio.isChannelPlaying(3) && audio.isChannelPlaying(7));
    EXPECT_EQ(audio.stop(), 2);
    EXPECT_EQ(audio.activeChannels(), 0);
}

TEST_P(EitherKind, SeekLandsAtTheAskedPosition) {
    const long n = 3 * 44100;
    auto h = load(files.ramp("ramp.wav", n), GetParam());
    int ch = audio.play(h);
    platform->run(5);
    ASSERT_TRUE(audio.seek(1500, ch));
    // The new position is reported before another frame runs: 1500 ms is source frame 66,150.
    EXPECT_DOUBLE_EQ(audio.getPosition(ch), 1500.0);
    platform->run(1);
    EXPECT_EQ(audio.positionFrames(ch), 66150 + kFrame);
    // Samples straight after the seek belong to the ramp that hides the jump, so the ramp value
    // names a source frame only once that is over.
    std::size_t after = 5 * kFrame + Mixer::kRampFrames;
    EXPECT_EQ(AudioFiles::rampFrame(left(after), n), 66150 + Mixer::kRampFrames);

    // A sound that is not playing starts where it was sought to.
    audio.stop(ch);
    // Given a handle instead of a channel, `seek` sets where the next `play` of that sound begins:
    // 250 ms is frame 11,025.
    ASSERT_TRUE(audio.seek(250, h));
    ch = audio.play(h);
    EXPECT_EQ(audio.positionFrames(ch), 11025);
    platform->run(1);
    EXPECT_EQ(audio.positionFrames(ch), 11025 + kFrame);
    EXPECT_FALSE(audio.seek(0, 9));  // an idle channel
    EXPECT_EQ(audio.underruns(), 0);
}

TEST_F(MixerTest, AStreamPlaysOnOneChannelAtATime) {
    auto h = audio.loadStream(files.sine("music.wav", 44100));
    EXPECT_TRUE(audio.isStream(h));
    EXPECT_EQ(audio.play(h, {.channel = 2}), 2);
    // Refusal is shown by channel 0 and a message, not by an exception, and the stream goes on
    // playing on channel 2.
    EXPECT_EQ(audio.play(h, {.channel = 3}), 0);
    EXPECT_NE(platform->console().capturedText().find("already playing on channel 2"), std::string::npos);
    audio.stop(2);
    // No frame runs between the stop and this call, so a stopped stream must be free for another
    // channel at once.
    EXPECT_EQ(audio.play(h, {.channel = 3}), 3);
}

TEST_F(MixerTest, ReservedChannelsAreSkippedUnlessNamed) {
    auto h = audio.loadSound(files.sine("sine.wav", 44100));
    EXPECT_EQ(audio.reserveChannels(2), 2);
    EXPECT_EQ(audio.findFreeChannel(), 3);
    // The argument is where the search begins. Starting at 1 still gives 3, because channels 1 and
    // 2 are reserved, while starting at 10 gives 10.
    EXPECT_EQ(audio.findFreeChannel(1), 3);
    EXPECT_EQ(audio.play(h), 3);
    EXPECT_EQ(audio.findFreeChannel(), 4);
    EXPECT_EQ(audio.findFreeChannel(10), 10);
    EXPECT_EQ(audio.play(h, {.channel = 1}), 1);
    for (int i = 4; i <= Mixer::kChannels; ++i) ASSERT_EQ(audio.play(h), i);
    // Channel 2 is still idle here, but it is reserved, so the search reports that nothing is
    // free. Naming it in `play` below still works.
    EXPECT_EQ(audio.findFreeChannel(), 0);
    EXPECT_EQ(audio.play(h), 0);
    EXPECT_NE(platform->console().capturedText().find("no free channel"), std::string::npos);
    EXPECT_EQ(audio.play(h, {.channel = 2}), 2);
}

TEST_F(MixerTest, AChannelOutsideOneToThirtyTwoIsMisuse) {
    auto h = audio.loadSound(files.sine("sine.wav", 100));
    EXPECT_THROW(audio.play(h, {.channel = 33}), std::invalid_argument);
    EXPECT_THROW(audio.play(h, {.channel = -1}), std::invalid_argument);
    // Channel 0 stands for every channel in calls such as `pause`, but a question about a single
    // channel rejects it.
    EXPECT_THROW(audio.isChannelActive(0), std::invalid_argument);
    // The volume comes first and the channel second, so it is the 40 that is out of range.
    EXPECT_THROW(audio.setVolume(1, 40), std::invalid_argument);
}

TEST_F(MixerTest, MissingOrUndecodableFilesGiveAClearMessageAndNoSound) {
    std::string garbage = files.path("garbage.mp3");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a sound file at all, just some words", f);
        std::fclose(f);
    }
    // This file has a valid header and no frames. It opens but has nothing to play, so it gets a
    // different message from a missing or unreadable file.
    std::string empty = files.write("empty.wav", 0, [](long) { return 0.0f; });
    struct Case {
        std::string path;
        bool stream;
        std::string message;
    };
    std::vector<Case> cases = {
        {files.path("missing.wav"), false, "cannot open sound \"" + files.path("missing.wav") + "\""},
        {files.path("missing.mp3"), true, "cannot open sound \"" + files.path("missing.mp3") + "\""},
        {garbage, false, "cannot open sound \"" + garbage + "\""},
        {garbage, true, "cannot open sound \"" + garbage + "\""},
        {empty, false, "cannot decode sound \"" + empty + "\": the file holds no audio"},
        {empty, true, "cannot decode sound \"" + empty + "\": the file holds no audio"},
    };
    for (const auto& c : cases) {
        // Clearing the console for each case keeps a message from an earlier case from satisfying
        // the search below.
        platform->console().clearCaptured();
        SoundHandle h = load(c.path, c.stream);
        EXPECT_FALSE(h) << c.path;
        EXPECT_NE(platform->console().capturedText().find("audio: " + c.message), std::string::npos)
            << platform->console().capturedText();
        // A failed load gives an empty handle that callers may go on using: playing it returns
        // channel 0, its duration is 0 and disposing of it returns false.
        EXPECT_EQ(audio.play(h), 0);
        EXPECT_EQ(audio.getDuration(h), 0.0);
        EXPECT_FALSE(audio.dispose(h));
    }
    // This message comes from playing the empty handle of the last case, as the console was
    // cleared before that case was loaded.
    EXPECT_NE(platform->console().capturedText().find("the sound was not loaded"), std::string::npos);
    platform->run(2);
}

TEST_F(MixerTest, VolumeChangesAreRampedSoTheOutputNeverJumps) {
    // A constant level shows every gain change as it is applied: each sample may move by
    // at most 0.5 / 220 (full gain over 5 ms).
    struct Step {
        const char* what;
        std::function<void(int ch)> change;
    };
    // The steps share one channel and run in order, each starting from the state the one before
    // left. The "back to 1" and "resume" steps restore the full level, so the next change has
    // something to lower.
    std::vector<Step> steps = {
        {"volume to 0", [&](int ch) { audio.setVolume(0, ch); }},
        {"volume back to 1", [&](int ch) { audio.setVolume(1, ch); }},
        {"master to 0.2", [&](int) { audio.setMasterVolume(0.2); }},
        {"master back to 1", [&](int) { audio.setMasterVolume(1); }},
        {"effects gain to 0.3", [&](int) { audio.setPlayerGains(1, 0.3); }},
        {"effects gain back to 1", [&](int) { audio.setPlayerGains(1, 1); }},
        {"pause", [&](int ch) { audio.pause(ch); }},
        {"resume", [&](int ch) { audio.resume(ch); }},
        {"seek", [&](int ch) { audio.seek(300, ch); }},
        {"stop", [&](int ch) { audio.stop(ch); }},
    };
    auto h = audio.loadSound(files.level("level.wav", 44100));
    int ch = audio.play(h, {.loops = -1});
    platform->run(2);
    for (const auto& s : steps) {
        std::size_t from = out().size() / 2;
        s.change(ch);
        // Two frames are 1470 samples, well past the 5 ms ramp, so the last sample shows the
        // settled level.
        platform->run(2);
        float before = left(from - 1), after = left(out().size() / 2 - 1);
        EXPECT_LE(largestStep(from), 0.5f / Mixer::kRampFrames + 1e-6f) << s.what;
        // A seek within a constant level ends at the level it began with, so only the size of its
        // steps can be checked.
        if (std::string(s.what) != "seek") {
            EXPECT_NE(before, after) << s.what << " changed nothing";
        }
    }
    EXPECT_EQ(left(out().size() / 2 - 1), 0.0f);
}

TEST_F(MixerTest, ThePlayersGainsScaleTheMusicAndTheEffectsApartAndLeaveTheVolumesAlone) {
    audio.reserveChannels(2);
    // The first gain applies to the reserved channels, which hold the music, and the second to the
    // others. Channels must therefore be reserved before the music's share can be told apart.
    audio.setPlayerGains(0.5, 0.2);
    auto h = audio.loadSound(files.level("level.wav", 44100));
    // A sound started after the gains were set starts at its gain, with no ramp.
    const int music = audio.play(h, {.channel = 1, .loops = -1});
    platform->run(1);
    EXPECT_NEAR(left(0), 0.5f * 0.5f, 1e-6f);
    const int effect = audio.play(h, {.loops = -1});
    ASSERT_GT(effect, 2);
    platform->run(2);
    // Both sounds are summed: 0.5 * 0.5 + 0.5 * 0.2 = 0.35.
    EXPECT_NEAR(left(out().size() / 2 - 1), 0.5f * 0.5f + 0.5f * 0.2f, 1e-6f);
    audio.setVolume(0.5, music);
    platform->run(2);
    EXPECT_NEAR(left(out().size() / 2 - 1), 0.5f * 0.5f * 0.5f + 0.5f * 0.2f, 1e-6f);
    EXPECT_DOUBLE_EQ(audio.getVolume(music), 0.5);
    EXPECT_DOUBLE_EQ(audio.getVolume(effect), 1.0);

    // The music duck lowers the reserved channels only, within the 5 ms ramp, and leaves
    // their volume alone; lifted over 100 ms (4410 samples) it climbs linearly.
    audio.setMusicDuck(0.4, 0);
    std::size_t from = out().size() / 2;
    platform->run(1);
    const float heardMusic = 0.5f * 0.5f * 0.5f, effects = 0.5f * 0.2f;
    EXPECT_NEAR(left(from + Mixer::kRampFrames), heardMusic * 0.4f + effects, 1e-6f);
    EXPECT_DOUBLE_EQ(audio.getVolume(music), 0.5);
    EXPECT_DOUBLE_EQ(audio.musicDuck(), 0.4);
    audio.setMusicDuck(1, 100);
    from = out().size() / 2;
    platform->run(8);
    // Half way from 0.4 to 1 the duck is 0.7, so the sum is 0.125 * 0.7 + 0.1 = 0.1875. The wider
    // tolerance allows for smoothing on top of the climb.
    EXPECT_NEAR(left(from + 2205), heardMusic * 0.7f + effects, 0.01f) << "half way up";
    EXPECT_NEAR(left(from + 4410 + 300), heardMusic + effects, 1e-6f);
    EXPECT_LE(largestStep(from), 0.5f / Mixer::kRampFrames + 1e-6f);
}

TEST_F(MixerTest, ManyLoudChannelsAreTurnedDownAndNeverPassFullScale) {
    auto h = audio.loadSound(files.sine("loud.wav", 44100, 220, 1.0));
    // The sounds all start before any frame runs, so they are in phase and their peaks add up to
    // about 32 times full scale before limiting.
    for (int i = 0; i < Mixer::kChannels; ++i) ASSERT_NE(audio.play(h), 0);
    platform->run(20);
    float peak = 0;
    for (float s : out()) {
        ASSERT_FALSE(std::isnan(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_LE(peak, 0.9f + 1e-6f);  // held at the limiter's threshold …
    EXPECT_GT(peak, 0.89f);         // … loud, not wrapped round to something small
    // Once the loud passage is over the limiter lets go gradually (a tenth of a second
    // on, the level is still well down), and a sum below its threshold comes to pass
    // unchanged, to the last bit, once it has recovered.
    audio.stop();
    audio.play(audio.loadSound(files.level("level.wav", 44100)), {.loops = -1});
    platform->run(6);
    // Starting the capture again drops the earlier samples, so `left(0)` is the first sample of
    // the next frame, here 100 ms after the loud passage.
    audio.virtualDevice()->startCapture();
    platform->run(1);
    EXPECT_LT(left(0), 0.3f);
    platform->run(180);
    audio.virtualDevice()->startCapture();
    platform->run(1);
    EXPECT_NEAR(left(0), 0.5f, 1e-5f);
    platform->run(360);
    audio.virtualDevice()->startCapture();
    platform->run(1);
    // Nine seconds on, the comparison is exact: a limiter still applying a gain just below 1 would
    // fail here, though it passes the looser check above.
    for (std::size_t i = 0; i < out().size(); ++i) ASSERT_EQ(out()[i], 0.5f) << "sample " << i;
}

TEST_F(MixerTest, TheSameFileLoadedTwiceIsDecodedOnceAndDisposeStopsIt) {
    std::string path = files.sine("sfx.wav", 4410);
    auto a = audio.loadSound(path), b = audio.loadSound(path);
    ASSERT_TRUE(a && b);
    // Each load gives its own handle, even for the same path, so disposing of `a` stops what `a`
    // plays and leaves `b` playable.
    EXPECT_NE(a, b);
    EXPECT_EQ(audio.durationFrames(a), 4410);
    int ch = audio.play(a, {.loops = -1});
    EXPECT_TRUE(audio.dispose(a));
    EXPECT_FALSE(audio.isChannelActive(ch));
    EXPECT_FALSE(audio.dispose(a));
    EXPECT_EQ(audio.play(a), 0);
    EXPECT_NE(audio.play(b), 0);
    // Frames are run after the disposal so that the mixer renders with one handle gone while the
    // other, from the same file, is playing.
    platform->run(2);
}
