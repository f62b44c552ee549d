// The sound-related steps of start-up: the three effects loaded whole into constants,
// `u.speak`, and the reactions to suspend and resume.

#include <gtest/gtest.h>

#include "app/Startup.hpp"
#include "core/Constants.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/TestRuntime.hpp"
#include "util/Audio.hpp"

using namespace kovira;

namespace {
// Boots the game on a headless desktop platform with its console captured, then hands the running
// parts to the tests. The module table is moved into the game during construction, so a test that
// wants extra modules must add them before it builds this.
struct StartedWithSound {
    explicit StartedWithSound(const std::filesystem::path& docs,
                              core::ModuleTable modules = app::gameModules())
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs;
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        // One frame passes before a test looks at anything, so the checks see the state after the
        // first frame and not the one straight after construction.
        platform->run(1);
    }
    core::Runtime& rt() { return game->runtime(); }
    util::Audio& audio() { return *rt().module<util::Audio>("Audio"); }
    // Declared before `game` because members are destroyed in reverse: the game holds a reference
    // to the platform and has to go first.
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
};
}  // namespace

TEST(StartupSound, TheButtonCloseAndMatchSoundsAreLoadedWhole) {
    test::TempDir docs;
    StartedWithSound s(docs.path());
    for (auto [name, file] :
         std::vector<std::pair<std::string, std::string>>{{"BUTTON_SFX", "sfx/Throb067.mp3"},
                                                          {"CLOSE_SFX", "sfx/Throb009.mp3"},
                                                          {"MATCH_SFX", "sfx/Throb068.mp3"}}) {
        SCOPED_TRACE(name);
        auto sound = s.rt().constant(name).object<util::Sound>();
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->path(), file);
        EXPECT_TRUE(sound->handle());
        EXPECT_FALSE(sound->isStream());
        // A duration above zero shows the handle is known to the mixer, beyond merely being set.
        EXPECT_GT(s.audio().channels().getDuration(sound->handle()), 0);
    }
    // Played as effects, they go on the first free channel after the music's two.
    EXPECT_EQ(s.audio().playSFX(s.rt().constant("BUTTON_SFX")), Value(3));
    EXPECT_TRUE(s.rt().u()->get("speak").isFunction());
    // Compares addresses: the global `audio` and the module must be one object, or scripts and
    // modules would drive separate state.
    EXPECT_EQ(s.rt().lookup("audio").object<util::Audio>().get(), &s.audio());
}

TEST(StartupSound, SuspendPausesEveryChannelAndResumeFreesTheEffects) {
    test::TempDir docs;
    StartedWithSound s(docs.path());
    auto& audio = s.audio();
    auto& mixer = audio.channels();
    audio.crossFadeBackground(Value("music/exposure.mp3"));
    audio.playSFX(s.rt().constant("MATCH_SFX"));
    // The music is expected on channel 2 and the effect on 3, both playing before the suspend;
    // otherwise the pause checks below would prove nothing.
    s.platform->run(2);
    ASSERT_TRUE(mixer.isChannelPlaying(2));
    ASSERT_TRUE(mixer.isChannelPlaying(3));

    s.platform->postAppEvent(platform::AppEvent::Suspend);
    // A posted event shows its effect after the next frame, hence one run after each post.
    s.platform->run(1);
    EXPECT_TRUE(mixer.isChannelPaused(2));
    EXPECT_TRUE(mixer.isChannelPaused(3));

    // Away from the title screen the music waits for its scene; the cut effect is freed.
    s.platform->postAppEvent(platform::AppEvent::Resume);
    s.platform->run(1);
    EXPECT_TRUE(mixer.isChannelPaused(2));
    // The check is on active, not on playing: a paused effect would also fail to play, but would
    // still hold its channel.
    EXPECT_FALSE(mixer.isChannelActive(3));
}

TEST(StartupSound, ResumeBringsTheMusicBackOnlyOnTheTitleScreen) {
    // A title scene stand-in: its collection has a `logo`, as the title screen's has.
    auto modules = app::gameModules();
    modules.add("com.kovira.scene.title", [](core::Runtime&) {
        return Value(
            Table::record({{"logo", Table::record({{"type", "rect"}, {"width", 10}, {"height", 10}})}}));
    });
    // The same shape of scene without a `logo`, so that key is the difference the resume can go
    // by.
    modules.add("com.kovira.scene.elsewhere", [](core::Runtime&) {
        return Value(
            Table::record({{"box", Table::record({{"type", "rect"}, {"width", 10}, {"height", 10}})}}));
    });
    test::TempDir docs;
    StartedWithSound s(docs.path(), std::move(modules));
    auto stage = s.rt().lookup("Stage").object<plugin::stage::Stage>();
    ASSERT_TRUE(stage);
    auto& mixer = s.audio().channels();
    for (auto [scene, resumes] :
         std::vector<std::pair<std::string, bool>>{{"title", true}, {"elsewhere", false}}) {
        SCOPED_TRACE(scene);
        stage->renderScene(scene);
        s.audio().crossFadeBackground(Value(scene == "title" ? "music/exposure.mp3" : "music/density.mp3"));
        s.platform->run(2);
        // Asked for after the cross-fade instead of assumed to be 2, since the second pass fades
        // in over music that the first left playing.
        const int channel = s.audio().currentBackgroundChannel();
        ASSERT_TRUE(mixer.isChannelPlaying(channel));
        s.platform->postAppEvent(platform::AppEvent::Suspend);
        s.platform->run(1);
        EXPECT_TRUE(mixer.isChannelPaused(channel));
        s.platform->postAppEvent(platform::AppEvent::Resume);
        s.platform->run(1);
        // One check serves both passes: playing must be true for `title` and false for
        // `elsewhere`.
        EXPECT_EQ(mixer.isChannelPlaying(channel), resumes);
    }
}
