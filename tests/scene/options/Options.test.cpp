// The options overlay in a whole game run headless: the ways in (the desktop's gear, O
// on the title, O over "Ready?") and out (Escape, a tap outside), what each row changes
// in the options and in options.json, and an offset set elsewhere.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/OptionsFile.hpp"
#include "events/Events.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/game/game.hpp"
#include "scene/game/vReady.hpp"
#include "scene/gameOver/GameOverFixture.hpp"
#include "scene/options/cOptions.hpp"
#include "scene/options/vOptions.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/TitleFixture.hpp"
#include "scene/title/vOptionsGear.hpp"
#include "value/Json.hpp"

namespace kovira::test {
namespace {

using scene::options::cOptions;
using scene::options::OptionsView;

// Walks the live root groups and returns the first overlay it finds under kOptionsKey. Groups
// already marked removed are passed over, so an overlay on its way out of the stage does not count
// as open. Null means that no overlay is there.
std::shared_ptr<OptionsView> overlayOn(plugin::stage::Stage& stage) {
    for (const auto& r : stage.liveRootGroups())
        if (!r->removed())
            if (auto v = r->collection()->get(scene::options::kOptionsKey).object<OptionsView>()) return v;
    return nullptr;
}

// The view keeps its controller as the second entry of its reference table. A null view gives a
// null controller, so the waiting loops below can ask before the overlay exists.
std::shared_ptr<cOptions> controllerOf(const std::shared_ptr<OptionsView>& view) {
    return view ? view->get("_controllerReference").at(1).object<cOptions>() : nullptr;
}

// Asks just whether the key is present in a live group; the type of what it holds does not matter
// here.
bool calibrationOpen(plugin::stage::Stage& stage) {
    for (const auto& r : stage.liveRootGroups())
        if (!r->removed() && !r->collection()->get("calibrate").isNil()) return true;
    return false;
}

// A missing text object reads as "(none)", so a comparison fails with a readable message instead
// of going through a null reference.
std::string textOf(const platform::DisplayObjectRef& t) { return t ? t->get("text").toString() : "(none)"; }

/// The title with its helpers for the overlay.
struct OptionsTitle : TitleGame {
    using TitleGame::TitleGame;

    // Looked up afresh at each call, so the result follows the overlay as it opens and goes; it is
    // null while none is up.
    std::shared_ptr<OptionsView> overlay() { return overlayOn(*stage()); }
    // This is the gear's holder. It exists on phones too, where its own gear() is empty, so the
    // tests ask for both.
    std::shared_ptr<scene::title::OptionsGear> gear() {
        return collection()->get("optionsGear").object<scene::title::OptionsGear>();
    }
    /// Runs until the overlay takes touches; false when it never does.
    bool untilListening() {
        // Checks first and runs a frame after, so an overlay that is already listening costs no
        // frame. The limit of 120 frames is two seconds at 60 frames a second.
        for (int i = 0; i < 120; ++i) {
            if (auto c = controllerOf(overlay()); c && c->listening()) return true;
            platform->run(1);
        }
        return false;
    }
    bool untilClosed() {
        for (int i = 0; i < 120 && scene::options::optionsOpen(rt()); ++i) platform->run(1);
        // Asked again after the loop, so an overlay that closes in the very last frame still
        // counts as closed.
        return !scene::options::optionsOpen(rt());
    }
    /// A tap on the middle of an object, or `dx` right of it.
    void tapOn(const platform::DisplayObjectRef& o, double dx = 0) {
        // A failed ASSERT leaves this helper but not the test that called it, so the lines after
        // the tap still run.
        ASSERT_TRUE(o);
        // The bounds are in screen coordinates, which is what a tap needs, wherever the object
        // sits in its groups.
        const platform::Bounds b = o->contentBounds();
        tap((b.xMin + b.xMax) / 2 + dx, (b.yMin + b.yMax) / 2, 2);
    }
    // Parses the file again at each call, so the result is what is on disk and not the options
    // held in memory.
    Value stored(const char* key) { return parseJson(readFile(core::optionsFilePath(rt()))).get(key); }
};

TEST(OptionsOverlay, TheGearAndOOpenItEscapeAndATapOutsideCloseItAndTheRingTurnsAgain) {
    OptionsTitle g;
    g.toTitle();
    ASSERT_TRUE(g.gear() && g.gear()->gear()) << "the desktop draws a gear";
    const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
    const double bottom = g.rt().lookup("screenBottom").asNumber();

    // Each way in is paired with each way out, four rounds on one title. A round can only begin if
    // the one before left the title taking keys and touches again.
    struct Way {
        const char *open, *close;
    } ways[] = {{"gear", "escape"}, {"o", "outside"}, {"gear", "outside"}, {"o", "escape"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.open) + " then " + way.close);
        if (std::string(way.open) == "gear")
            g.tapOn(g.gear()->area());
        else
            g.platform->deliverKey("o");
        // Keys that come while the overlay fades in are dropped, so the test has to wait here
        // before it sends any.
        ASSERT_TRUE(g.untilListening());
        // A second O, and a tap on a row away from its buttons, leave the one overlay open.
        g.platform->deliverKey("o");
        // The shift of -150 lands left of the row's middle, still inside the row's area but clear
        // of its − and +.
        g.tapOn(g.overlay()->music().area, -150);
        // An ASSERT, because the next line goes through the controller, which is null when the
        // overlay is gone.
        ASSERT_TRUE(g.overlay());
        EXPECT_FALSE(controllerOf(g.overlay())->closing());
        int overlays = 0;
        // Each comparison adds 0 or 1, so the sum is the number of live groups that hold an
        // overlay. overlayOn would stop at the first one and hide a second.
        for (const auto& r : g.stage()->liveRootGroups())
            overlays += !r->removed() && !r->collection()->get(scene::options::kOptionsKey).isNil();
        EXPECT_EQ(overlays, 1);

        if (std::string(way.close) == "escape")
            g.platform->deliverKey("escape");
        else
            g.tap(cx, bottom - 4, 2);  // below the last row
        ASSERT_TRUE(g.untilClosed());
        // The ring's item is noted only after the overlay has closed, so the change seen below
        // comes from this swipe.
        const int item = g.ringController()->item();
        g.swipe(60, cx, cy);
        EXPECT_NE(g.ringController()->item(), item) << "the ring takes touches again";
        // Swipes back, so that the next round starts from the same item.
        g.swipe(-60, cx, cy);
    }
    // Over the language menu the title is not at rest: O opens nothing.
    g.swipe(60, cx, cy);
    g.swipe(60, cx, cy);
    // With the item that two swipes bring to the front, this tap opens the language menu.
    g.tap(cx, cy, 40);
    g.platform->deliverKey("o");
    g.platform->run(2);
    EXPECT_FALSE(scene::options::optionsOpen(g.rt()));
}

TEST(OptionsOverlay, PhonesDrawNoGearAndOStillOpensIt) {
    for (const char* id : {"iphone", "android"}) {
        SCOPED_TRACE(id);
        // The lookup's result is dereferenced at once, so every id in the list has to be a known
        // device profile.
        OptionsTitle g(*platform::findDeviceProfile(id));
        g.toTitle();
        // The holder is there even on a phone; what is missing is the gear inside it, and the
        // group stays empty.
        ASSERT_TRUE(g.gear());
        EXPECT_FALSE(g.gear()->gear());
        EXPECT_EQ(g.gear()->numChildren(), 0u) << "the phone's title stays as it was";
        g.platform->deliverKey("o");
        EXPECT_TRUE(g.untilListening());
    }
}

TEST(OptionsOverlay, EachRowChangesItsOptionAndOptionsJsonAtOnce) {
    OptionsTitle g;
    g.toTitle();
    g.platform->deliverKey("o");
    ASSERT_TRUE(g.untilListening());
    auto v = g.overlay();
    using Row = OptionsView::Row;
    // The cases run in order on one overlay, and each starts from the options the earlier ones
    // left. The offset goes up to 5 and then back to 0; the effects volume is first pushed against
    // its top of 1 and then lowered to 0.9; the aid is switched on first and off last. The target
    // and the row are functions, so they are asked when their step comes.
    struct Case {
        const char* what;
        std::function<platform::DisplayObjectRef()> target;
        std::function<bool(const core::Options&)> holds;
        const char* key;  // in options.json
        Value stored;
        std::function<const Row&()> row;
        const char* shown;
    } cases[] = {
        {"aid on", [&] { return v->aid().area; }, [](const core::Options& o) { return o.colourBlindAid; },
         "colourBlindAid", Value(true), [&]() -> const Row& { return v->aid(); }, "ON"},
        {"offset +", [&] { return v->offset().plus; },
         [](const core::Options& o) { return o.audioOffsetMs == std::optional<double>(5); }, "audioOffsetMs",
         Value(5), [&]() -> const Row& { return v->offset(); }, "+5 ms"},
        {"offset −", [&] { return v->offset().minus; },
         [](const core::Options& o) { return o.audioOffsetMs == std::optional<double>(0); }, "audioOffsetMs",
         Value(0), [&]() -> const Row& { return v->offset(); }, "+0 ms"},
        {"music −", [&] { return v->music().minus; },
         [](const core::Options& o) { return std::abs(o.musicVolume - 0.9) < 1e-9; }, "musicVolume",
         Value(0.9), [&]() -> const Row& { return v->music(); }, "90 %"},
        {"effects + at the top", [&] { return v->effects().plus; },
         [](const core::Options& o) { return o.effectsVolume == 1.0; }, "effectsVolume", Value(1),
         [&]() -> const Row& { return v->effects(); }, "100 %"},
        {"effects −", [&] { return v->effects().minus; },
         [](const core::Options& o) { return std::abs(o.effectsVolume - 0.9) < 1e-9; }, "effectsVolume",
         Value(0.9), [&]() -> const Row& { return v->effects(); }, "90 %"},
        {"shake off", [&] { return v->shake().area; }, [](const core::Options& o) { return !o.screenShake; },
         "screenShake", Value(false), [&]() -> const Row& { return v->shake(); }, "OFF"},
        {"aid off", [&] { return v->aid().area; }, [](const core::Options& o) { return !o.colourBlindAid; },
         "colourBlindAid", Value(false), [&]() -> const Row& { return v->aid(); }, "OFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g.tapOn(c.target());
        // The options in memory are checked first, then the file, then the row's text, so a
        // failure shows which of the three did not follow the tap.
        EXPECT_TRUE(c.holds(g.rt().options().get()));
        const Value stored = g.stored(c.key);
        // Volumes are stepped in tenths, which floating point holds inexactly, so numbers get a
        // tolerance. A missing or non-numeric entry becomes -1, which no case expects, and so
        // fails.
        if (c.stored.isNumber())
            EXPECT_NEAR(stored.number().value_or(-1), c.stored.asNumber(), 1e-9);
        else
            EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(textOf(c.row().value), c.shown);
    }
    // The toggle rows take a tap anywhere across them, the stepped rows only on − and +.
    const double music = g.rt().options().get().musicVolume;
    // The figure lies between − and +, so a tap on it is inside the row but on neither button: the
    // volume stays, and the overlay does not take it for a tap outside.
    g.tapOn(v->music().value);
    EXPECT_EQ(g.rt().options().get().musicVolume, music);
    EXPECT_TRUE(scene::options::optionsOpen(g.rt()));
}

TEST(OptionsOverlay, KeysAndTheGamepadMoveThroughTheRowsAndChangeThem) {
    OptionsTitle g;
    g.toTitle();
    g.platform->deliverKey("o");
    g.platform->deliverKey("down");  // still fading in: nothing
    ASSERT_TRUE(g.untilListening());
    auto c = controllerOf(g.overlay());
    // Focus 0 means no row is marked yet, so the early Down was dropped and not kept for later.
    // Rows count from 1: the aid is 1, the offset 2, CALIBRATE 3, the music 4, and full screen is
    // the last, kRows.
    EXPECT_EQ(c->focus(), 0);
    // Sends one press with the value 1 and no release.
    const auto pad = [&](const char* button) {
        g.platform->deliverPad({platform::PadInput::Kind::Button, button, 1});
    };
    // Down to the offset, + twice; on to the music, − once; back up to the aid, which
    // Enter turns on; Up from the top wraps to full screen, which the gamepad's A turns on.
    for (const char* key :
         {"down", "down", "right", "right", "down", "down", "left", "up", "up", "up", "return"})
        g.platform->deliverKey(key);
    // Bound by reference on purpose: fullScreen is read through it further down, after the gamepad
    // has changed it, so a copy taken here would be stale.
    const core::Options& o = g.rt().options().get();
    // Two steps of five from an offset of 0: first 5, then 10.
    EXPECT_EQ(o.audioOffsetMs, std::optional<double>(10));
    EXPECT_NEAR(o.musicVolume, 0.9, 1e-9);
    EXPECT_TRUE(o.colourBlindAid);
    // Two Downs, two more and three Ups: 0 to 2, to 4, and back to 1, the aid's row.
    EXPECT_EQ(c->focus(), 1);
    pad("dpup");
    EXPECT_EQ(c->focus(), cOptions::kRows);
    pad("a");
    EXPECT_TRUE(o.fullScreen);
    EXPECT_TRUE(g.stored("colourBlindAid") == Value(true));

    // Enter on CALIBRATE opens the calibration; its Escape closes it alone, B the overlay.
    for (const char* key : {"down", "down", "down", "return"}) g.platform->deliverKey(key);
    // The focus was on the last row, so the first Down wraps to row 1 and the other two reach row
    // 3.
    EXPECT_EQ(c->focus(), 3);
    ASSERT_TRUE(calibrationOpen(*g.stage()));
    // Forty frames let the calibration finish coming in before it gets its Escape; the forty after
    // that let it go before the check.
    g.platform->run(40);
    g.platform->deliverKey("escape");
    g.platform->run(40);
    EXPECT_FALSE(calibrationOpen(*g.stage()));
    // The same Escape must not reach the overlay underneath, or both screens would close at once.
    EXPECT_FALSE(c->closing());
    pad("b");
    EXPECT_TRUE(g.untilClosed());
}

TEST(OptionsOverlay, TheOffsetStepsFromTheFigureInUseOntoTheFiveMillisecondGrid) {
    // A step goes to the next multiple of five strictly beyond the figure in the direction asked,
    // and stays within -500 and 500. From 23.4 that is 25 or 20; from 40, already on the grid, it
    // is 45 or 35; from 498 up it is 500, and from 500 up nothing changes. The two figures a hair
    // beside 40 step away from it, to 45 and 35.
    struct Case {
        double inUse;
        int direction;
        double next;
    } cases[] = {{23.4, 1, 25}, {23.4, -1, 20}, {40, 1, 45},         {40, -1, 35},
                 {-2.5, 1, 0},  {-2.5, -1, -5}, {500, 1, 500},       {-500, -1, -500},
                 {498, 1, 500}, {0, -1, -5},    {40.0000001, 1, 45}, {39.9999999, -1, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inUse) + " by " + std::to_string(c.direction));
        // The rule is a static function, so it is tried without a game or an overlay.
        EXPECT_DOUBLE_EQ(cOptions::steppedOffset(c.inUse, c.direction), c.next);
    }
}

TEST(OptionsOverlay, AnOffsetSetElsewhereIsShownWithItsStepsDimmedAndDoingNothing) {
    // The offset is given as a boot option before the game starts. It is then the figure in use,
    // while the player's own option stays unset.
    OptionsTitle g(platform::desktopProfile(), [](app::BootOptions& o) { o.audioOffsetMs = 30; });
    g.toTitle();
    g.platform->deliverKey("o");
    ASSERT_TRUE(g.untilListening());
    auto v = g.overlay();
    EXPECT_EQ(textOf(v->offset().value), "+30 ms");
    EXPECT_EQ(textOf(v->calibrate().label), "SET ELSEWHERE");
    EXPECT_DOUBLE_EQ(v->offset().plus->alpha, OptionsView::kDimmedAlpha);
    EXPECT_DOUBLE_EQ(v->offset().minus->alpha, OptionsView::kDimmedAlpha);
    g.tapOn(v->offset().plus);
    g.tapOn(v->offset().minus);
    // Tests that the optional is empty, which differs from holding 0: neither tap may copy the 30
    // in use, or a step from it, into the player's options.
    EXPECT_FALSE(g.rt().options().get().audioOffsetMs);
    EXPECT_EQ(textOf(v->offset().value), "+30 ms");

    // Without the flag the player's own figure shows, the steps lit and no note.
    OptionsTitle own;
    own.toTitle();
    // Set before the overlay opens, so this covers the first drawing of the row; the next test
    // changes the offset while the overlay is up.
    own.rt().options().update([](core::Options& o) { o.audioOffsetMs = -20; });
    own.platform->deliverKey("o");
    ASSERT_TRUE(own.untilListening());
    EXPECT_EQ(textOf(own.overlay()->offset().value), "-20 ms");
    // With no note to show, the label holds a single space and not an empty text.
    EXPECT_EQ(textOf(own.overlay()->calibrate().label), " ");
    EXPECT_DOUBLE_EQ(own.overlay()->offset().plus->alpha, 1);
}

TEST(OptionsOverlay, CalibrateOpensOverItEscapeClosesOnlyTheTopmostAndTheFigureFollows) {
    OptionsTitle g;
    g.toTitle();
    g.platform->deliverKey("o");
    ASSERT_TRUE(g.untilListening());
    auto v = g.overlay();
    g.tapOn(v->calibrate().area);
    ASSERT_TRUE(calibrationOpen(*g.stage()));
    g.platform->run(40);
    g.platform->deliverKey("escape");
    g.platform->run(40);
    EXPECT_FALSE(calibrationOpen(*g.stage()));
    // Both are needed: the overlay still exists, and its controller has not begun to close.
    EXPECT_TRUE(scene::options::optionsOpen(g.rt()));
    EXPECT_FALSE(controllerOf(v)->closing()) << "one Escape, one screen closed";

    // What the calibration's SAVE stores, the overlay shows in the same frame.
    g.rt().options().update([](core::Options& o) { o.audioOffsetMs = 40; });
    // No frame is run between the update and this read, so the row has to follow the options at
    // once and not at its next frame.
    EXPECT_EQ(textOf(v->offset().value), "+40 ms");

    g.platform->deliverKey("escape");
    EXPECT_TRUE(g.untilClosed());
    // Closing must also give the title its touches back, not just take the overlay away.
    EXPECT_TRUE(scene::title::hearsOwnTouch(*g.stage()->getCurrentScene()));
}

TEST(OptionsOverlay, OverReadyEscapeClosesOnlyTheOverlayAndTheNextOneResumes) {
    OverRun run("flux");
    int pauses = 0, resumes = 0;
    run.platform->run(120);
    // Connected after the run has started, so the counts cover just the keys pressed below. Pause
    // and resume arrive as phases of the same group of events.
    auto counted = run.dispatcher().connect(Value(events::group(run.rt(), "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("pause")) ++pauses;
        if (e->get("phase") == Value("resume")) ++resumes;
    });
    run.platform->deliverKey("o");  // a run in play is not paused by O
    run.platform->run(2);
    EXPECT_FALSE(scene::options::optionsOpen(run.rt()));
    EXPECT_EQ(pauses, 0);

    run.platform->deliverKey("escape");
    run.platform->run(30);
    // This Escape pauses the run and brings up "Ready?", the only state of a run in which O opens
    // the overlay here.
    ASSERT_EQ(pauses, 1);
    run.platform->deliverKey("o");
    // An Escape sent while the overlay still fades in would be dropped, so the test waits until it
    // listens.
    ASSERT_TRUE(run.runUntil(
        [&] {
            auto c = controllerOf(overlayOn(run.stage()));
            return c && c->listening();
        },
        120));
    run.platform->deliverKey("escape");
    // Four seconds, long enough for a resume set off by the same Escape to show up in the count.
    run.platform->run(240);
    EXPECT_FALSE(scene::options::optionsOpen(run.rt()));
    EXPECT_EQ(resumes, 0) << "the run stays paused behind \"Ready?\"";
    run.platform->deliverKey("escape");
    run.platform->run(240);
    EXPECT_EQ(resumes, 1);
    // Still one: neither opening nor closing the overlay over "Ready?" sends a second pause.
    EXPECT_EQ(pauses, 1);
}

}  // namespace
}  // namespace kovira::test
