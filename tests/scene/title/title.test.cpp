// The title scene on a whole game started as a player starts it: the splash, the title
// with its music and soundtrack button, and the road through PLAY and the level ring
// to the game scene.

#include "scene/title/title.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "scene/title/TitleFixture.hpp"
#include "scene/title/vSoundTrackButton.hpp"
#include "util/Audio.hpp"
#include "util/Loop.hpp"

namespace kovira::test {
namespace {

using scene::title::TitleScene;

// Starts a game for each scene test, runs it frame by frame and checks what it leaves behind:
// recorded events with their frame and time, the display objects, and the calls made to audio,
// analytics and the browser. The first test needs no game and reads only the scene's static
// description. The others first run until the title reports ready, and those that tap wait for the
// entry or fade-in to end, because touches do not count before that. Frames stand for time at 60 a
// second, so the expected values follow from the animations' delays and lengths.
TEST(TitleScene, TheDescriptionHasItsEightEntries) {
    const auto d = TitleScene::description();
    EXPECT_EQ(d->get("navRing"), Value("~vNavRing"));
    EXPECT_EQ(d->get("dots"), Value("~vBackgroundPattern"));
    EXPECT_EQ(d->get("particles"), Value("~vBackgroundParticles"));
    EXPECT_EQ(d->get("logo"), Value("~vLogo"));
    EXPECT_EQ(d->get("soundtrackButton").get("class"), Value("~vSoundTrackButton"));
    EXPECT_EQ(d->get("levelRing"), Value("~vLevelRing"));
    EXPECT_EQ(d->get("levelSelectText"), Value("~vLevelSelect"));
    EXPECT_EQ(d->get("optionsGear"), Value("~vOptionsGear"));
    // The checks above catch a missing or changed entry; the count catches an added one.
    EXPECT_EQ(d->fields().size(), 8u);
    EXPECT_NE(TitleScene::description(), d) << "a fresh record for every render";
}

TEST(TitleScene, TheSplashLeadsToTheTitleWithItsMusicAndTheRingTakesTouchesAfterItsEntry) {
    TitleGame g;
    g.runUntil("stageEvent ready nil com.kovira.scene.title");
    const auto* ready = g.find("stageEvent ready nil com.kovira.scene.title");
    // Leaves the test here if the event never came, since the pointer is read below. At 60 frames
    // a second, 3.4 s is frame 204.
    ASSERT_TRUE(ready) << g.platform->console().capturedText();
    // The splash is ready at frame 0 and asks for the title when its fade-out ends at 3.4 s.
    EXPECT_NEAR(static_cast<double>(ready->frame), 204, 2);
    EXPECT_EQ(g.console().find("not found"), std::string::npos) << g.console();

    auto& audio = *g.rt().module<util::Audio>("Audio");
    EXPECT_EQ(audio.currentMusicPath(), std::optional<std::string>("music/exposure.mp3"));

    // Until the entry ends (1.2 s later) the scene is not its own touch listener.
    auto scene = g.stage()->getCurrentScene();
    EXPECT_FALSE(scene::title::hearsOwnTouch(*scene));
    g.runUntil("navRing animationEnded");
    const auto* ended = g.find("navRing animationEnded");
    ASSERT_TRUE(ended);
    // Event times are in milliseconds, so the tolerance of 20 is little more than one frame (16.7
    // ms).
    EXPECT_NEAR(ended->time - ready->time, 1200, 20);
    EXPECT_TRUE(scene::title::hearsOwnTouch(*scene));
    EXPECT_EQ(g.ring()->alpha, 1);
    EXPECT_NEAR(g.ring()->rotation, 0, 1e-9);
}

/// Writes the screen now to build/test-shots/<name>.png; true when written.
bool shoot(TitleGame& g, const std::string& name) {
    const auto shot = std::filesystem::path(KOVIRA_BINARY_DIR) / "test-shots" / (name + ".png");
    std::filesystem::create_directories(shot.parent_path());
    bool written = false;
    // This only asks for the picture; it is taken at the next frame. One frame must therefore run
    // before the result is read, or it would still be false.
    platform::DisplaySystem::of(*g.platform).capture(shot.string(), [&](bool ok) { written = ok; });
    g.platform->run(1);
    return written;
}

/// Sets an environment variable for the life of the object.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    // Leaves the variable unset whatever it held before, so a later test that needs no link finds
    // none.
    ~ScopedEnv() { ::unsetenv(name_); }
    const char* name_;
};

TEST(TitleScene, TheSoundtrackButtonFadesInThenOpensTheLinkAndLogsIt) {
    // Declared before the game, so the link is set while the game starts and is removed only after
    // the game is destroyed.
    ScopedEnv url("KOVIRA_SOUNDTRACK_URL", "https://music.example.com/kovira-album");
    TitleGame g;
    g.runUntil("stageEvent ready nil com.kovira.scene.title");
    auto button = g.collection()->get("soundtrackButton").object<scene::title::SoundTrackButton>();
    ASSERT_TRUE(button);
    // Centred, its bottom edge 5 % of the screen height above the bottom.
    const auto box = button->contentBounds();
    EXPECT_NEAR((box.xMin + box.xMax) / 2, 240, 1e-6);
    // 5 % of 320 is 16, so the bottom edge lies at 304, with y growing downwards.
    EXPECT_NEAR(box.yMax, 320 - 16, 1e-6);
    EXPECT_EQ(button->get("z"), Value(0));
    struct Sample {
        int frame;
        double alpha;
        bool touchable;
    };
    // 800 ms out-quadratic after 700 ms: half the time in, three quarters of the way.
    int at = 0;
    // Frames count from the ready event. Frame 42 is 700 ms, the end of the delay. Frame 66 is
    // 1100 ms, so t = 400 / 800 = 0.5 and alpha = 0.5 * (2 - 0.5) = 0.75. The fade ends at 1500
    // ms, frame 90, and the last sample is one frame later, when touches count.
    for (const auto& s :
         std::vector<Sample>{{30, 0, false}, {42, 0, false}, {66, 0.75, false}, {91, 1, true}}) {
        // Runs only the difference to the previous sample: 30, 12, 24, then 25 frames.
        g.platform->run(s.frame - at);
        at = s.frame;
        EXPECT_NEAR(button->alpha, s.alpha, 0.02) << s.frame;
        EXPECT_EQ(button->touchable(), s.touchable) << s.frame;
    }
    const double x = (box.xMin + box.xMax) / 2, y = (box.yMin + box.yMax) / 2;
    g.tap(x, y);
    // Comparing the whole list also proves that one tap opens the link just once.
    EXPECT_EQ(g.opened, std::vector<std::string>{"https://music.example.com/kovira-album"});
    const auto logs = g.callsOf("analytics", "log");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().args->get("event"), Value("Get Soundtrack"));
    EXPECT_EQ(g.callsOf("audio", "playSFX").back().args->get("file"), Value("sfx/Throb067.mp3"));
    EXPECT_EQ(g.count("navRing nil play"), 0) << "the ring does not hear the button's touch";
}

TEST(TitleScene, WithoutASoundtrackLinkTheButtonOpensTheGamesOwnMusicFolderOnTheDesktopOnly) {
    for (const char* profile : {"desktop", "iphone"}) {
        SCOPED_TRACE(profile);
        // A copy of the profile, so setting the language does not change the shared one.
        auto device = *platform::findDeviceProfile(profile);
        device.language = "en";
        TitleGame g(device);
        std::vector<std::filesystem::path> folders;
        // Records the folder in place of opening it, and returns true to report success to the
        // game.
        g.platform->browser().setFolderOpener([&](const std::filesystem::path& folder) {
            folders.push_back(folder);
            return true;
        });
        g.runUntil("stageEvent ready nil com.kovira.scene.title");
        g.platform->run(91);  // faded in: it takes touches
        auto button = g.collection()->get("soundtrackButton").object<scene::title::SoundTrackButton>();
        ASSERT_TRUE(button);
        const auto box = button->contentBounds();
        g.tap((box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2);
        EXPECT_TRUE(g.opened.empty()) << "no address reaches the browser";
        const bool desktop = std::string(profile) == "desktop";
        // Must stop the test on a wrong count, because the first element is read next.
        ASSERT_EQ(folders.size(), desktop ? 1u : 0u);
        if (desktop) {
            EXPECT_EQ(folders[0], std::filesystem::weakly_canonical(resourceDir() / "music"));
            ASSERT_EQ(g.callsOf("browser", "openOwnFolder").size(), 1u);
        }
        const auto logs = g.callsOf("analytics", "log");
        ASSERT_FALSE(logs.empty());
        // The tap is logged on both devices, even on the phone, where no folder opens.
        EXPECT_EQ(logs.back().args->get("event"), Value("Get Soundtrack"));
    }
}

TEST(TitleScene, TheSoundtrackButtonGrowsInTheOtherOrientationOnSmallScreensOnly) {
    TitleGame g;
    g.runUntil("stageEvent ready nil com.kovira.scene.title");
    auto button = g.collection()->get("soundtrackButton").object<scene::title::SoundTrackButton>();
    const bool small = g.rt().constant("SMALLSCREEN").truthy();
    auto orientation = [&](bool isDefault) {
        // The event is sent straight to the dispatcher, so the button's reaction is tested without
        // turning the device.
        auto e = events::phase(g.rt(), "STAGE", "orientation");
        e->set("isDefaultOrientation", isDefault);
        g.dispatcher().send(e);
    };
    orientation(false);
    EXPECT_DOUBLE_EQ(button->xScale, small ? 1.2 : 1);
    EXPECT_DOUBLE_EQ(button->yScale, small ? 1.2 : 1);
    orientation(true);
    EXPECT_DOUBLE_EQ(button->xScale, 1);
    // Without the small-screen flag it never changes.
    button->set("xScale", 1);
    auto large = scene::title::SoundTrackButton::create(g.rt());
    EXPECT_DOUBLE_EQ(large->startScale(), 1);
}

TEST(TitleScene, TheRoadFromPlayThroughTheLevelRingToTheGameScene) {
    TitleGame g;
    g.toTitle();

    // The same point is tapped twice in this test: now it hits PLAY, and after the level ring has
    // come in it picks the track.
    g.tap(240, 200);
    ASSERT_EQ(g.count("navRing nil play"), 1);
    g.platform->run(80);  // the level ring is in and takes touches
    auto levelRing = g.collection()->get("levelRing");
    EXPECT_EQ(levelRing.get("buttonLabel").get("text"), Value("DENSITY"));
    EXPECT_EQ(levelRing.get("trackLabel").get("text"), Value("TRACK  1"));
    EXPECT_TRUE(shoot(g, "title-levelring"));
    g.tap(240, 200);
    EXPECT_EQ(g.data().get("currentSong"), Value("density"));
    ASSERT_EQ(g.count("navRing nil levelSelect"), 1);
    // The title fades out over 500 ms, then the game scene is rendered.
    auto title = g.stage()->getCurrentScene();
    g.platform->run(15);
    // Measured from the event itself, so frames already used by the tap count too. At 250 ms, t
    // would be 0.5 and the expected alpha 1 - 0.5 * 1.5 = 0.25.
    const double t = (g.platform->now() - g.find("navRing nil levelSelect")->time) / 500;  // out-quadratic
    EXPECT_NEAR(title->alpha, 1 - t * (2 - t), 0.04);
    EXPECT_EQ(g.count("stageEvent change nil com.kovira.scene.game"), 0);
    g.runUntil("stageEvent ready nil com.kovira.scene.game", 30);
    ASSERT_TRUE(g.find("stageEvent ready nil com.kovira.scene.game"));
    EXPECT_NEAR(
        g.find("stageEvent ready nil com.kovira.scene.game")->time - g.find("navRing nil levelSelect")->time,
        500, 20);
    // Once the scene has changed, no listener for the ring's events may remain.
    EXPECT_EQ(g.dispatcher().listenerCount("navRing"), 0u);
    EXPECT_TRUE(title->removed());
}

// Checks only that each picture was written, not what it shows. One game is carried through all
// steps, so each swipe and tap depends on where the previous ones left the ring, and reordering
// them changes the later pictures.
TEST(TitleScene, Screenshots) {
    TitleGame g;
    g.toTitle();
    g.platform->run(60);
    EXPECT_TRUE(shoot(g, "title"));
    auto localizer = g.rt().lookup("Localizer");
    for (const char* language : {"ja", "ru", "de"}) {
        // Switches the language in the running scene, so the pictures show texts changed in place,
        // not a scene built anew.
        localizer.get("translate").call({Value(language)});
        EXPECT_TRUE(shoot(g, std::string("title-") + language));
    }
    localizer.get("translate").call({Value("en")});
    g.swipe(60);
    g.swipe(60);
    g.tap(240, 160, 40);
    EXPECT_TRUE(shoot(g, "title-languages"));
    // Translates while the view opened by the tap is still showing.
    localizer.get("translate").call({Value("ru")});
    EXPECT_TRUE(shoot(g, "title-languages-ru"));
    g.tap(20, 300, 40);  // closed
    localizer.get("translate").call({Value("de")});
    g.swipe(60);
    g.tap(240, 160, 40);
    EXPECT_TRUE(shoot(g, "title-scores-de"));
}

}  // namespace
}  // namespace kovira::test
