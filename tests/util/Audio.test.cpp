#include "util/Audio.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/Data.hpp"
#include "platform/audio/Decoder.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

namespace {

constexpr double kRate = 44100;
constexpr std::int64_t kFrameSamples = 735;  // samples the virtual device renders a frame

// Small float WAV files (values come back exactly) in the test's own folder.
struct SoundFiles {
    std::string write(const std::string& name, long frames, const std::function<float(long)>& f) const {
        const std::string path = (dir.path() / name).string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (!file) return path;
        std::vector<float> data(static_cast<std::size_t>(2 * frames));
        for (long i = 0; i < frames; ++i) data[2 * i] = data[2 * i + 1] = f(i);
        sf_writef_float(file, data.data(), frames);
        sf_close(file);
        return path;
    }
    /// A rising ramp whose every sample names its frame (see rampFrame).
    std::string ramp(const std::string& name, long frames) const {
        return write(name, frames,
                     [=](long i) { return 0.5f * static_cast<float>(i + 1) / static_cast<float>(frames); });
    }
    static long rampFrame(float sample, long frames) { return std::lround(sample * 2.0 * frames) - 1; }
    test::TempDir dir;
};

// A fresh runtime with the audio module loaded on the headless (virtual) device. Every
// frame the device renders 735 samples, so the mixer's sample count is the clock.
struct AudioTest : ::testing::Test {
    AudioTest() {
        t.loaded();
        audio = t.rt().registry().depends("Audio").object<util::Audio>();
        mixer = &audio->channels();
        // Two music files of different constant levels, one second each, looped; the
        // output shows the gain of each channel.
        musicA = files.write("a.wav", 44100, [](long) { return 0.5f; });
        musicB = files.write("b.wav", 44100, [](long) { return 0.25f; });
        effect = files.write("effect.wav", 13230, [](long) { return 0.1f; });  // 300 ms
    }
    core::Data& data() { return *t.rt().module<core::Data>("Data"); }
    void frames(int n) { t.platform->run(static_cast<std::uint64_t>(n)); }
    std::int64_t rendered() const { return mixer->renderedFrames(); }
    /// Runs frames until `channel` is active (at most `limit`); gives the sample at which
    /// its sound started.
    std::int64_t runUntilActive(int channel, int limit = 200) {
        for (int i = 0; i < limit && !mixer->isChannelActive(channel); ++i) frames(1);
        EXPECT_TRUE(mixer->isChannelActive(channel));
        return rendered() - mixer->positionFrames(channel);
    }
    TableRef opts(std::initializer_list<std::pair<std::string, Value>> fields) {
        return Table::record(fields);
    }

    test::TestRuntime t;
    SoundFiles files;
    std::shared_ptr<util::Audio> audio;
    platform::AudioChannels* mixer = nullptr;
    std::string musicA, musicB, effect;
};

double ms(std::int64_t samples) { return static_cast<double>(samples) * 1000.0 / kRate; }

}  // namespace

TEST_F(AudioTest, LoadsWithMusicChannelsReservedAndChannelOneCurrent) {
    EXPECT_EQ(audio->currentBackgroundChannel(), 1);
    EXPECT_EQ(audio->get("currentBackgroundChannel"), Value(1));
    EXPECT_EQ(mixer->reservedChannels(), 2);
    EXPECT_EQ(mixer->findFreeChannel(), 3);
    EXPECT_FALSE(audio->currentMusicPath());
    // One module per runtime: asking again gives the same one.
    EXPECT_EQ(t.rt().registry().depends("Audio").object<util::Audio>(), audio);
}

TEST_F(AudioTest, TheSameMusicAskedTwicePlaysOnce) {
    EXPECT_TRUE(audio->crossFadeBackground(Value(musicA)).isNil());
    EXPECT_EQ(audio->currentBackgroundChannel(), 2);
    frames(6);  // 100 ms into the fade-in: volume 0.2
    EXPECT_GT(mixer->getVolume(2), 0.1);
    EXPECT_EQ(audio->crossFadeBackground(Value(musicA)), Value(false));
    EXPECT_EQ(audio->currentBackgroundChannel(), 2);
    frames(40);
    EXPECT_TRUE(mixer->isChannelPlaying(2));
    EXPECT_FALSE(mixer->isChannelActive(1));
    EXPECT_EQ(mixer->activeChannels(), 1);
    EXPECT_DOUBLE_EQ(mixer->getVolume(2), 1);
}

TEST_F(AudioTest, TheSameMusicPlaysAgainOnceItIsQuietOrOver) {
    // Faded below 0.1: the music counts as no longer playing.
    audio->crossFadeBackground(Value(musicA));
    frames(31);
    mixer->setVolume(0.1, 2);
    EXPECT_TRUE(audio->crossFadeBackground(Value(musicA)).isNil());
    EXPECT_EQ(audio->currentBackgroundChannel(), 1);

    // Music that ended at full volume is not playing either (its channel is idle).
    const std::string shortTune = files.write("short.wav", 4410, [](long) { return 0.5f; });
    audio->crossFadeBackground(Value(shortTune), opts({{"loops", 0}}));
    EXPECT_EQ(audio->currentBackgroundChannel(), 2);
    frames(12);  // 100 ms of sound, then 100 ms idle
    ASSERT_FALSE(mixer->isChannelActive(2));
    EXPECT_TRUE(audio->crossFadeBackground(Value(shortTune)).isNil());
    EXPECT_EQ(audio->currentBackgroundChannel(), 1);
    EXPECT_TRUE(mixer->isChannelActive(1));
}

TEST_F(AudioTest, TwoTracksAlternateChannelsWithHalfSecondFadesEachWay) {
    // A 500 ms fade is 22050 samples, 30 frames of 735: the volume after frame k is k/30.
    audio->crossFadeBackground(Value(musicA));
    ASSERT_EQ(audio->currentBackgroundChannel(), 2);
    for (int k = 1; k <= 30; ++k) {
        frames(1);
        ASSERT_NEAR(mixer->getVolume(2), k / 30.0, 1e-9) << "frame " << k;
    }
    frames(5);
    EXPECT_DOUBLE_EQ(mixer->getVolume(2), 1);

    mixer->virtualDevice()->startCapture();
    audio->crossFadeBackground(Value(musicB));
    ASSERT_EQ(audio->currentBackgroundChannel(), 1);
    for (int k = 1; k <= 30; ++k) {
        frames(1);
        ASSERT_NEAR(mixer->getVolume(1), k / 30.0, 1e-9) << "frame " << k;
        if (k < 30) {
            ASSERT_NEAR(mixer->getVolume(2), 1 - k / 30.0, 1e-9) << "frame " << k;
        }
    }
    frames(1);
    EXPECT_FALSE(mixer->isChannelActive(2));  // faded out and stopped
    EXPECT_TRUE(mixer->isChannelPlaying(1));

    // What was heard: 0.5 going down and 0.25 coming up, linearly, sample by sample.
    const auto& out = mixer->virtualDevice()->captured();
    ASSERT_GE(out.size(), 2u * 22050);
    for (std::size_t n = 0; n < 22050; n += 49) {
        const double x = static_cast<double>(n) / 22050;
        ASSERT_NEAR(out[2 * n], 0.5 * (1 - x) + 0.25 * x, 1e-4) << "sample " << n;
        ASSERT_FLOAT_EQ(out[2 * n], out[2 * n + 1]);
    }
    EXPECT_NEAR(out[2 * 22100], 0.25, 1e-6);

    // The third track goes back to channel 2.
    audio->crossFadeBackground(Value(musicA));
    EXPECT_EQ(audio->currentBackgroundChannel(), 2);
    frames(15);
    EXPECT_NEAR(mixer->getVolume(2), 0.5, 1e-9);
    EXPECT_NEAR(mixer->getVolume(1), 0.5, 1e-9);
    EXPECT_EQ(audio->currentMusicPath(), musicA);
}

TEST_F(AudioTest, MusicStartsAtTheStoredVolumeAndTellsItsEnd) {
    audio->duck(0.4, 0);
    EXPECT_EQ(data().get(Value("volume")), Value(0.4));
    audio->crossFadeBackground(Value(musicA));
    frames(31);
    EXPECT_NEAR(mixer->getVolume(2), 0.4, 1e-9);  // the fade-in ends at the stored volume

    std::vector<TableRef> ends;
    auto onComplete = Value::function([&](const Args& a) {
        ends.push_back(a.at(0).asTable());
        return Value();
    });
    const std::string shortTune = files.write("short.wav", 4410, [](long) { return 0.5f; });  // 100 ms
    audio->crossFadeBackground(Value(shortTune), opts({{"loops", 1}, {"onComplete", onComplete}}));
    frames(10);
    EXPECT_TRUE(mixer->isChannelActive(1));
    EXPECT_TRUE(ends.empty());
    frames(5);  // two plays of 100 ms are over
    EXPECT_FALSE(mixer->isChannelActive(1));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->get("channel"), Value(1));
    EXPECT_EQ(ends[0]->get("completed"), Value(true));
}

TEST_F(AudioTest, MusicOffPlaysNothingButRemembersThePath) {
    data().set("music", false);
    EXPECT_TRUE(audio->crossFadeBackground(Value(musicA)).isNil());
    frames(10);
    EXPECT_EQ(mixer->activeChannels(), 0);
    EXPECT_EQ(audio->currentBackgroundChannel(), 1);
    EXPECT_EQ(data().get(Value("musicPath")), Value(musicA));

    // Turned on, the remembered music is what an argument-less call plays.
    data().set("music", true);
    audio->crossFadeBackground();
    EXPECT_EQ(audio->currentBackgroundChannel(), 2);
    frames(1);
    EXPECT_TRUE(mixer->isChannelPlaying(2));
    EXPECT_EQ(audio->currentMusicPath(), musicA);
}

TEST_F(AudioTest, DuckLowersTheMusicPlaysLaterAndRestoresAfterTheEffect) {
    audio->crossFadeBackground(Value(musicA));
    frames(31);
    ASSERT_DOUBLE_EQ(mixer->getVolume(2), 1);

    const std::int64_t called = rendered();
    double volumeSeenByCaller = -1;
    std::int64_t completedAt = -1;
    auto onComplete = Value::function([&](const Args&) {
        volumeSeenByCaller = data().get(Value("volume")).asNumber();
        completedAt = rendered();
        return Value();
    });
    EXPECT_TRUE(audio->playSFX(Value(effect), opts({{"duck", true}, {"onComplete", onComplete}})).isNil());
    EXPECT_EQ(data().get(Value("volume")), Value(0.3));

    // Down to 0.3 over 500 ms (30 frames), linearly.
    for (int k = 1; k <= 30; ++k) {
        frames(1);
        ASSERT_NEAR(mixer->getVolume(2), 1 - 0.7 * k / 30.0, 1e-9) << "frame " << k;
        if (k < 15) {
            ASSERT_FALSE(mixer->isChannelActive(3)) << "frame " << k;
        }
    }
    // The effect started 250 ms after the call (timers fire at frame starts).
    const std::int64_t start = rendered() - mixer->positionFrames(3);
    EXPECT_NEAR(ms(start - called), 250, 1000.0 / 60);
    EXPECT_GE(start - called, 11025);

    // It lasts 300 ms; the caller's onComplete runs first, with the music still down.
    for (int i = 0; i < 60 && completedAt < 0; ++i) frames(1);
    ASSERT_GE(completedAt, start + 13230);
    EXPECT_LE(completedAt, start + 13230 + kFrameSamples);
    EXPECT_DOUBLE_EQ(volumeSeenByCaller, 0.3);
    EXPECT_EQ(data().get(Value("volume")), Value(1));

    // Then back to 1 over 750 ms: 33075 samples, 45 frames.
    for (int j = 1; j <= 45; ++j) {
        const double expected =
            0.3 + 0.7 * std::min(1.0, static_cast<double>(rendered() + kFrameSamples - completedAt) / 33075);
        frames(1);
        ASSERT_NEAR(mixer->getVolume(2), expected, 1e-9) << "frame " << j;
    }
    frames(2);
    EXPECT_DOUBLE_EQ(mixer->getVolume(2), 1);
}

TEST_F(AudioTest, DelayStartsTheEffectLaterAndGivesNothing) {
    struct Case {
        const char* what;
        bool duck;
        double startMs;  // after the call
    };
    for (const Case& c : {Case{"delay", false, 700}, Case{"delay and duck", true, 950}}) {
        SCOPED_TRACE(c.what);
        test::TestRuntime fresh;
        fresh.loaded();
        auto a = fresh.rt().registry().depends("Audio").object<util::Audio>();
        auto& m = a->channels();
        TableRef o = opts({{"delay", 700}});
        if (c.duck) o->set("duck", true);
        EXPECT_TRUE(a->playSFX(Value(effect), o).isNil());
        auto volume = [&] { return fresh.rt().module<core::Data>("Data")->get(Value("volume")); };
        fresh.platform->run(41);  // 683 ms: nothing yet, not even the ducking
        EXPECT_FALSE(m.isChannelActive(3));
        EXPECT_EQ(volume(), Value(1));
        for (int i = 0; i < 40 && !m.isChannelActive(3); ++i) fresh.platform->run(1);
        ASSERT_TRUE(m.isChannelActive(3));
        const std::int64_t start = m.renderedFrames() - m.positionFrames(3);
        EXPECT_GE(ms(start), c.startMs - 1e-6);
        EXPECT_LT(ms(start), c.startMs + 1000.0 / 60);
        EXPECT_EQ(volume(), Value(c.duck ? 0.3 : 1));
    }
}

TEST_F(AudioTest, EffectsOffPlayNothingAndCallNothing) {
    for (const Value& setting : {Value(false), Value("true"), Value(1)}) {
        SCOPED_TRACE(setting.toString());
        data().set("sfx", setting);
        int calls = 0;
        auto onComplete = Value::function([&](const Args&) {
            ++calls;
            return Value();
        });
        EXPECT_TRUE(audio->playSFX(Value(effect), opts({{"onComplete", onComplete}})).isNil());
        EXPECT_TRUE(
            audio->playSFX(Value(effect), opts({{"duck", true}, {"onComplete", onComplete}})).isNil());
        EXPECT_TRUE(
            audio->playSFX(Value(effect), opts({{"delay", 100}, {"onComplete", onComplete}})).isNil());
        frames(60);
        EXPECT_EQ(mixer->activeChannels(), 0);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(data().get(Value("volume")), Value(1));
    }
}

TEST_F(AudioTest, EffectsPlayAtOnceWithThePlatformsOptions) {
    // A path is loaded whole; the call gives the first free unreserved channel.
    const Value first = audio->playSFX(Value(effect));
    EXPECT_EQ(first, Value(3));
    EXPECT_EQ(audio->playSFX(Value(effect)), Value(4));  // the same file again, alongside

    // A loaded sound, on a channel asked for, looping once, with its completion.
    auto sound = audio->loadSound(effect);
    ASSERT_TRUE(sound->handle());
    EXPECT_FALSE(sound->isStream());
    std::vector<TableRef> ends;
    auto onComplete = Value::function([&](const Args& a) {
        ends.push_back(a.at(0).asTable());
        return Value();
    });
    EXPECT_EQ(audio->playSFX(Value(sound), opts({{"channel", 7}, {"loops", 1}, {"onComplete", onComplete}})),
              Value(7));
    frames(27);  // 450 ms: the first two are over, the looping one is in its second play
    EXPECT_FALSE(mixer->isChannelActive(3));
    EXPECT_TRUE(mixer->isChannelPlaying(7));
    EXPECT_TRUE(ends.empty());
    frames(12);  // past 600 ms
    EXPECT_FALSE(mixer->isChannelActive(7));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->get("name"), Value("completion"));
    EXPECT_EQ(ends[0]->get("channel"), Value(7));
    EXPECT_EQ(ends[0]->get("completed"), Value(true));
}

// A voice line over a run: the music goes down to 0.55 at once, on top of any volume the
// game gives it meanwhile (the HUD sets one every frame), is held while any line still
// speaks, and comes back over 300 ms after the last.
TEST_F(AudioTest, VoiceLinesHoldTheMusicDownAtOnceWhileAnyOfThemSpeaks) {
    const std::string longLine = files.write("long.wav", 26460, [](long) { return 0.05f; });  // 600 ms
    audio->crossFadeBackground(Value(musicA));
    frames(31);
    mixer->virtualDevice()->startCapture();
    int callersCalled = 0;
    auto onComplete = Value::function([&](const Args&) {
        ++callersCalled;
        return Value();
    });
    const Value first = audio->playSFX(Value(effect), opts({{"voice", true}, {"onComplete", onComplete}}));
    EXPECT_TRUE(first.isNumber()) << "a voice line starts at once and gives its channel";
    frames(3);  // 2205 samples
    mixer->setVolume(0.8, 2);
    EXPECT_TRUE(audio->playSFX(Value(longLine), opts({{"voice", true}})).isNumber());
    frames(62);
    EXPECT_EQ(callersCalled, 1);
    EXPECT_DOUBLE_EQ(mixer->getVolume(2), 0.8) << "the game's volume is the game's";

    const auto& out = mixer->virtualDevice()->captured();
    ASSERT_GE(out.size(), 2u * 65 * kFrameSamples);
    auto at = [&](std::int64_t n) { return out[static_cast<std::size_t>(2 * n)]; };
    const float line = 0.1f, longer = 0.05f;
    EXPECT_NEAR(at(220), 0.5f * 0.55f + line, 1e-5f) << "down within 5 ms";
    EXPECT_NEAR(at(2205 + 300), 0.5f * 0.8f * 0.55f + line + longer, 1e-5f) << "under the new volume too";
    // The first line ended at 13230; the second still speaks until 28665.
    EXPECT_NEAR(at(20000), 0.5f * 0.8f * 0.55f + longer, 1e-5f) << "held for the second line";
    // Its end is heard of at the next frame; 300 ms later the music is whole again.
    const std::int64_t ended = 28665, up = ended + kFrameSamples + 13230 + 256;
    EXPECT_NEAR(at(up + 300), 0.5f * 0.8f, 1e-5f);
    float step = 0, previous = at(ended + 10);
    for (std::int64_t n = ended + 11; n < up + 300; ++n) {
        step = std::max(step, std::fabs(at(n) - previous));
        previous = at(n);
        ASSERT_LE(at(n), 0.5f * 0.8f + 1e-5f) << "sample " << n;
    }
    EXPECT_LE(step, 0.5f / platform::Mixer::kRampFrames) << "the music climbs back without a jump";
    EXPECT_DOUBLE_EQ(mixer->musicDuck(), 1);
}

TEST_F(AudioTest, AMissingDuckedEffectDoesNotLeaveTheMusicDown) {
    audio->crossFadeBackground(Value(musicA));
    frames(31);
    audio->playSFX(Value("sfx/no-such-file.mp3"), opts({{"duck", true}}));
    frames(16);  // the effect's turn came and nothing could play
    EXPECT_EQ(data().get(Value("volume")), Value(1));
    frames(60);
    EXPECT_DOUBLE_EQ(mixer->getVolume(2), 1);
    EXPECT_NE(t.console().find("no-such-file.mp3"), std::string::npos);  // said by the channels
    // Nor a voice line that cannot play.
    EXPECT_TRUE(audio->playSFX(Value("sfx/no-such-line.mp3"), opts({{"voice", true}})).isNil());
    EXPECT_DOUBLE_EQ(mixer->musicDuck(), 1);
}

TEST_F(AudioTest, SeekLandsAtTheAskedPosition) {
    // Each sample of the ramp names its frame, so the output shows where the music is.
    const long length = 3 * 44100;
    const std::string ramp = files.ramp("ramp.wav", length);
    audio->crossFadeBackground(Value(ramp));
    frames(31);
    const int channel = audio->currentBackgroundChannel();
    const Value seek = audio->get("seek");
    for (double at : {1234.0, 250.0, 2999.0}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(seek.call({Value(at), Value(channel)}), Value(true));
        const std::int64_t target = std::llround(at * kRate / 1000);
        EXPECT_EQ(mixer->positionFrames(channel), target);
        EXPECT_NEAR(audio->get("getPosition").call({Value(channel)}).asNumber(), at, 0.05);
        mixer->virtualDevice()->startCapture();
        frames(1);
        const auto& out = mixer->virtualDevice()->captured();
        // Past the 5 ms ramp-in of the new position, the output is the file at target + i.
        for (std::size_t i : {300u, 500u, 734u}) {
            const long expected = (target + static_cast<long>(i)) % length;
            EXPECT_NEAR(SoundFiles::rampFrame(out[2 * i], length), expected, 1) << "sample " << i;
        }
    }
    // A record naming the channel is the same as the number.
    EXPECT_EQ(seek.call({Value(500), Value(Table::record({{"channel", channel}}))}), Value(true));
    EXPECT_EQ(mixer->positionFrames(channel), 22050);
}

TEST_F(AudioTest, TheChannelsAreReachableByName) {
    t.rt().registry().extend(Value("Audio"));
    EXPECT_EQ(t.rt().u()->get("audio").object<util::Audio>(), audio);

    const Value sound = audio->get("loadSound").call({Value(effect)});
    EXPECT_EQ(sound.get("loaded"), Value(true));
    EXPECT_NEAR(audio->get("getDuration").call({sound}).asNumber(), 300, 0.05);
    const Value channel = audio->get("play").call({sound, Value(Table::record({{"loops", -1}}))});
    EXPECT_EQ(channel, Value(3));
    EXPECT_EQ(audio->get("findFreeChannel").call({}), Value(4));

    audio->get("setVolume").call({Value(0.5), channel});
    EXPECT_EQ(audio->get("getVolume").call({channel}), Value(0.5));
    audio->get("fade").call({Value(Table::record({{"channel", channel}, {"time", 500}, {"volume", 0}}))});
    frames(15);
    EXPECT_NEAR(audio->get("getVolume").call({channel}).asNumber(), 0.25, 1e-9);

    EXPECT_EQ(audio->get("pause").call({channel}), Value(1));
    EXPECT_EQ(audio->get("isChannelPaused").call({channel}), Value(true));
    EXPECT_EQ(audio->get("resume").call({}), Value(1));  // every paused channel
    EXPECT_EQ(audio->get("isChannelPlaying").call({channel}), Value(true));
    audio->get("fadeOut").call({Value(Table::record({{"channel", channel}, {"time", 100}}))});
    frames(7);
    EXPECT_EQ(audio->get("isChannelActive").call({channel}), Value(false));
    EXPECT_EQ(audio->get("dispose").call({sound}), Value(true));
    EXPECT_EQ(audio->get("dispose").call({sound}), Value(false));

    audio->get("crossFadeBackground").call({Value(musicA)});
    EXPECT_EQ(audio->get("currentBackgroundChannel"), Value(2));
    audio->get("duck").call({Value(0.3), Value(0)});
    EXPECT_EQ(audio->get("getVolume").call({Value(2)}), Value(0.3));
    EXPECT_EQ(audio->get("stop").call({}), Value(1));
}

TEST_F(AudioTest, StreamsOfMusicThatIsOverAreReleased) {
    // Every cross-fade opens its file afresh; the faded-out one must not stay open.
    for (int i = 0; i < 6; ++i) {
        audio->crossFadeBackground(Value(i % 2 ? musicA : musicB));
        frames(40);
    }
    EXPECT_EQ(mixer->activeChannels(), 1);
    const auto stream = audio->loadStream(musicA);
    // Handles count up from 1: six streams before this one, five of them released.
    int alive = 0;
    for (std::uint64_t id = 1; id < stream->handle().id; ++id)
        if (mixer->getDuration(platform::SoundHandle{id}) > 0) ++alive;
    EXPECT_EQ(alive, 1);
}

TEST_F(AudioTest, PausedEffectsAreFreedButNotTheMusic) {
    audio->crossFadeBackground(Value(musicA));
    audio->playSFX(Value(effect), opts({{"loops", -1}}));
    frames(5);
    EXPECT_EQ(mixer->pause(0), 2);
    EXPECT_EQ(audio->stopPausedEffects(), 1);
    EXPECT_FALSE(mixer->isChannelActive(3));
    EXPECT_TRUE(mixer->isChannelPaused(2));
}

// The music itself as it is built: a cross-fade between two tracks adds no step to the
// sound that the tracks do not have themselves, and nothing reaches full scale.
TEST_F(AudioTest, ACrossFadeBetweenTheGamesTracksHasNoClick) {
    const std::string title = audio->resolve("music/exposure.mp3");
    const std::string track = audio->resolve("music/density.mp3");
    std::string error;
    const auto a = platform::Decoder::decodeAll(title, error);
    const auto b = platform::Decoder::decodeAll(track, error);
    if (a.empty() || b.empty()) GTEST_SKIP() << "the built music is not there: " << error;
    auto maxStep = [](const std::vector<float>& s, std::size_t from, std::size_t to) {
        float m = 0;
        for (std::size_t i = std::max<std::size_t>(from, 2); i < std::min(to, s.size()); ++i)
            m = std::max(m, std::abs(s[i] - s[i - 2]));
        return m;
    };
    // The title plays 1 s, then the track takes over; the fade covers the title's
    // second 1.0 … 1.5 and the track's first half second.
    const float own = std::max(maxStep(a, 2 * 44100, 2 * 2 * 44100), maxStep(b, 0, 2 * 44100));

    audio->crossFadeBackground(Value("music/exposure.mp3"));
    frames(60);
    mixer->virtualDevice()->startCapture();
    audio->crossFadeBackground(Value("music/density.mp3"));
    frames(40);
    const auto& out = mixer->virtualDevice()->captured();
    const float heard = maxStep(out, 0, out.size());
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::abs(s));
    RecordProperty("largest_step_in_the_tracks", std::to_string(own));
    RecordProperty("largest_step_in_the_cross_fade", std::to_string(heard));
    RecordProperty("peak_in_the_cross_fade", std::to_string(peak));
    EXPECT_LE(heard, own + 1e-3f);
    EXPECT_LT(peak, 1.0f);
    EXPECT_EQ(mixer->underruns(), 0);
}

TEST_F(AudioTest, EffectsMusicChangesAndStopsAreReportedAsPlatformCalls) {
    std::vector<std::string> calls;
    t.platform->setCallObserver([&](const std::string& s, const std::string& o, const TableRef& a) {
        if (s != "audio") return;
        calls.push_back(o + " " + a->get("file").toString() + " " + a->get("channel").toString());
    });
    audio->crossFadeBackground(Value(musicA));
    audio->playSFX(Value(audio->loadSound(effect)));
    audio->get("stop").call({Value(3)});
    EXPECT_EQ(calls, (std::vector<std::string>{"crossFadeBackground " + musicA + " 2",
                                               "playSFX " + effect + " 3", "stop nil 3"}));
}
