/*
 * Checks the HUD of a run on two levels: first the plain functions for time text, drain, refill,
 * volume, pulse, shake and unlocking, then the controller inside a started game. A controller test
 * sends GAME, STAGE, LIGHT and BEAT events through the dispatcher, steps the platform by whole
 * frames at 60 a second, and reads the outcome from the bars, texts, volumes, samples and data
 * file. Most state under test hangs on the energy level: frames drain it, correct hits refill it,
 * and bars, music and shake follow it. The order of calls matters, because a run has to be started
 * before the level drains, and a stage("ready") before it makes the first hit only shake.
 */
#include "scene/game/cHud.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "display/BitmapText.hpp"
#include "display/Colors.hpp"
#include "scene/game/HudFixture.hpp"
#include "scene/game/cLightRing.hpp"
#include "util/Audio.hpp"
#include "value/Json.hpp"

using namespace kovira;
using namespace kovira::scene::game;
using kovira::test::HudGame;

namespace {

// The order carries meaning: the track unlocked by a run is the next entry, so "luminance", being
// last, unlocks nothing.
const std::vector<std::string> kSongs = {"density", "flux", "intensity", "spectrum", "radiance", "luminance"};

// --- the numeric core ----------------------------------------------------------------

TEST(HudNumbers, TimeTextRoundsDownAndWritesTwoDigitsOfHundredths) {
    // Input is in hundredths of a second and the part before the colon is whole seconds, with no
    // carry into minutes: 360000 gives "3600:00". Fractions are cut, not rounded, so 99.999 stays
    // "0:99", and negative, NaN and infinite times all read "0:00".
    const std::pair<double, const char*> cases[] = {
        {1234, "12:34"},     {1230, "12:30"}, {1200, "12:00"},    {5, "0:05"},
        {50, "0:50"},        {0, "0:00"},     {1234.99, "12:34"}, {99.999, "0:99"},
        {360000, "3600:00"}, {-3, "0:00"},    {NAN, "0:00"},      {INFINITY, "0:00"},
    };
    for (const auto& [hundredths, text] : cases) EXPECT_EQ(timeText(hundredths), text) << hundredths;
}

TEST(HudNumbers, AFullBarWithoutHitsLastsTheTracksFrames) {
    // The frame counts follow from the drain summed frame by frame. For "density" each frame k
    // costs 0.00035 + 0.00003 * 1.03^k; after 229 frames about 0.976 of the full bar is gone,
    // after 230 about 1.003, so frame 230 is the first to empty it.
    const std::pair<const char*, int> cases[] = {{"density", 230},  {"flux", 224},     {"intensity", 219},
                                                 {"spectrum", 215}, {"radiance", 211}, {"luminance", 204}};
    for (const auto& [track, frames] : cases) EXPECT_EQ(framesToEmpty(difficultyFor(track)), frames) << track;
    EXPECT_THROW(difficultyFor("nosuch"), std::invalid_argument);
}

TEST(HudNumbers, TheBarLosesTheDrainAndAGrowingRateEveryFrame) {
    Energy e;
    e.start(difficultyFor("density"));
    for (int k = 1; k <= 50; ++k) {
        const double before = e.level;
        e.frame();
        // The exponent starts at 1 because the rate grows by 3% before it is taken off: the first
        // frame already costs 0.00035 + 0.0000309.
        EXPECT_NEAR(before - e.level, 0.00035 + 0.00003 * std::pow(1.03, k), 1e-12) << k;
    }
    // A hit resets the rate to the base and adds the refill less the base.
    const double before = e.level;
    e.hit(0.1);
    EXPECT_DOUBLE_EQ(e.rate, 0.00003);
    EXPECT_NEAR(e.level - before, 0.1 - 0.00003, 1e-12);
}

TEST(HudNumbers, RefillGrowsTheSoonerTheHitFollows) {
    // The refill is 50 divided by the interval in milliseconds, so 500 ms gives 0.1. The smallest
    // interval is one frame, 1000 / 60 ms, which caps a refill at 3 and keeps a zero interval from
    // dividing by zero.
    const std::pair<double, double> cases[] = {
        {500, 0.1},
        {250, 0.2},
        {1000, 0.05},
        {100, 0.5},
        // Two hits in one frame, or a clock that went backwards: one frame apart.
        {0, 3},
        {-40, 3},
        {NAN, 3},
    };
    for (const auto& [interval, x] : cases) EXPECT_NEAR(refillAmount(interval), x, 1e-12) << interval;
}

TEST(HudNumbers, VolumePulseAndShakeFollowTheLevelWithinTheirLimits) {
    struct Case {
        double yScale, volume, pulse, shake;
    };
    // Volume is the level held between 0.5 and 1. Pulse width is 1.1 plus the level cubed, at most
    // 3: 0.5 gives 1.1 + 0.125 = 1.225, while 1.3 would give 3.297 and is cut to 3. Shake is three
    // times the level, at most 12, a limit reached at level 4.
    const Case cases[] = {
        {0.2, 0.5, 1.108, 0.6}, {0.5, 0.5, 1.225, 1.5}, {0.75, 0.75, 1.1 + 0.421875, 2.25},
        {1, 1, 2.1, 3},         {1.3, 1, 3, 3.9},       {4, 1, 3, 12},
        {5, 1, 3, 12},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(musicVolume(c.yScale), c.volume, 1e-12) << c.yScale;
        EXPECT_NEAR(pulseWidth(c.yScale), c.pulse, 1e-12) << c.yScale;
        EXPECT_NEAR(shakeAmplitude(c.yScale), c.shake, 1e-12) << c.yScale;
    }
}

TEST(HudNumbers, ARunUnlocksTheNextTrackTheFirstTimeItPassesTheUnlockTime) {
    struct Case {
        const char* track;
        double best, elapsed;
        std::optional<std::string> unlocked;
    };
    // A track is unlocked only when the old best lies below 3000 and the new time reaches it, so a
    // player who had already passed 3000 gets nothing again. An unknown track and the last one
    // have no successor and yield nullopt.
    const Case cases[] = {
        {"density", 2500, 3100, "flux"},
        {"density", 3100, 3500, std::nullopt},
        {"luminance", 0, 3500, std::nullopt},
        {"density", 0, 2900, std::nullopt},
        {"spectrum", 2999.5, 3000.5, "radiance"},
        {"nosuch", 0, 5000, std::nullopt},
        // Exactly the unlock time opens the next track, as the level ring opens it.
        {"density", 0, 2999.99, std::nullopt},
        {"density", 0, 3000, "flux"},
        {"flux", 2999.99, 3000, "intensity"},
        {"flux", 3000, 3000.01, std::nullopt},
    };
    // The cases list the best before the elapsed time, while unlockedBy takes the elapsed time
    // first. Both are doubles, so swapping them would compile without complaint.
    for (const auto& c : cases)
        EXPECT_EQ(unlockedBy(c.track, c.elapsed, c.best, kSongs, 3000), c.unlocked)
            << c.track << " " << c.elapsed;

    // Only from the third track on is there anything an unlock opens.
    const std::pair<const char*, bool> opens[] = {
        {"density", false}, {"flux", false}, {"intensity", true}, {"luminance", true}, {"nosuch", true}};
    // A name that is not in the list counts as one that needs an unlock, unlike the first two
    // tracks.
    for (const auto& [track, locked] : opens) EXPECT_EQ(opensByUnlock(track, kSongs), locked) << track;
}

// --- the controller in a started game -------------------------------------------------

TEST(Hud, TheHudSendsGameOverWhenTheFullBarHasLastedTheTracksFrames) {
    const std::pair<const char*, int> cases[] = {{"density", 230},  {"flux", 224},     {"intensity", 219},
                                                 {"spectrum", 215}, {"radiance", 211}, {"luminance", 204}};
    for (const auto& [track, frames] : cases) {
        HudGame g(track);
        g.stage("ready");
        g.startRun();
        ASSERT_TRUE(g.hud->running()) << track;
        int ran = 0;
        // The limit of 1000 frames turns a HUD that does not end the run into a failed check
        // instead of an endless loop. Stepping one frame at a time makes ran the exact frame of
        // the game over.
        while (g.overs == 0 && ran < 1000) {
            g.platform->run(1);
            ++ran;
        }
        EXPECT_EQ(ran, frames) << track;
        EXPECT_EQ(g.overs, 1) << track;
        EXPECT_FALSE(g.hud->running());
        EXPECT_FALSE(g.element("leftBar")->isVisible);
        EXPECT_FALSE(g.element("rightBar")->isVisible);
        // The run's time went into the data file.
        EXPECT_DOUBLE_EQ(g.data().get(std::string("scores.") + track).asNumber(), g.hud->elapsed());
        EXPECT_EQ(g.saves, 1);
        // 300 frames is longer than the longest full bar, 230 frames, so an update still in the
        // loop would have time to send a second game over.
        g.platform->run(300);
        EXPECT_EQ(g.overs, 1) << "the frame update left the loop";
    }
}

TEST(Hud, AStartingRunGrowsTheBarsFadesInAndShowsTheBestTime) {
    struct Case {
        double best;
        const char* bestText;
    };
    // A best of 0 stands for no best yet and shows an empty text, not "0:00". The last case checks
    // that the shown best is cut down like the running time.
    for (const Case c : {Case{0, ""}, Case{1234, "12:34"}, Case{1234.9, "12:34"}}) {
        HudGame g("flux", c.best);
        g.view->alpha = 0;
        auto left = g.element("leftBar"), right = g.element("rightBar");
        g.send("GAME", "init");
        const double initTime = g.event("GAME", "init")->get("time").asNumber();
        EXPECT_DOUBLE_EQ(left->yScale, 0.001);
        EXPECT_DOUBLE_EQ(right->yScale, 0.001);
        EXPECT_EQ(g.element("time")->get("text"), Value("0:00"));
        EXPECT_EQ(g.element("time")->get("alpha"), Value(0));
        EXPECT_EQ(g.element("bestTime")->get("text"), Value(c.bestText));
        EXPECT_DOUBLE_EQ(g.element("bestTime")->alpha, 1);
        // The hit clock starts at GAME.init, not when the bars have grown, so the first refill's
        // interval includes the growing time.
        EXPECT_DOUBLE_EQ(g.hud->lastHitTime(), initTime);
        EXPECT_DOUBLE_EQ(g.hud->energy().level, 1);
        EXPECT_DOUBLE_EQ(g.hud->energy().rate, 0.000035);

        // The count is compared by difference, because listeners other than the HUD may already be
        // on this event.
        const std::size_t lightListeners = g.dispatcher().listenerCount("lightEvent");
        g.platform->run(11);  // 183 ms: still growing
        EXPECT_FALSE(g.hud->running());
        EXPECT_GT(left->yScale, 0.5);
        EXPECT_LT(left->yScale, 1);
        EXPECT_EQ(g.dispatcher().listenerCount("lightEvent"), lightListeners);
        // 200 ms is exactly 12 frames, so rounding in the clock may put the end of the growth in
        // the 12th or the 13th frame. The loop accepts either, and the bounds on runStart allow
        // the same one frame of slack.
        for (int i = 0; i < 2 && !g.hud->running(); ++i) g.platform->run(1);  // 200 ms: grown
        EXPECT_TRUE(g.hud->running());
        EXPECT_GE(g.hud->runStart(), initTime + 200 - 1e-6);
        EXPECT_LT(g.hud->runStart(), initTime + 200 + 1000.0 / 60);
        // In a first run the HUD subscribes to light events only once the bars are grown, and
        // joins the loop "game" at the same point.
        EXPECT_EQ(g.dispatcher().listenerCount("lightEvent"), lightListeners + 1);
        EXPECT_EQ(g.loop().state("game")->listeners, 1u);
        g.platform->run(6);
        EXPECT_DOUBLE_EQ(g.view->alpha, 1);
        // Once the run is on, the level sets the height of both bars directly; the growing
        // animation no longer has a hand in it.
        EXPECT_DOUBLE_EQ(left->yScale, g.hud->energy().level);
        EXPECT_DOUBLE_EQ(right->yScale, g.hud->energy().level);
    }
}

TEST(Hud, ACorrectHitRefillsByTheTimeSinceThePreviousOne) {
    // No stage("ready") is sent here, so no first hit is pending and the very first one refills.
    HudGame g("density");
    g.startRun();
    const double initTime = g.hud->lastHitTime();
    // Each interval is a whole number of frames (30, 15, 60 and 45), so a hit can land on it
    // exactly. The 1e-6 in the wait below keeps rounding from costing an extra frame.
    for (double interval : {500.0, 250.0, 1000.0, 750.0}) {
        const double previous = g.hud->lastHitTime();
        while (g.platform->now() < previous + interval - 1e-6) g.platform->run(1);
        const double before = g.hud->energy().level;
        const double hitTime = g.platform->now();
        ASSERT_NEAR(hitTime - previous, interval, 1e-6);
        g.hit();
        EXPECT_DOUBLE_EQ(g.hud->lastHitTime(), hitTime);
        EXPECT_NEAR(g.hud->energy().level - before, 50 / interval - 0.00003, 1e-9) << interval;
        EXPECT_DOUBLE_EQ(g.hud->energy().rate, 0.00003);
        // No frame has run since the hit, so this shows that the hit itself resizes the bar.
        EXPECT_DOUBLE_EQ(g.element("leftBar")->yScale, g.hud->energy().level);
    }
    EXPECT_GT(g.hud->lastHitTime(), initTime);

    // Discs striking in the frame of the last hit count as one frame after it (a refill
    // of 3 each), not as an infinite refill.
    const double before = g.hud->energy().level;
    g.hit();
    g.hit();
    EXPECT_NEAR(g.hud->energy().level - before, 2 * (3 - 0.00003), 1e-9);
    // The level is a little above 7 here. Because the rate grows by 3% a frame, even that lasts
    // only about 300 frames, well within the 400.
    g.platform->run(400);
    EXPECT_EQ(g.overs, 1) << "the bar still empties";
}

TEST(Hud, TheFirstCorrectHitOfAVisitOnlyShakesAndAReplayCountsEveryHit) {
    HudGame g("density");
    // STAGE.ready marks the start of a visit and makes the first hit pending; without it the hit
    // below would refill.
    g.stage("ready");
    g.startRun();
    const double initTime = g.hud->lastHitTime();
    g.platform->run(30);
    // This must be a copy: a reference to the HUD's energy would make the comparisons after the
    // hit compare it with itself.
    const auto energy = g.hud->energy();
    g.hit();
    EXPECT_FALSE(g.hud->firstHitPending());
    EXPECT_DOUBLE_EQ(g.hud->energy().level, energy.level);
    EXPECT_DOUBLE_EQ(g.hud->energy().rate, energy.rate);
    // The skipped hit leaves the hit clock alone too, which is why the next refill is measured
    // across it: its interval covers both waits, not just the last 15 frames.
    EXPECT_DOUBLE_EQ(g.hud->lastHitTime(), initTime);
    EXPECT_TRUE(g.sceneGroup->get("transition").isObject()) << "the shake runs on the scene's group";

    // The next hit is measured from the start of the run.
    g.platform->run(15);
    const double before = g.hud->energy().level;
    const double interval = g.platform->now() - initTime;
    g.hit();
    EXPECT_NEAR(g.hud->energy().level - before, 50 / interval - 0.00003, 1e-9);

    // After a replay (same visit, no STAGE.ready) the first hit counts.
    g.send("GAME", "over");
    g.startRun("replay");
    EXPECT_FALSE(g.hud->firstHitPending());
    const double replayTime = g.hud->lastHitTime();
    g.platform->run(10);
    const double level = g.hud->energy().level;
    const double sinceReplay = g.platform->now() - replayTime;
    g.hit();
    EXPECT_NEAR(g.hud->energy().level - level, 50 / sinceReplay - 0.00003, 1e-9);
}

TEST(Hud, TheShakeMovesTheSceneByAtMostItsAmplitudeAndComesBack) {
    HudGame g("density");
    // The shake offsets are random; a fixed seed makes the check that the scene moved at all
    // repeatable.
    g.rt().random().seed(7);
    g.startRun();
    struct Case {
        int hitEvery;  // frames between hits
        double amplitude;
    };
    // Hits every second keep the level near 1 (amplitude 3); hits every 250 ms raise
    // it past 4 (amplitude 12).
    struct Pace {
        Case c;
        int hits;
    };
    for (const auto& [c, hits] : {Pace{{60, 3}, 3}, Pace{{15, 12}, 20}}) {
        for (int i = 0; i < hits; ++i) {
            g.platform->run(c.hitEvery);
            g.hit();
        }
        // The amplitude is floored to a whole number. After the slow pace the level is about 1.06,
        // so 3.19 becomes 3; after the fast one it is above 4 and the limit of 12 applies.
        const double a = std::floor(shakeAmplitude(g.element("leftBar")->yScale));
        EXPECT_EQ(a, c.amplitude);
        double largest = 0;
        for (int frame = 0; frame < 6; ++frame) {
            g.platform->run(1);
            largest = std::max({largest, std::abs(g.sceneGroup->x), std::abs(g.sceneGroup->y)});
            EXPECT_LE(std::abs(g.sceneGroup->x), a);
            EXPECT_LE(std::abs(g.sceneGroup->y), a);
        }
        EXPECT_GT(largest, 0);
        g.platform->run(6);  // four steps of at most 20 ms each
        // Exact zero is expected, since any remainder would add up over many hits and leave the
        // scene off its place.
        EXPECT_EQ(g.sceneGroup->x, 0);
        EXPECT_EQ(g.sceneGroup->y, 0);
    }
}

TEST(Hud, WithScreenShakeOffAHitLeavesTheSceneStill) {
    HudGame g("density");
    g.rt().options().update([](core::Options& o) { o.screenShake = false; });
    g.startRun();
    for (int i = 0; i < 20; ++i) {
        g.platform->run(15);
        g.hit();
        // Three frames are 50 ms, a span in which a shake would still be running, so a moved scene
        // would be caught.
        for (int frame = 0; frame < 3; ++frame) {
            g.platform->run(1);
            ASSERT_EQ(g.sceneGroup->x, 0);
            ASSERT_EQ(g.sceneGroup->y, 0);
        }
    }
}

TEST(Hud, TheBarsTakeTheDiscsColourAndFadeBackToWhite) {
    HudGame g("density");
    g.startRun();
    g.hit("blue");  // 0, 0.83, 1
    auto fill = [&](const char* bar, std::size_t i) {
        // Channels are read from index 1: 1 is red, 2 green and 3 blue.
        return display::getFillColor(*g.element(bar)).at(i).asNumber();
    };
    // Colours are kept in single precision by the display.
    for (const char* bar : {"leftBar", "rightBar"}) {
        EXPECT_NEAR(fill(bar, 1), 0, 1e-6);
        EXPECT_NEAR(fill(bar, 2), 0.83, 1e-6);
    }
    g.platform->run(1);
    // Every channel gains 0.012 a frame until it reaches 1, so red goes from 0 to 0.012 and green
    // from 0.83 to 0.842, while blue is already full.
    EXPECT_NEAR(fill("rightBar", 1), 0.012, 1e-6);
    EXPECT_NEAR(fill("rightBar", 2), 0.842, 1e-6);
    EXPECT_NEAR(fill("rightBar", 3), 1, 1e-6);
    g.platform->run(40);
    // One frame plus these 40 make 41 steps: red stands at 0.492, while green would be at 1.322
    // and is held at 1.
    EXPECT_NEAR(fill("rightBar", 1), 0.012 * 41, 1e-6);
    EXPECT_NEAR(fill("leftBar", 1), 0.012 * 41, 1e-6);
    EXPECT_NEAR(fill("rightBar", 2), 1, 1e-6);
    // White needs 84 steps from a channel at 0 (1 / 0.012 = 83.3); by now 101 have run.
    g.platform->run(60);
    EXPECT_NEAR(fill("rightBar", 1), 1, 1e-6);
}

TEST(Hud, TheMusicFollowsTheLevelBetweenHalfAndFull) {
    HudGame g("density");
    g.startRun();
    g.platform->run(1);
    ASSERT_FALSE(g.volumes.empty());
    EXPECT_DOUBLE_EQ(g.volumes.back(), g.hud->energy().level);
    g.platform->run(150);
    EXPECT_DOUBLE_EQ(g.volumes.back(), g.hud->energy().level);
    // After 151 frames without a hit the level has dropped to about 0.86, low enough to show that
    // the volume moved with it and still above the floor of 0.5.
    EXPECT_LT(g.volumes.back(), 0.9);
    // A hit every 250 ms adds about 0.2, far more than 15 frames drain, so the level climbs past 3
    // while the volume stays at its limit.
    for (int i = 0; i < 30; ++i) {
        g.platform->run(15);
        g.hit();
    }
    EXPECT_GT(g.hud->energy().level, 3);
    EXPECT_DOUBLE_EQ(g.volumes.back(), 1);
}

TEST(Hud, TheBarsPulseOnQuarterNotes) {
    HudGame g("density");
    g.startRun();
    auto count = g.event("BEAT", "count");
    count->set("quarter", false);
    g.dispatcher().send(count);
    EXPECT_DOUBLE_EQ(g.element("leftBar")->xScale, 1);
    count->set("quarter", true);
    g.dispatcher().send(count);
    // With the bar nearly full this is about 2.1. The width is set while the event is handled,
    // before another frame runs.
    const double w = 1.1 + std::pow(g.hud->energy().level, 3);
    EXPECT_DOUBLE_EQ(g.element("leftBar")->xScale, w);
    EXPECT_DOUBLE_EQ(g.element("rightBar")->xScale, w);
    // Six frames, 100 ms, fall in the middle of the shrinking; after 13 frames, about 217 ms, the
    // bars must be back at exactly 1.
    g.platform->run(6);
    EXPECT_LT(g.element("leftBar")->xScale, w);
    EXPECT_GT(g.element("leftBar")->xScale, 1);
    g.platform->run(7);
    EXPECT_DOUBLE_EQ(g.element("leftBar")->xScale, 1);
    EXPECT_DOUBLE_EQ(g.element("rightBar")->xScale, 1);
}

TEST(Hud, PassingTheBestPlaysExcellentOncePopsAndTintsTheTime) {
    struct Case {
        double best;
        std::size_t samples;
    };
    // With no best stored, the run passes 0 straight away: the time is still tinted and popped,
    // but no sample plays.
    for (const Case c : {Case{50, 1}, Case{0, 0}}) {
        HudGame g("density", c.best);
        g.startRun();
        auto time = g.element("time");
        for (int frame = 1; !g.hud->bestBeaten() && frame < 600; ++frame) {
            g.platform->run(1);
            // A hit every half second refills 0.1, which keeps the bar from emptying before the
            // best is passed.
            if (frame % 30 == 0) g.hit();
        }
        EXPECT_GT(g.hud->elapsed(), c.best);
        // One frame is 1.67 hundredths, so 1.7 leaves room for a single frame after the best.
        EXPECT_LT(g.hud->elapsed(), c.best + 1.7) << "in the first frame past the best";
        ASSERT_EQ(g.samples.size(), c.samples);
        if (c.samples) {
            EXPECT_EQ(g.samples[0], "sfx/excellent_" + g.data().get("language").toString() + ".mp3");
        }
        EXPECT_DOUBLE_EQ(g.element("bestTime")->alpha, 0.25);
        auto glyphs = std::dynamic_pointer_cast<display::BitmapText>(time);
        ASSERT_TRUE(glyphs) << "the run's time is bitmap text";
        ASSERT_GT(glyphs->glyphs()->numChildren(), 0u);
        EXPECT_NEAR(glyphs->glyphs()->child(1)->fill.g, 0.14, 1e-6) << "the track's colour";
        g.platform->run(12);  // 200 ms after the frame that passed the best
        EXPECT_NEAR(time->get("xScale").asNumber(), 1.1, 1e-9);
        EXPECT_NEAR(time->get("yScale").asNumber(), 1.1, 1e-9);
        g.platform->run(7);  // and back over 100 ms
        EXPECT_DOUBLE_EQ(time->get("xScale").asNumber(), 1);
        // Three more seconds pass well beyond the best, so a sample triggered on every frame past
        // it would show in the count.
        g.playUntil(c.best + 300);
        EXPECT_EQ(g.samples.size(), c.samples);
        EXPECT_EQ(g.element("time")->get("text"), Value(timeText(g.hud->elapsed())));
        // Every glyph of the texts since, the ones made afresh and the ones kept.
        for (const auto& glyph : glyphs->glyphs()->children())
            EXPECT_NEAR(glyph->fill.g, 0.14, 1e-6) << "the track's colour on every later text";
        // The next run's clock starts untinted.
        g.send("GAME", "over");
        g.startRun("replay");
        EXPECT_FALSE(g.hud->bestBeaten());
        ASSERT_GT(glyphs->glyphs()->numChildren(), 0u);
        for (const auto& glyph : glyphs->glyphs()->children()) {
            EXPECT_EQ(glyph->fill, platform::Color{}) << "untinted in the next run";
            // The tint has to be removed, not just painted over with the default colour, so the
            // stored fill colour is nil as well.
            EXPECT_TRUE(display::getFillColor(*glyph).isNil());
        }
    }
}

TEST(Hud, TheEndOfARunStoresANewBestAsMeasuredUnlocksAndSaves) {
    struct Case {
        const char* track;
        double best, run;
        Value unlocked;
        bool stored;
    };
    // The four outcomes: a new best that crosses 3000 unlocks; a new best over an old one already
    // past 3000 only stores; the last track has nothing to unlock; and a run shorter than its best
    // neither stores nor saves.
    const Case cases[] = {
        {"density", 2500, 3100, "flux", true},
        {"density", 3100, 3500, Value(), true},
        {"luminance", 0, 3100, Value(), true},
        {"flux", 5000, 3100, Value(), false},
    };
    for (const auto& c : cases) {
        HudGame g(c.track, c.best);
        // Clears the counter so that only saves made by this run are counted.
        g.saves = 0;
        g.startRun();
        g.playUntil(c.run);
        g.send("GAME", "over");
        const double elapsed = g.hud->elapsed();
        EXPECT_NE(elapsed, std::floor(elapsed)) << "a measured time, not a whole number";
        EXPECT_EQ(g.data().get("unlocked"), c.unlocked) << c.track << " " << c.best;
        const std::string key = std::string("scores.") + c.track;
        EXPECT_DOUBLE_EQ(g.data().get(key).asNumber(), c.stored ? elapsed : c.best);
        EXPECT_EQ(g.saves, c.stored ? 1 : 0);
        if (c.stored) {
            Value file = parseJson(g.savedFile());
            // The dotted key used on the data becomes a nested table in the file, with the track
            // under "scores".
            EXPECT_DOUBLE_EQ(file.get("scores").get(c.track).asNumber(), elapsed);
            EXPECT_TRUE(file.get("unlocked").isNil()) << "run-only";
        }
        // The HUD fades out over 300 ms.
        g.platform->run(19);
        // 19 frames are about 317 ms, the first whole frame safely past the fade.
        EXPECT_DOUBLE_EQ(g.view->alpha, 0);
    }
}

TEST(Hud, APauseNeitherDrainsNorShortensTheNextRefillButCountsInTheTime) {
    HudGame g("density");
    g.startRun();
    g.platform->run(20);
    g.hit();
    g.platform->run(10);
    const double level = g.hud->energy().level;
    const double lastHit = g.hud->lastHitTime();
    const double elapsed = g.hud->elapsed();

    g.send("GAME", "pause");  // the game scene pauses the loop "game" with it
    g.loop().pause("game");
    // Only the loop stands still; the platform's clock runs on, and that is what makes the pause
    // measurable.
    g.platform->run(600);  // 10 s
    g.loop().resume("game");
    g.send("GAME", "resume");
    EXPECT_NEAR(g.event("GAME", "resume")->get("pauseDuration").asNumber(), 10000, 1e-6);
    EXPECT_DOUBLE_EQ(g.hud->energy().level, level);
    // Resume moves the last hit forward by the pause. Without this the next interval would be 10.5
    // s instead of 500 ms, and the refill about 0.005 instead of 0.1.
    EXPECT_NEAR(g.hud->lastHitTime(), lastHit + 10000, 1e-6);

    g.platform->run(20);  // 333 ms of play since the pause, 500 ms since the hit
    // The run's time, unlike the refill, includes the pause: 10 s are 1000 hundredths and the 20
    // frames add 33.33.
    EXPECT_NEAR(g.hud->elapsed(), elapsed + 1000 + 33.33, 0.01);
    const double before = g.hud->energy().level;
    g.hit();
    EXPECT_NEAR(g.hud->energy().level - before, 0.1 - 0.00003, 1e-6);
}

TEST(Hud, AWrongFlingAndAnEmptyBarInOneFrameEndTheRunOnce) {
    for (bool wrongFirst : {true, false}) {
        HudGame g("density");
        // The light ring's controller, over a ring without panels: a wrong hit ends the
        // run, and it stops listening to light events at GAME.over.
        auto ringView = g.rt().module<display::Display>("Display")->newGroup();
        ringView->set("panels", Value(Table::make()));
        ringView->set("gameScale", 1);
        auto ring = cLightRing::create(g.rt(), ringView);
        g.startRun();
        // One frame short of the 230 a full "density" bar lasts, so the next frame is the one that
        // empties it.
        g.platform->run(229);
        ASSERT_EQ(g.overs, 0);
        // The fling lands in the frame in which the bar empties: before the frame
        // loops (input) or after them (physics).
        bool sent = false;
        g.platform->addFrameHook(wrongFirst ? platform::FrameStage::Input : platform::FrameStage::Physics,
                                 [&] {
                                     // The hook stays installed for the later frames, so the flag
                                     // limits it to a single fling.
                                     if (!sent) g.send("LIGHT", "wrong");
                                     sent = true;
                                 });
        g.platform->run(1);
        EXPECT_TRUE(sent);
        // Whichever side ends the run first silences the other: at GAME.over the HUD stops
        // draining, and the ring stops hearing light events.
        EXPECT_EQ(g.overs, 1) << (wrongFirst ? "wrong fling first" : "empty bar first");
        // Who ended it: the ring (the HUD's bars still up) or the HUD (bars hidden).
        EXPECT_EQ(g.element("leftBar")->isVisible, wrongFirst);
        EXPECT_EQ(g.saves, 1);
        g.platform->run(60);
        EXPECT_EQ(g.overs, 1);
    }
}

TEST(Hud, ASecondGameOverInTheSameRunStoresAndSavesNothingMore) {
    HudGame g("density");
    g.startRun();
    g.playUntil(500);
    g.send("GAME", "over");
    const double stored = g.data().get("scores.density").asNumber();
    g.platform->run(5);
    g.hit();  // a disc still in flight
    g.send("GAME", "over");
    EXPECT_EQ(g.saves, 1);
    EXPECT_DOUBLE_EQ(g.data().get("scores.density").asNumber(), stored);
}

TEST(Hud, AHitAfterTheEndRefillsButMovesNeitherTheClockNorTheMusic) {
    HudGame g("density");
    g.startRun();
    g.playUntil(300);
    g.send("GAME", "over");
    const double elapsed = g.hud->elapsed();
    const Value text = g.element("time")->get("text");
    // Taken before the ten frames below, so the later comparison covers both those frames and the
    // hit.
    const std::size_t volumes = g.volumes.size();
    g.platform->run(10);
    const double level = g.hud->energy().level;
    g.hit();
    EXPECT_GT(g.hud->energy().level, level);
    EXPECT_DOUBLE_EQ(g.hud->elapsed(), elapsed);
    EXPECT_EQ(g.element("time")->get("text"), text);
    EXPECT_EQ(g.volumes.size(), volumes);
}

TEST(Hud, AHitWhileAReplaysBarsGrowCountsOnlyAsAHit) {
    HudGame g("density");
    g.startRun();
    g.playUntil(300);
    g.send("GAME", "over");  // stores 300 as the best
    g.platform->run(30);
    g.send("GAME", "replay");
    // Two frames, 33 ms, lie well inside the 200 ms in which the bars grow.
    g.platform->run(2);
    const double level = g.hud->energy().level;
    g.hit();  // LIGHT stays subscribed across the replay
    EXPECT_GT(g.hud->energy().level, level);
    EXPECT_EQ(g.hud->elapsed(), 0) << "the new run's clock has not started";
    EXPECT_FALSE(g.hud->bestBeaten());
    // With a best of 300 now stored, a clock still counted from the old run would have passed it
    // at this hit and played the sample.
    EXPECT_TRUE(g.samples.empty());
    EXPECT_EQ(g.element("time")->get("text"), Value("0:00"));
}

TEST(Hud, ARunEndedWhileItsBarsGrowNeverStartsItsClock) {
    HudGame g("density");
    g.send("GAME", "init");
    g.platform->run(3);
    g.send("GAME", "over");
    // Half a second is longer than the growth needs, so a growth that outlived the game over would
    // have started the run by now.
    g.platform->run(30);
    EXPECT_FALSE(g.hud->running());
    // No run ever started, so the loop "game" may not exist yet; an absent loop counts as one
    // without listeners.
    EXPECT_EQ(g.loop().state("game").value_or(util::Loop::State{}).listeners, 0u);
    // The replay's run has exactly one frame update: a full bar still lasts 230 frames.
    g.startRun("replay");
    EXPECT_EQ(g.loop().state("game")->listeners, 1u);
    // Starts the count afresh, so the loop below waits for the replay's own game over and not the
    // one sent above.
    g.overs = 0;
    int ran = 0;
    while (g.overs == 0 && ran < 1000) {
        g.platform->run(1);
        ++ran;
    }
    // A leftover second update would drain the bar twice a frame and end the run sooner.
    EXPECT_EQ(ran, 230);
}

TEST(Hud, LeavingTheSceneDropsEverySubscriptionAndTheFrameUpdate) {
    HudGame g("density");
    const auto counts = [&] {
        std::vector<std::size_t> n;
        for (const char* name : {"gameEvent", "beatEvent", "stageEvent", "lightEvent"})
            n.push_back(g.dispatcher().listenerCount(name));
        return n;
    };
    // The controller gives up its subscriptions when destroyed, which leaves the baseline of all
    // other listeners.
    g.hud.reset();  // measure without this fixture's HUD
    const auto without = counts();
    g.hud = scene::game::cHud::create(g.rt(), g.view, scene::game::HudAudio{});
    g.startRun();
    EXPECT_EQ(g.loop().state("game")->listeners, 1u);
    g.stage("change");
    EXPECT_EQ(counts(), without);
    EXPECT_EQ(g.loop().state("game")->listeners, 0u);
    const double yScale = g.element("leftBar")->yScale;
    // A HUD still listening would answer GAME.init by setting the bars to 0.001 and growing them
    // again, so an unchanged height shows it has let go.
    g.send("GAME", "init");
    g.platform->run(30);
    EXPECT_DOUBLE_EQ(g.element("leftBar")->yScale, yScale);
}

TEST(Hud, TheSampleAndTheVolumeGoThroughTheGamesAudio) {
    HudGame g("density", 50);
    g.hud.reset();
    // Created without a HudAudio, the controller uses the runtime's audio, so the results are read
    // from the channels and not from the fixture's records.
    g.hud = cHud::create(g.rt(), g.view);  // the runtime's audio module
    auto audio = g.rt().module<util::Audio>("Audio");
    ASSERT_TRUE(audio);
    auto& channels = audio->channels();
    const int music = audio->currentBackgroundChannel();
    auto effectsActive = [&] {
        int n = 0;
        for (int channel = 3; channel <= 32; ++channel) n += channels.isChannelActive(channel) ? 1 : 0;
        return n;
    };
    // Counted before the run, because the best of 50 hundredths can be passed within the 60 frames
    // below and its sample would then already be playing.
    const int before = effectsActive();
    g.startRun();
    g.platform->run(60);
    EXPECT_NEAR(channels.getVolume(music), g.hud->energy().level, 1e-6);
    for (int frame = 1; !g.hud->bestBeaten() && frame < 600; ++frame) {
        g.platform->run(1);
        if (frame % 30 == 0) g.hit();
    }
    ASSERT_TRUE(g.hud->bestBeaten());
    EXPECT_EQ(effectsActive(), before + 1) << "the excellent sample plays";
}

TEST(Hud, AHudKeptLongerThanItsGameGoesQuietly) {
    HudGame g("density");
    g.startRun();
    // This second reference keeps the controller alive after the fixture gives up its own, so its
    // destructor runs only at the end, with no dispatcher or loop left to unsubscribe from.
    auto hud = g.hud;  // as the display tree keeps its controllers
    g.hud.reset();
    g.game.reset();  // the runtime and its modules are gone
    EXPECT_NO_THROW(hud.reset());
}

TEST(Hud, TheModulesBuildTheViewAndItsControllerByName) {
    HudGame g("density");
    Value view = g.rt().require("com.kovira.scene.game.vHud").call();
    ASSERT_TRUE(view.object<platform::Group>());
    EXPECT_EQ(view.get("_controller"), Value(true));
    Value controller = g.rt().require("com.kovira.scene.game.cHud").call({view});
    EXPECT_TRUE(controller.object<cHud>());
    // A controller needs a view: a nil argument is refused with an exception instead of yielding a
    // controller without bars.
    EXPECT_THROW(g.rt().require("com.kovira.scene.game.cHud").call({Value()}), std::invalid_argument);
}

}  // namespace
