// The title scene on a whole game started as a player starts it: the splash, the title
// with its music and soundtrack button, and the road through PLAY and the level ring
// to the game scene.

#include "scene/title/title.hpp"

#include <gtest/gtest.h>

#include "scene/title/TitleFixture.hpp"
#include "scene/title/vSoundTrackButton.hpp"
#include "util/Audio.hpp"
#include "util/Loop.hpp"

namespace kovira::test {
namespace {

using scene::title::TitleScene;

TEST(TitleScene, TheDescriptionHasItsSevenEntries) {
    const auto d = TitleScene::description();
    EXPECT_EQ(d->get("navRing"), Value("~vNavRing"));
    EXPECT_EQ(d->get("dots"), Value("~vBackgroundPattern"));
    EXPECT_EQ(d->get("particles"), Value("~vBackgroundParticles"));
    EXPECT_EQ(d->get("logo"), Value("~vLogo"));
    EXPECT_EQ(d->get("soundtrackButton").get("class"), Value("~vSoundTrackButton"));
    EXPECT_EQ(d->get("levelRing"), Value("~vLevelRing"));
    EXPECT_EQ(d->get("levelSelectText"), Value("~vLevelSelect"));
    EXPECT_EQ(d->fields().size(), 7u);
    EXPECT_NE(TitleScene::description(), d) << "a fresh record for every render";
}

TEST(TitleScene, TheSplashLeadsToTheTitleWithItsMusicAndTheRingTakesTouchesAfterItsEntry) {
    TitleGame g;
    g.runUntil("stageEvent ready nil com.kovira.scene.title");
    const auto* ready = g.find("stageEvent ready nil com.kovira.scene.title");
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
    platform::DisplaySystem::of(*g.platform).capture(shot.string(), [&](bool ok) { written = ok; });
    g.platform->run(1);
    return written;
}

TEST(TitleScene, Screenshot) {
    TitleGame g;
    g.toTitle();
    g.platform->run(60);
    EXPECT_TRUE(shoot(g, "title"));
}

}  // namespace
}  // namespace kovira::test
