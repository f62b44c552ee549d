#include "scene/gameOver/gameOver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Services.hpp"
#include "scene/game/cHud.hpp"
#include "scene/gameOver/GameOverFixture.hpp"
#include "value/Json.hpp"

using namespace kovira;
using namespace kovira::test;
using scene::gameOver::GameOverScreen;

namespace {

std::string hudTime(OverRun& run) {
    auto scene = run.stage().getCurrentScene();
    return scene->collection()->get("hud").get("collection").get("time").get("text").toString();
}

std::string text(const platform::DisplayObjectRef& o) { return o ? o->get("text").toString() : "(none)"; }

/// The Game Center identifier the leaderboard model gives a board or achievement.
std::string gameCenterId(const char* map, const std::string& name) {
    return parseJson(readFile(resourceDir() / "model" / "leaderboards.json"))
        .get("gamecenter")
        .get(map)
        .get(name)
        .toString();
}

/// A frame that GAME.over of the current run arrives at, the best and the HUD's text
/// then set as a case needs (the HUD has stored its own result by then).
void onGameOver(OverRun& run, std::function<void()> fn) {
    auto once = std::make_shared<bool>(false);
    run.dispatcher().listen(run.rt().constant("GAME"), [once, fn](const TableRef& e) {
        if (*once || e->get("phase") != Value("over")) return;
        *once = true;
        fn();
    });
}

}  // namespace

TEST(GameOverRun, ARunWithoutInputEndsWithTheOverlayTheVoiceTheLogAndTheScore) {
    OverRun run("luminance", iphone());
    run.untilReady();
    const auto over = run.find("gameEvent", "over");
    ASSERT_EQ(over.size(), 1u);
    const auto renders = run.renders("com.kovira.gameOver");
    ASSERT_EQ(renders.size(), 1u);
    const std::uint64_t rendered = renders[0].frame;
    EXPECT_NEAR(static_cast<double>(rendered - over[0].frame), 18, 1);  // 300 ms

    // What it shows: the track, Last and NEW BEST in place of Best (a first run is
    // always a new best).
    const std::string last = hudTime(run);
    EXPECT_EQ(text(run.entry("levelText")), "LUMINANCE");
    EXPECT_EQ(text(run.entry("lastTime")), last);
    EXPECT_EQ(text(run.entry("bestTime")), last);
    EXPECT_FALSE(run.entry("bestGroup")->isVisible);
    EXPECT_TRUE(run.entry("newBest")->isVisible);
    EXPECT_EQ(text(run.entry("newBest")), "NEW BEST");

    // The run's log and the score, once, at the render.
    const auto log = run.logged("LUMINANCE");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frame, rendered);
    EXPECT_EQ(log[0].record->get("params").get("time"), Value(last));
    const auto scores = run.requests("setHighScore");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]->get("localPlayerScore").get("category"),
              Value(gameCenterId("leaderboards", "LUMINANCE")));
    EXPECT_EQ(scores[0]->get("localPlayerScore").get("value"), run.data().get("scores.luminance"));
    EXPECT_TRUE(run.requests("unlockAchievement").empty());

    // The voice-over 700 ms after the render.
    run.platform->run(60);
    const auto voice = run.played("sfx/game_over_en.mp3");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_NEAR(static_cast<double>(voice[0] - rendered), 42, 1);

    // A tap sends one replay; the overlay fades out and goes, and the screen with its
    // subscription (nothing else keeps it); the next run ends with its own.
    const std::size_t listening = run.dispatcher().listenerCount("stageEvent");
    run.tapOn(run.entry("retryButton"));  // TRY AGAIN has no touch of its own: the backdrop's
    EXPECT_EQ(run.find("gameEvent", "replay").size(), 1u);
    EXPECT_EQ(run.dispatcher().listenerCount("stageEvent"), listening - 1);
    run.tapBackdrop();
    run.platform->deliverKey("r");
    EXPECT_EQ(run.find("gameEvent", "replay").size(), 1u);
    run.platform->run(16);
    EXPECT_EQ(run.overlay(), nullptr);
    EXPECT_TRUE(run.runUntil([&] { return run.overlay() != nullptr; }, 600));
    EXPECT_EQ(run.find("gameEvent", "over").size(), 2u);
    EXPECT_EQ(run.renders("com.kovira.gameOver").size(), 2u);
    EXPECT_EQ(run.logged("LUMINANCE").size(), 2u);
}

TEST(GameOverRun, TouchesAndTheRetryKeysCountOnlyAfterTheFadeInAndRetryStopsTheVoice) {
    struct Case {
        const char* input;
        double atMs;  // after the render
        int replays;  // GAME.replay sent
        bool voiceStarts;
        bool voiceStopped;
    } cases[] = {
        {"tap", 100, 0, true, false},                                 // during the 200 ms fade-in
        {"r", 100, 0, true, false},   {"tap", 300, 1, false, false},  // within 700 ms: the voice never plays
        {"r", 300, 1, false, false},  {"return", 300, 1, false, false}, {"space", 300, 1, false, false},
        {"x", 300, 0, true, false},    // another key is nothing
        {"m", 100, 0, true, false},    // MENU's key, during the fade-in: nothing
        {"tap", 1000, 1, true, true},  // later: the voice that plays is stopped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " at " + std::to_string(c.atMs));
        OverRun run("luminance");
        ASSERT_TRUE(run.runUntil([&] { return run.overlay() != nullptr; }));
        const double rendered = run.platform->now();
        ASSERT_TRUE(run.runUntil([&] { return run.platform->now() >= rendered + c.atMs; }));
        if (std::string(c.input) == "tap")
            run.tapBackdrop();
        else
            run.platform->deliverKey(c.input);
        run.platform->run(90);
        EXPECT_EQ(static_cast<int>(run.find("gameEvent", "replay").size()), c.replays);
        const auto voice = run.played("sfx/game_over_en.mp3");
        EXPECT_EQ(!voice.empty(), c.voiceStarts);
        // One list: begin() and end() of two separate find() results would walk between them.
        const auto stops = run.find("platform", "audio", "stop");
        EXPECT_EQ(std::any_of(stops.begin(), stops.end(),
                              [&](const Line& l) { return !voice.empty() && l.frame > voice[0]; }),
                  c.voiceStopped);
    }
}

TEST(GameOverRun, MIsTheMenuButtonOnceTheScreenTakesTouches) {
    OverRun run("luminance");
    ASSERT_TRUE(run.runUntil([&] { return run.overlay() != nullptr; }));
    run.platform->run(20);
    run.platform->deliverKey("m");
    EXPECT_EQ(run.stage().state().currentScenePath, "com.kovira.scene.title");
    EXPECT_TRUE(run.find("gameEvent", "replay").empty());
}

TEST(GameOverRun, TheBestTextDecidesTheAnnouncementTheScoreAndTheAchievements) {
    struct Case {
        const char* song;
        double best;           // stored when the run ends
        double last;           // the run's time as the HUD shows it
        const char* unlocked;  // "" for none
        const char* language;
        std::string shown;                      // the text of newBest; "" when the Best line stays
        std::vector<std::string> achievements;  // by the game's names
    } cases[] = {
        // Equal to the hundredth is a new best, and the best is posted as stored.
        {"flux", 1234.7, 1234.2, "", "en", "NEW BEST", {}},
        {"flux", 2000, 1000, "", "en", "", {}},
        // The unlock message in the language shown, and the achievement of its key.
        {"flux", 3100, 3100, "intensity", "de", "", {"INTENSITY UNLOCKED"}},
        {"radiance", 3100, 3100, "luminance", "ja", "", {"LUMINANCE UNLOCKED"}},
        // 60.00 s on luminance, every time; the text stays NEW BEST.
        {"luminance", 6000, 6000, "", "en", "NEW BEST", {"ILLUMINATED"}},
        {"luminance", 5999.9, 5999.9, "", "en", "NEW BEST", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " best " + std::to_string(c.best));
        OverRun run(c.song, speaking(iphone(), c.language));
        onGameOver(run, [&] {
            run.data().set("scores." + std::string(c.song), c.best);
            run.data().set("unlocked", *c.unlocked ? Value(c.unlocked) : Value(false));
            auto time = run.stage().getCurrentScene()->collection()->get("hud").get("collection").get("time");
            time.asObject()->set("text", scene::game::timeText(c.last));
        });
        run.untilReady();
        run.platform->run(30);  // NEW BEST pops in after 250 ms
        const bool newBest = scene::game::timeText(c.best) == scene::game::timeText(c.last);
        EXPECT_EQ(run.entry("bestGroup")->isVisible, !newBest);
        EXPECT_EQ(run.entry("newBest")->isVisible, newBest);
        std::string expected = c.shown;
        if (*c.unlocked) {
            const std::string key = GameOverScreen::unlockKey(c.unlocked);
            expected =
                run.rt().lookup("Localizer").get("getModel").call().get(key).get(c.language).toString();
            EXPECT_NE(expected, key);  // a translation, not the key
            EXPECT_EQ(run.data().get("unlocked"), Value(false));
        }
        if (newBest) {
            EXPECT_EQ(text(run.entry("newBest")), expected);
            EXPECT_NEAR(run.entry("newBest")->alpha, 1, 1e-9);
            const auto scores = run.requests("setHighScore");
            ASSERT_EQ(scores.size(), 1u);
            EXPECT_EQ(scores[0]->get("localPlayerScore").get("value"), Value(c.best));
        } else {
            EXPECT_TRUE(run.requests("setHighScore").empty());
        }
        std::vector<std::string> unlockedIds, expectedIds;
        for (const auto& r : run.requests("unlockAchievement"))
            unlockedIds.push_back(r->get("achievement").get("identifier").toString());
        for (const auto& name : c.achievements) expectedIds.push_back(gameCenterId("achievements", name));
        EXPECT_EQ(unlockedIds, expectedIds);
    }
}

// A full documents folder: the temporary file of every save of this process is the
// device that is always full, so each write fails with ENOSPC.
TEST(GameOverRun, ABestThatCouldNotBeSavedIsToldInPlaceOfTheAnnouncementAndAtExit) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        OverRun run("flux", speaking(iphone(), language));
        std::filesystem::create_symlink("/dev/full", run.data().tempPath());
        run.untilReady();
        run.platform->run(30);
        EXPECT_TRUE(run.data().saveFailed());
        const std::string expected = run.rt()
                                         .lookup("Localizer")
                                         .get("getModel")
                                         .call()
                                         .get(GameOverScreen::kSaveFailedKey)
                                         .get(language)
                                         .toString();
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(run.entry("newBest")->isVisible);
        EXPECT_EQ(text(run.entry("newBest")), expected);
        EXPECT_NE(run.platform->console().capturedText().find("No space left on device"), std::string::npos);

        run.platform->finish();  // the exit event: its save fails too
        EXPECT_TRUE(run.game->exitSaveFailed());
    }
}

TEST(GameOverRun, LongTextsAreFittedToEightTenthsOfTheScreenHeight) {
    OverRun run("flux", speaking(platform::desktopProfile(), "en"));
    onGameOver(run, [&] {
        auto time = run.stage().getCurrentScene()->collection()->get("hud").get("collection").get("time");
        time.asObject()->set("text", "123456789012:34");
    });
    run.untilReady();
    const double limit = 0.8 * run.rt().lookup("screenHeight").asNumber();
    auto last = run.entry("lastGroup");
    EXPECT_LT(last->xScale, 1);
    EXPECT_NEAR(last->width() * last->xScale, limit, 0.5);
    EXPECT_EQ(last->xScale, last->yScale);
    auto best = run.entry("bestGroup");
    EXPECT_EQ(best->xScale, 1);  // short enough
}

TEST(GameOverRun, AFlingStillHoldingTheTouchFocusLetsGoWhenTheScreenShows) {
    OverRun run("flux");
    auto& display = platform::DisplaySystem::of(*run.platform);
    onGameOver(run, [&] {
        // A finger still down on something of the run, which has the focus.
        auto hud = run.stage().getCurrentScene()->collection()->get("hud").object<platform::DisplayObject>();
        display.setFocus(hud);
    });
    ASSERT_TRUE(run.runUntil([&] { return !run.find("gameEvent", "over").empty(); }));
    EXPECT_TRUE(display.focus());
    ASSERT_TRUE(run.runUntil([&] { return run.overlay() != nullptr; }));
    EXPECT_FALSE(display.focus());
}

TEST(GameOverRun, OnTheSimulatorTheRunIsNotLogged) {
    OverRun run("flux", *platform::findDeviceProfile("simulator"));
    run.untilReady();
    EXPECT_TRUE(run.logged("FLUX").empty());
    // Flurry is not started there; the screen does not even ask.
    EXPECT_TRUE(run.find("platform", "analytics", "log").empty());
}

TEST(GameOverRun, AnAutoplayedRunPastThirtySecondsUnlocksTheNextTrackAndTheNextBestIsANewBestAgain) {
    OverRun run("density", iphone());
    app::Autoplayer::Options play;
    play.missAfterRunMs = 31000;
    run.player = std::make_unique<app::Autoplayer>(run.rt(), play);
    run.untilReady();
    run.platform->run(30);
    const double first = run.data().get("scores.density").asNumber();
    EXPECT_GT(first, 3000);
    EXPECT_LT(first, 3300);  // the miss came soon after 31 s of the run
    // Flux was open from the start: the screen shows a new best, the achievement is granted.
    EXPECT_EQ(text(run.entry("newBest")), "NEW BEST");
    ASSERT_EQ(run.requests("unlockAchievement").size(), 1u);
    EXPECT_EQ(run.requests("unlockAchievement")[0]->get("achievement").get("identifier").toString(),
              gameCenterId("achievements", "FLUX UNLOCKED"));
    EXPECT_EQ(run.data().get("unlocked"), Value(false));

    // The next run: its best to beat is just above the unlock time, so it is a new best
    // that unlocks nothing.
    run.data().set("scores.density", 3001);
    run.tapBackdrop();
    ASSERT_TRUE(
        run.runUntil([&] { return run.renders("com.kovira.gameOver").size() == 2 && run.overlay(); }));
    run.platform->run(30);
    EXPECT_GT(run.data().get("scores.density").asNumber(), 3001);
    EXPECT_EQ(text(run.entry("newBest")), "NEW BEST");
    EXPECT_TRUE(run.entry("newBest")->isVisible);
    EXPECT_EQ(run.requests("setHighScore").size(), 2u);
    EXPECT_EQ(run.requests("unlockAchievement").size(), 1u);
}

TEST(GameOverRun, MenuGoesToTheTitleSceneAndTheInterstitialFollows) {
    int titles = 0;
    OverRun run("flux", platform::desktopProfile(), [&titles](core::ModuleTable& table) {
        // A stand-in title scene: an empty description.
        table.add("com.kovira.scene.title", [&titles](core::Runtime&) {
            ++titles;
            return Value(Table::make());
        });
    });
    run.untilReady();
    auto menu = run.entry("menuButton");
    run.tapOn(menu->get("hitArea").object<platform::DisplayObject>());
    EXPECT_FALSE(run.overlay()->allowTouch());
    const auto changes = run.find("stageEvent", "change");
    ASSERT_EQ(changes.size(), 2u);  // into the game, then to the title
    EXPECT_EQ(changes[1].record->get("target"), Value("com.kovira.scene.title"));
    const auto ads = run.find("platform", "ads", "show");
    ASSERT_FALSE(ads.empty());
    EXPECT_EQ(ads.back().record->get("kind"), Value("interstitial"));
    EXPECT_EQ(ads.back().record->get("provider"), Value("vungle"));
    EXPECT_EQ(ads.back().record->get("isBackButtonEnabled"), Value(false));
    EXPECT_TRUE(run.find("gameEvent", "replay").empty());  // the tap did not also try again
    run.platform->run(40);  // the scene's 500 ms fade-out, the overlay's 250 ms
    EXPECT_EQ(run.overlay(), nullptr);
    EXPECT_GE(titles, 1);
    const auto ready = run.find("stageEvent", "ready");
    ASSERT_FALSE(ready.empty());
    EXPECT_EQ(ready.back().record->get("target"), Value("com.kovira.scene.title"));
    EXPECT_EQ(run.stage().state().currentScenePath, "com.kovira.scene.title");
}

TEST(GameOverScreen, NamesAndTheNewBestRule) {
    EXPECT_EQ(GameOverScreen::unlockKey("flux"), "FLUX UNLOCKED");
    EXPECT_EQ(GameOverScreen::voiceFile("ko"), "sfx/game_over_ko.mp3");
    EXPECT_TRUE(GameOverScreen::isNewBest("12:34", "12:34"));
    EXPECT_FALSE(GameOverScreen::isNewBest("12:34", "12:35"));
}
