/*
 * Checks how the audio channels choose and open their output device, and how they report trouble
 * on the console. On a headless platform AudioChannels::of gives a virtual device whose clock
 * moves only with the platform's frames, 735 samples each, so positions can be compared exactly.
 * The SDL cases construct AudioChannels directly with a device kind and steer SDL through an
 * environment variable, which they must put back for later tests in the same process.
 */
#include "platform/audio/AudioChannels.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/HeadlessBackend.hpp"
#include "platform/audio/AudioFiles.hpp"

using namespace kovira::platform;
using kovira::testing::AudioFiles;

TEST(AudioChannels, AHeadlessPlatformGetsTheVirtualDeviceOnFirstUse) {
    auto p = makeHeadlessPlatform();
    AudioChannels& a = AudioChannels::of(*p);
    // The second call must find the object made by the first, since all callers share one set of
    // channels.
    EXPECT_EQ(&a, &AudioChannels::of(*p));
    EXPECT_STREQ(a.device().name(), "virtual");
    ASSERT_NE(a.virtualDevice(), nullptr);
    EXPECT_EQ(a.outputLatencyMs(), 0.0);
}

TEST(AudioChannels, TheVirtualClockStartsWhenTheChannelsOpenMidRun) {
    AudioFiles files;
    auto p = makeHeadlessPlatform();
    // These frames pass before any channels exist. If the clock counted them, the first render
    // would have to catch up 100 * 735 samples and the sound would be far ahead of the 1,470
    // expected below.
    p->run(100);
    AudioChannels& a = AudioChannels::of(*p);
    int ch = a.play(a.loadSound(files.sine("s.wav", 44100)));
    p->run(2);
    EXPECT_EQ(a.positionFrames(ch), 2 * 735);
    EXPECT_EQ(a.renderedFrames(), 2 * 735);
}

TEST(AudioChannels, WithoutASoundDeviceTheGameRunsSilentlyWithOneMessage) {
    // SDL cannot open a driver that does not exist, as on a machine without sound.
    const char* was = std::getenv("SDL_AUDIODRIVER");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // `was` serves only to tell a variable that was unset from one that was empty.
    std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        // The inner scope destroys the channels and the platform before the variable is restored.
        AudioFiles files;
        auto p = makeHeadlessPlatform();
        p->console().capture();
        // Built directly, since AudioChannels::of would choose the virtual device here.
        AudioChannels a(*p, AudioChannels::DeviceKind::Sdl);
        EXPECT_STREQ(a.device().name(), "silent");
        auto lines = p->console().captured();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 is a prefix test. The reason in the brackets comes from SDL and is
        // not compared.
        EXPECT_EQ(lines[0].rfind("audio: no sound device (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("the game runs silently"), std::string::npos);
        // Playing works as ever; the silent device consumes the samples in real time.
        int ch = a.play(a.loadSound(files.sine("s.wav", 44100)));
        EXPECT_EQ(ch, 1);
        EXPECT_TRUE(a.isChannelPlaying(ch));
    }
    if (was) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

TEST(AudioChannels, AFailingOnCompleteIsReportedAndTheOthersStillRun) {
    AudioFiles files;
    auto p = makeHeadlessPlatform();
    p->console().capture();
    AudioChannels& a = AudioChannels::of(*p);
    auto h = a.loadSound(files.sine("s.wav", 100));
    int later = 0;
    a.play(h, {.onComplete = [](const AudioCompletion&) { throw std::runtime_error("bad listener"); }});
    a.play(h, {.onComplete = [&](const AudioCompletion&) { ++later; }});
    // Both sounds last 100 samples, so they end within the first frame and are announced in a
    // later one. The exception must be caught inside the run: if it escaped, it would end the test
    // here, before the second listener was counted.
    p->run(3);
    EXPECT_EQ(later, 1);
    EXPECT_NE(p->console().capturedText().find("audio onComplete: bad listener"), std::string::npos);
}

TEST(AudioChannels, TheSdlDeviceOpensFloatStereoWithASmallBuffer) {
    // SDL's dummy driver stands in for a sound card: it takes samples in real time.
    const char* was = std::getenv("SDL_AUDIODRIVER");
    std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        auto p = makeHeadlessPlatform();
        p->console().capture();
        AudioChannels a(*p, AudioChannels::DeviceKind::Sdl);
        EXPECT_STREQ(a.device().name(), "sdl");
        // Opening the device must print nothing, unlike the fallback to the silent device.
        EXPECT_TRUE(p->console().captured().empty());
        EXPECT_EQ(a.device().bufferFrames(), SdlAudioDevice::kBufferFrames);
        // At 44,100 frames a second, 512 frames last 11.61 ms.
        EXPECT_NEAR(a.outputLatencyMs(), 11.6, 0.1);
    }
    if (was) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}
