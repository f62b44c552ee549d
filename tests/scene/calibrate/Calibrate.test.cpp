// The calibration screen run headless over the title: the click track placed by the
// mixer, taps scripted against it, the verdict, SAVE and CANCEL.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "controller/BeatManager.hpp"
#include "scene/calibrate/cCalibrate.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/title/TitleFixture.hpp"
#include "util/Audio.hpp"

namespace kovira::test {
namespace {

using scene::calibrate::CalibrateView;
using scene::calibrate::cCalibrate;

// Opens the calibration screen over the title and plays rounds on it. The shared pointers keep the
// view and controller alive after the screen closes, so tests can still query them.
struct CalibrationRun {
    TitleGame game;
    std::shared_ptr<CalibrateView> view;
    std::shared_ptr<cCalibrate> controller;

    // Does not fail by itself: if the screen cannot be found, view or controller stays null, so a
    // test must assert both before using them.
    CalibrationRun() {
        game.toTitle();
        scene::calibrate::openCalibration(game.rt());
        view = find(platform::DisplaySystem::of(*game.platform).stage());
        if (view) controller = view->get("_controllerReference").at(1).object<cCalibrate>();
        // The click track is not there at once, so up to 120 frames are run for it. tapAlong()
        // dereferences the track and relies on this wait having succeeded.
        for (int i = 0; i < 120 && controller && !controller->track(); ++i) game.platform->run(1);
    }
    // Searches depth first and returns the first match. A child that is not a group casts to null,
    // which the check at the top turns into "not found".
    static std::shared_ptr<CalibrateView> find(const platform::GroupRef& group) {
        if (!group) return nullptr;
        for (const auto& child : group->children()) {
            if (auto v = std::dynamic_pointer_cast<CalibrateView>(child)) return v;
            if (auto found = find(std::dynamic_pointer_cast<platform::Group>(child))) return found;
        }
        return nullptr;
    }
    // Taps (Space) `late(k)` ms after each beat k, each at the frame nearest its time.
    template <typename Late>
    void tapAlong(Late late) {
        // A copy, so the beat times stay fixed for the round whatever the controller does with its
        // own track.
        const util::ClickTrack track = *controller->track();
        for (int k = 0; k < track.beats; ++k) {
            // With late(k) = 40, beat 2 is tapped at firstBeatMs + 2 × beatMs + 40. The loop stops
            // within half a frame of that time, so a tap can be off by that much.
            const double at = track.firstBeatMs + k * track.beatMs + late(k);
            while (game.platform->now() + game.platform->frameMs() / 2 < at) game.platform->run(1);
            game.platform->deliverKey("space");
            // Moves on a frame after the key, so two taps never share one frame.
            game.platform->run(1);
        }
        // The clicks may go on after the last tap, and the tests read the verdict once they have
        // stopped.
        for (int i = 0; i < 120 && controller->clicking(); ++i) game.platform->run(1);
    }
    // Taps the button's own origin converted to content coordinates, so the origin must lie inside
    // the area that takes touches.
    void press(const platform::GroupRef& button) {
        const platform::Point p = button->localToContent(platform::Point{0, 0});
        game.tap(p.x, p.y, 40);
    }
};

TEST(CalibrationScreen, TapsFortyMillisecondsLateGiveFortyAndSaveMovesTheBeatClock) {
    CalibrationRun run;
    ASSERT_TRUE(run.view && run.controller);
    ASSERT_TRUE(run.controller->clicking()) << "the click track did not start";
    auto audio = run.game.rt().module<util::Audio>("Audio");
    // Kept from before SAVE, so that the last check looks at the same channel.
    const int music = audio->currentBackgroundChannel();
    EXPECT_TRUE(audio->channels().isChannelPaused(music)) << "the title music waits while the clicks play";
    // A fixed seed repeats the same engine output, but the standard leaves the distribution's
    // algorithm open, so the jitter can differ between standard libraries. The checks use a
    // tolerance instead of an exact offset.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> jitter(-10, 10);
    run.tapAlong([&](int) { return 40 + jitter(rng); });
    ASSERT_FALSE(run.controller->clicking());
    ASSERT_TRUE(run.controller->verdict());
    ASSERT_TRUE(run.controller->verdict()->offsetMs);
    EXPECT_NEAR(*run.controller->verdict()->offsetMs, 40, 5);
    std::printf("calibration: taps 40 +- 10 ms late give %.1f ms\n", *run.controller->verdict()->offsetMs);
    EXPECT_EQ(run.controller->verdict()->usableTaps, 16u);
    EXPECT_TRUE(run.view->save()->isVisible);
    EXPECT_FALSE(run.view->circle()->isVisible);

    run.press(run.view->save());
    ASSERT_TRUE(run.game.rt().options().get().audioOffsetMs);
    // The option holds whole milliseconds: a verdict of 40.4 would be stored as 40.
    EXPECT_EQ(*run.game.rt().options().get().audioOffsetMs, std::round(*run.controller->verdict()->offsetMs));
    // Applied at once: the beat clock now counts that much later than the music.
    auto clock = run.game.rt().require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->audioOffset(), *run.game.rt().options().get().audioOffsetMs);
    EXPECT_FALSE(run.view->parent()) << "SAVE closes the screen";
    EXPECT_TRUE(audio->channels().isChannelPlaying(music)) << "the music plays on after the screen";
}

TEST(CalibrationScreen, RandomTapsAskToTryAgainAndCancelKeepsTheOffset) {
    CalibrationRun run;
    ASSERT_TRUE(run.view && run.controller);
    // A copy by value, so later changes to the live options cannot alter it.
    const core::Options before = run.game.rt().options().get();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> anywhere(-250, 250);
    run.tapAlong([&](int) { return anywhere(rng); });
    ASSERT_TRUE(run.controller->verdict());
    // There is a verdict even for a failed round; what it lacks is an offset.
    EXPECT_FALSE(run.controller->verdict()->offsetMs);
    EXPECT_GT(run.controller->verdict()->spreadMs, 60);
    EXPECT_EQ(run.view->result()->get("text"), Value("TRY AGAIN"));
    EXPECT_FALSE(run.view->save()->isVisible);

    // CALIBRATE starts the clicks over with no taps; a good round then CANCEL keeps the
    // offset in use.
    run.press(run.view->again());
    EXPECT_TRUE(run.controller->clicking());
    EXPECT_TRUE(run.controller->taps().empty());
    // This round must give a usable offset, otherwise CANCEL would have nothing to discard and the
    // final comparison would prove little.
    run.tapAlong([](int) { return 40; });
    ASSERT_TRUE(run.controller->verdict() && run.controller->verdict()->offsetMs);
    run.press(run.view->cancel());
    EXPECT_FALSE(run.view->parent()) << "CANCEL closes the screen";
    EXPECT_EQ(run.game.rt().options().get(), before) << "CANCEL keeps the offset in use";
}

TEST(CalibrationScreen, EscapeMidRoundClosesAndStopsTheClicks) {
    CalibrationRun run;
    ASSERT_TRUE(run.view && run.controller && run.controller->clicking());
    auto audio = run.game.rt().module<util::Audio>("Audio");
    // Counted while the clicks are playing, as the baseline for the check after closing.
    const int active = audio->channels().activeChannels();
    run.game.platform->deliverKey("escape");
    run.game.platform->run(40);
    EXPECT_FALSE(run.view->parent());
    // Only a drop is required, since other sounds may still hold channels.
    EXPECT_LT(audio->channels().activeChannels(), active) << "the click track stops with the screen";
    EXPECT_FALSE(run.game.rt().options().get().audioOffsetMs);
}

}  // namespace
}  // namespace kovira::test
