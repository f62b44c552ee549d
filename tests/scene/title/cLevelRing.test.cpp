// The level ring on a started game: the track it shows, its colours and locks, the
// turns by swipes and drags, and the choice of a track by a tap.

#include "scene/title/cLevelRing.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/title/LevelRingFixture.hpp"

namespace kovira::test {
namespace {

namespace ring = scene::title::levelRing;

// Offset k counts places turned to the right, modulo six. Each place lowers the track by one, with
// the wrap from 1 to 6: offset 0 shows track 1, offset 1 track 6, offset 5 track 2.
TEST(LevelRingNumbers, TrackColourAndPanelsFollowTheOffsetAndPosition) {
    // Offset k: the shown track and the ring's colour entries for it and its neighbours.
    const int tracks[] = {1, 6, 5, 4, 3, 2};
    // These are numbers of colour entries, not of tracks: the entry is k + 1, so track 6, shown at
    // offset 1, has entry 2.
    const int colours[] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(ring::shownTrack(k), tracks[k]) << k;
        EXPECT_EQ(ring::colorEntry(k), colours[k]) << k;
        // The neighbours' colours are the previous and the next track's own colours.
        const int t = ring::shownTrack(k);
        // One place further on is the previous track and one place back the next. Adding 5 modulo
        // 6 steps back without a negative remainder: for k = 0 the next track is at offset 5,
        // which is track 2.
        const int previousK = (k + 1) % 6, nextK = (k + 5) % 6;
        EXPECT_EQ(ring::shownTrack(previousK), ring::previousTrack(t)) << k;
        EXPECT_EQ(ring::previousColorEntry(k), ring::colorEntry(previousK)) << k;
        EXPECT_EQ(ring::shownTrack(nextK), ring::nextTrack(t)) << k;
        EXPECT_EQ(ring::nextColorEntry(k), ring::colorEntry(nextK)) << k;
    }
    // Position p: the panel at the top, and its neighbours with the wrap at 1 and 8.
    const int tops[] = {5, 4, 3, 2, 1, 8, 7, 6};
    // The top panel falls by one with each position, from 5 at rest. Position 4 brings up panel 1,
    // and position 5 wraps to panel 8.
    for (int p = 0; p < 8; ++p) EXPECT_EQ(ring::topPanel(p), tops[p]) << p;
    EXPECT_EQ(ring::leftOf(1), 8);
    EXPECT_EQ(ring::rightOf(8), 1);
    EXPECT_EQ(ring::leftOf(5), 4);
    EXPECT_EQ(ring::rightOf(5), 6);
}

// Tracks 1 and 2 are open even with no best times. From track 3 on, the best time of the track
// just before must reach the unlock time, and exactly 3000 is enough.
TEST(LevelRingNumbers, ATrackOpensWhenThePreviousOneHasTheUnlockTime) {
    struct Case {
        // Listed in track order from index 0, so track 3 depends on bests[1] and track 6 on
        // bests[4].
        std::vector<double> bests;
        int track;
        bool open;
    };
    const std::vector<Case> cases = {
        {{}, 1, true},
        {{}, 2, true},
        {{0, 0, 0, 0, 0, 0}, 3, false},
        {{3000, 0, 0, 0, 0, 0}, 3, false},  // the track before, not the first, counts
        {{0, 2999, 0, 0, 0, 0}, 3, false},
        {{0, 3000, 0, 0, 0, 0}, 3, true},
        {{0, 0, 0, 0, 3000, 0}, 6, true},
        {{9999, 9999, 9999, 0, 9999, 0}, 5, false},
        {{9999, 9999}, 4, false},  // a missing best time counts as none
    };
    for (const auto& c : cases) EXPECT_EQ(ring::isOpen(c.track, c.bests, 3000), c.open) << c.track;
}

// --- what each track shows ----------------------------------------------------------------

TEST(LevelRing, WithoutBestTimesTracksThreeToSixAreLockedAndGrey) {
    // Entering builds the ring, and activating it makes it take touches. Without the second call
    // the swipes below would leave it on track 1.
    LevelRingScene s;
    s.enter();
    s.activate();
    struct Row {
        int track;
        const char* name;
        const char* colour;  // the ring's own colour of the track
    };
    // Swiping left from track 1 walks the tracks in order.
    const Row rows[] = {{1, "DENSITY", "green"}, {2, "FLUX", "red"},        {3, "INTENSITY", "yellow"},
                        {4, "SPECTRUM", "blue"}, {5, "RADIANCE", "orange"}, {6, "LUMINANCE", "purple"}};
    // Each pass checks the track on top and then swipes on, so the sixth swipe is the one that
    // goes from track 6 back to 1.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.track);
        // This must hold before the rest is worth checking, since every expectation below is taken
        // from the row of this track.
        ASSERT_EQ(s.controller->track(), row.track);
        EXPECT_EQ(s.text(s.ring->buttonLabel()), row.name);
        EXPECT_EQ(s.text(s.ring->trackLabel()), "TRACK  " + std::to_string(row.track));
        EXPECT_EQ(s.text(s.ring->timeLabel()), "");
        // The time line keeps the track's own colour even when locked, while the name and the
        // track line turn grey.
        EXPECT_EQ(s.ring->timeLabel()->fill, rgbOf(s.rt(), row.colour));
        const bool open = row.track <= 2;
        // A locked name is darker than a locked track line, 0.35 against 0.4, and an open track
        // line is a brighter grey of 0.8 rather than the track's colour.
        EXPECT_EQ(s.ring->buttonLabel()->fill, open ? rgbOf(s.rt(), row.colour) : greyOf(0.35));
        EXPECT_EQ(s.ring->trackLabel()->fill, greyOf(open ? 0.8 : 0.4));
        EXPECT_EQ(s.topPanel()->color()->get("name"), Value(open ? row.colour : "black"));
        // Neighbours: lit in the previous / next track's colour while that one is open.
        const int previous = ring::previousTrack(row.track), next = ring::nextTrack(row.track);
        // The neighbours depend on their own locks, not on that of the track on top. With track 1
        // up, the left panel stands for locked track 6 and is black, and the right one for track 2
        // and is red.
        EXPECT_EQ(s.panelLeftOfTop()->color()->get("name"),
                  Value(previous <= 2 ? rows[previous - 1].colour : "black"));
        EXPECT_EQ(s.panelRightOfTop()->color()->get("name"),
                  Value(next <= 2 ? rows[next - 1].colour : "black"));
        s.swipeLeft();
    }
    EXPECT_EQ(s.controller->track(), 1);  // round again
}

// Times are in hundredths of a second, so 1230 reads 12:30 and 5 reads 0:05. A locked track n
// names its unlock time only once track n - 2 has 3000. For track 3 that is density, although
// track 2 itself is open from the start.
TEST(LevelRing, TheTimeLineShowsTheBestTimeOrWhatOpensTheTrack) {
    struct Case {
        const char* what;
        // Keyed by the lower-case track name. A track left out has no best time.
        std::map<std::string, double> bests;
        const char* language;
        int swipesLeft;  // from track 1
        std::string line;
        bool open;
    };
    const std::vector<Case> cases = {
        {"density at 30.00 s: track 3 is one track away",
         {{"density", 3000}},
         "en",
         2,
         "Unlock: 30:00",
         false},
        {"density at 29.99 s: nothing shown yet", {{"density", 2999}}, "en", 2, "", false},
        {"the Unlock text in Italian", {{"density", 3000}}, "it", 2, "Sblocca: 30:00", false},
        {"flux at 29.99 s keeps track 3 locked",
         {{"density", 3000}, {"flux", 2999}},
         "en",
         2,
         "Unlock: 30:00",
         false},
        {"flux at 30.00 s opens track 3", {{"density", 3000}, {"flux", 3000}}, "en", 2, "", true},
        {"track 4 once flux has 30.00 s", {{"flux", 3000}}, "en", 3, "Unlock: 30:00", false},
        {"a best time of 12.30 s", {{"density", 1230}}, "en", 0, "Best: 12:30", true},
        {"the Best text in German", {{"flux", 1230}}, "de", 1, "Bestzeit: 12:30", true},
        {"seconds are not carried into minutes", {{"density", 6543}}, "ja", 0, "ベスト: 65:43", true},
        {"an open track's best time", {{"flux", 3000}, {"intensity", 5}}, "en", 2, "Best: 0:05", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LevelRingScene s;
        s.enter(c.bests, c.language);
        s.activate();
        // Each swipe left goes one track up, so n swipes show track n + 1.
        for (int i = 0; i < c.swipesLeft; ++i) s.swipeLeft();
        EXPECT_EQ(s.text(s.ring->timeLabel()), c.line);
        // The track line is translated too ("TRACK  n" is an entry per track).
        const auto model = s.rt().lookup("Localizer").object<plugin::Localizer>()->getModel();
        const std::string track = "TRACK  " + std::to_string(s.controller->track());
        // The expected text is the localizer's entry for this track in the language of the case.
        // The two spaces after TRACK belong to the key, which must match exactly.
        EXPECT_EQ(s.ring->trackLabel()->get("text"), model->get(track).get(c.language));
        EXPECT_EQ(s.controller->isOpen(s.controller->track()), c.open);
        // Comparing the two booleans checks both directions: the top panel is black when the track
        // is locked and not black when it is open.
        EXPECT_EQ(s.topPanel()->color()->get("name") == Value("black"), !c.open);
    }
}

// --- turning ------------------------------------------------------------------------------

TEST(LevelRing, ASwipeRightShowsTrackSixAndASwipeLeftTrackTwoInRed) {
    {
        LevelRingScene s;
        s.enter();
        s.activate();
        s.swipeRight();
        EXPECT_EQ(s.controller->track(), 6);
        EXPECT_EQ(s.text(s.ring->buttonLabel()), "LUMINANCE");
        EXPECT_EQ(s.topPanel()->color()->get("name"), Value("black"));  // locked
        // Position 1 is 45°, an eighth of a turn, as the ring has eight panels.
        EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, 45);
    }
    {
        LevelRingScene s;
        // Radiance is track 5, so its 3000 opens track 6, which was locked in the scene before.
        s.enter({{"radiance", 3000}});
        s.activate();
        s.swipeRight();
        EXPECT_EQ(s.topPanel()->color()->get("name"), Value("purple"));
        EXPECT_EQ(s.ring->buttonLabel()->fill, rgbOf(s.rt(), "purple"));
    }
    {
        LevelRingScene s;
        s.enter();
        s.activate();
        s.swipeLeft();
        EXPECT_EQ(s.controller->track(), 2);
        EXPECT_EQ(s.text(s.ring->buttonLabel()), "FLUX");
        EXPECT_EQ(s.ring->buttonLabel()->fill, rgbOf(s.rt(), "red"));
        EXPECT_EQ(s.topPanel()->color()->get("name"), Value("red"));
        EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, 315);  // through the wrap, 45° back
    }
}

// Panels repeat after eight places but tracks after six. Eight swipes therefore restore the
// rotation and the position, yet leave the ring on track 5 going right or track 3 going left.
TEST(LevelRing, EightSwipesBringThePanelsBackThroughOneWholeTurnJump) {
    struct Case {
        int direction;
        std::vector<int> tracks;  // eight places on through the six tracks: two places net
    };
    for (const Case& c : {Case{+1, {6, 5, 4, 3, 2, 1, 6, 5}}, Case{-1, {2, 3, 4, 5, 6, 1, 2, 3}}}) {
        SCOPED_TRACE(c.direction);
        LevelRingScene s;
        s.enter();
        s.activate();
        const double start = s.ring->panelGroup()->rotation;
        int jumps = 0;
        std::vector<int> tracks;
        for (int swipe = 1; swipe <= 8; ++swipe) {
            // The swipe by hand, watching the rotation every frame.
            const double x = s.metric("centerX"), y = s.metric("centerY");
            s.touch(platform::TouchPhase::Began, x, y);
            s.touch(platform::TouchPhase::Moved, x + 40 * c.direction, y);
            // Read after the drag and before the release, so a wrap made by the release itself is
            // counted, while the drag's few degrees are not.
            double before = s.ring->panelGroup()->rotation;
            s.touch(platform::TouchPhase::Ended, x + 40 * c.direction, y);
            // The rotation is read before each frame runs, so the first pass sees the state right
            // after the release. The 15 frames must outlast the turn, because the checks after the
            // loop expect the ring at rest.
            for (int frame = 0; frame < 15; ++frame) {
                const double now = s.ring->panelGroup()->rotation;
                // One swipe turns the ring by 45° in all, so a change of more than 180° between
                // two readings can only be the wrap by a whole turn.
                if (std::abs(now - before) > 180) ++jumps;
                before = now;
                s.platform->run(1);
            }
            tracks.push_back(s.controller->track());
            // In C++ the remainder keeps the sign of the dividend, hence the added 8. The first
            // swipe left gives -1, then 7, which is 315°; the eighth gives 0 again.
            const int position = ((swipe * c.direction) % 8 + 8) % 8;
            EXPECT_EQ(s.controller->position(), position) << swipe;
            EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, position * 45.0) << swipe;
        }
        // The wrap has to come exactly once in eight swipes, whichever way the ring turns.
        EXPECT_EQ(jumps, 1);
        EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, start);
        EXPECT_EQ(tracks, c.tracks);
    }
}

TEST(LevelRing, ADragTurnsTheRingWithTheFingerAndNineUnitsIsATap) {
    LevelRingScene s;
    s.enter();
    s.activate();
    const double x = s.metric("centerX"), y = s.metric("centerY");
    s.touch(platform::TouchPhase::Began, x, y);
    s.touch(platform::TouchPhase::Moved, x + 100, y);
    // A drag turns the ring by a tenth of a degree per unit.
    EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, 10);
    s.touch(platform::TouchPhase::Moved, x - 30, y);
    // The angle follows the distance from the press, not from the last move: 30 units left of it
    // give -3°, although the finger has just moved 130. It is not wrapped to 357° during the drag.
    EXPECT_DOUBLE_EQ(s.ring->panelGroup()->rotation, -3);
    // Released 9 units left of the press: a tap on the open track 1, which is chosen.
    s.touch(platform::TouchPhase::Ended, x - 9, y);
    s.settle();
    // Only the distance at release decides. The finger had been 100 units away, and the touch
    // still counts as a tap.
    EXPECT_EQ(s.navRing.size(), 1u);
    EXPECT_EQ(s.controller->position(), 0);

    // A fresh scene is needed here, since choosing a track ends the touches of the first one.
    LevelRingScene ten;
    ten.enter();
    ten.activate();
    // Ten units is the shortest swipe, one more than the tap above.
    ten.drag(-10);  // a swipe
    EXPECT_TRUE(ten.navRing.empty());
    EXPECT_EQ(ten.controller->track(), 2);
}

TEST(LevelRing, TurningNeitherMovesTheRingNorItsLabels) {
    LevelRingScene s;
    s.enter();
    s.activate();
    auto labelAt = [&] {
        const auto b = s.ring->buttonLabel()->contentBounds();
        // The middle and the bottom edge of the name on the screen. The bottom edge does not
        // depend on how wide the name of the track is.
        return std::pair{(b.xMin + b.xMax) / 2, b.yMax};
    };
    const auto atRest = labelAt();
    // The panel group's own origin on the screen. It stays put only if the group turns about that
    // point, so it shows any drift of the centre.
    const auto circle = s.ring->panelGroup()->localToContent({0, 0});
    // Half way through a drag (22.5°) and at the next place (45°).
    const double x = s.metric("centerX"), y = s.metric("centerY");
    s.touch(platform::TouchPhase::Began, x, y);
    s.touch(platform::TouchPhase::Moved, x + 225, y);
    EXPECT_NEAR(labelAt().first, atRest.first, 1e-9);
    EXPECT_NEAR(labelAt().second, atRest.second, 1e-9);
    s.touch(platform::TouchPhase::Ended, x + 225, y);
    s.settle();
    ASSERT_EQ(s.controller->position(), 1);
    // The label now holds another track's name, and its bottom edge must still be where the first
    // one's was.
    EXPECT_NEAR(labelAt().second, atRest.second, 1e-9);
    // The panel circle turns about its own centre.
    const auto turned = s.ring->panelGroup()->localToContent({0, 0});
    EXPECT_NEAR(turned.x, circle.x, 1e-3);
    EXPECT_NEAR(turned.y, circle.y, 1e-3);
}

// --- touches and the choice ---------------------------------------------------------------

TEST(LevelRing, TouchesBeforeActivationAndDuringATurnReachNoHandler) {
    LevelRingScene s;
    s.enter();
    s.swipeRight();
    // The swipe before activation is dropped, not kept for later: the ring is still at position 0.
    EXPECT_EQ(s.controller->position(), 0);
    EXPECT_FALSE(s.controller->takesTouches());
    s.activate();
    EXPECT_TRUE(s.controller->takesTouches());
    // A second swipe while the first turn runs is ignored.
    const double x = s.metric("centerX"), y = s.metric("centerY");
    s.touch(platform::TouchPhase::Began, x, y);
    // A release far enough from the press is a swipe even with no move in between.
    s.touch(platform::TouchPhase::Ended, x + 50, y);
    // Touches are refused from the release on, before a single frame of the turn has run.
    EXPECT_FALSE(s.controller->takesTouches());
    s.touch(platform::TouchPhase::Began, x, y);
    s.touch(platform::TouchPhase::Ended, x + 50, y);
    s.settle();
    // One place on, not two: the second swipe was neither added to the running turn nor queued
    // behind it.
    EXPECT_EQ(s.controller->position(), 1);
    EXPECT_TRUE(s.controller->takesTouches());
}

TEST(LevelRing, ATapOnALockedTrackDoesNothingAndPlaysNothing) {
    LevelRingScene s;
    s.enter();
    s.activate();
    s.swipeLeft();
    s.swipeLeft();
    ASSERT_EQ(s.controller->track(), 3);
    // The song and the console text are taken just before the tap, so the checks hold whatever
    // they contained at that point.
    const Value song = s.data().get("currentSong");
    const std::string console = s.platform->console().capturedText();
    s.tap();
    EXPECT_TRUE(s.navRing.empty());
    EXPECT_EQ(s.data().get("currentSong"), song);
    EXPECT_EQ(s.effectsPlaying(), 0);
    // The scene keeps its touch handler after a refused tap. A tap that chooses a track removes
    // it.
    EXPECT_TRUE(s.sceneObject().get("touch").isFunction());
    EXPECT_EQ(s.platform->console().capturedText(), console);  // no message either
    s.swipeLeft();                                             // still turns
    EXPECT_EQ(s.controller->track(), 4);
}

TEST(LevelRing, ATapOnAnOpenTrackChoosesItOnce) {
    LevelRingScene s;
    s.enter();
    s.activate();
    s.swipeLeft();
    ASSERT_EQ(s.controller->track(), 2);
    // No effect is playing before the tap, so the one counted afterwards belongs to it.
    ASSERT_EQ(s.effectsPlaying(), 0);
    s.tap();
    EXPECT_EQ(s.data().get("currentSong"), Value("flux"));
    // The size has to be right before the event is read by index below.
    ASSERT_EQ(s.navRing.size(), 1u);
    EXPECT_EQ(s.navRing[0]->get("value"), Value("levelSelect"));
    // Compares the objects themselves: the event's target is the scene, not the ring.
    EXPECT_EQ(s.navRing[0]->get("target").object<Object>(), s.sceneObject().object<Object>());
    EXPECT_EQ(s.effectsPlaying(), 1);  // BUTTON_SFX
    EXPECT_TRUE(s.sceneObject().get("touch").isNil());
    // Later taps and swipes, as the scene fades out, are ignored.
    s.tap();
    s.swipeLeft();
    EXPECT_EQ(s.navRing.size(), 1u);
    EXPECT_EQ(s.controller->track(), 2);
    EXPECT_EQ(s.data().get("currentSong"), Value("flux"));
}

// --- placement and lifetime ---------------------------------------------------------------

TEST(LevelRing, StandsBelowTheScreenWithOnlyItsTopArcAndLabelsShowing) {
    LevelRingScene s;
    s.enter();
    const auto& view = *s.ring;
    // Small screens get 4 more on the sizes of the track and time labels and 4 less between the
    // two lines.
    const double b = s.rt().constant("SMALLSCREEN").truthy() ? 4 : 0;
    EXPECT_FALSE(view.isVisible);
    EXPECT_DOUBLE_EQ(view.x, s.metric("centerX"));
    // The ring's origin lies a whole screen height below the bottom edge. On a screen from 0 to
    // 320 that is 640.
    EXPECT_DOUBLE_EQ(view.y, s.metric("screenBottom") + s.metric("screenHeight"));
    EXPECT_EQ(view.get("startWidth"), Value(view.contentWidth()));
    // The placement's label sizes in the default orientation.
    EXPECT_EQ(view.buttonLabel()->get("size"), Value(40));
    EXPECT_EQ(view.trackLabel()->get("size"), Value(14 + b));
    EXPECT_EQ(view.timeLabel()->get("size"), Value(18 + b));
    EXPECT_DOUBLE_EQ(view.timeLabel()->y, view.trackLabel()->y + 106 - b);
    // The panel circle's top edge lies 20 units below the labels' origin.
    const double top = view.panelGroup()->y - view.panelGroup()->height() / 2;
    // The panels lie around the group's origin, so half the height above it is the top edge of the
    // circle, in the view's own coordinates.
    EXPECT_NEAR(top, scene::title::LevelRingView::kPanelGap, 1e-9);
    // Only the top of the ring is on the screen: the name above the top panel, and the
    // top panel itself.
    s.activate();
    const auto name = view.buttonLabel()->contentBounds();
    const auto topPanel = s.topPanel()->contentBounds();
    EXPECT_GT(name.yMin, s.metric("screenTop"));
    // Content y grows downwards, so a name that ends before the panel begins stands above it.
    EXPECT_LT(name.yMax, topPanel.yMin);
    EXPECT_LT(topPanel.yMax, s.metric("screenBottom"));
    EXPECT_NEAR((topPanel.xMin + topPanel.xMax) / 2, s.metric("centerX"), 1e-3);
    // Panel 1 is opposite panel 5, the top one at position 0, and so the lowest of the circle.
    EXPECT_GT(s.ring->panel(1)->contentBounds().yMin, s.metric("screenBottom"));
}

TEST(LevelRing, IsPlacedForEitherOrientation) {
    LevelRingScene s;
    s.enter();
    s.activate();
    auto& view = *s.ring;
    const double b = s.rt().constant("SMALLSCREEN").truthy() ? 4 : 0;
    // The values the view stored when it was built. Both placements are checked against them, so
    // they are read before the first event is sent.
    const double startY = view.get("startY").asNumber(), startWidth = view.get("startWidth").asNumber();
    const double panelY = view.panelGroup()->get("startY").asNumber();
    // The stage of this game never turns; the reaction is there for one that does.
    auto turnTo = [&](bool isDefault) {
        auto event = s.rt().constant("STAGE").get("orientation").asTable();
        event->set("isDefaultOrientation", isDefault);
        s.dispatcher().send(event);
    };
    turnTo(false);
    EXPECT_DOUBLE_EQ(view.xScale, 0.8);
    EXPECT_DOUBLE_EQ(view.yScale, 0.8);
    EXPECT_DOUBLE_EQ(view.panelGroup()->y, panelY + 20);
    // The screen's axes change places in this orientation: x comes from the vertical centre and y
    // from the right edge.
    EXPECT_DOUBLE_EQ(view.x, s.metric("centerY"));
    // 22 % of the width as built, less the margin beyond the right edge. A width of 1000 with no
    // margin gives 220.
    const double d = startWidth * 0.22 - (s.metric("screenWidth") - s.metric("screenRight"));
    // The last term is negative, because the ring has been scaled down. A width of 800 against
    // 1000 as built takes 18 off y.
    EXPECT_NEAR(view.y, s.metric("screenRight") + d + (view.contentWidth() - startWidth) * 0.09, 1e-6);
    EXPECT_LT(view.contentWidth(), startWidth);
    EXPECT_EQ(view.buttonLabel()->get("size"), Value(42));
    EXPECT_EQ(view.trackLabel()->get("size"), Value(18 + b));
    EXPECT_EQ(view.timeLabel()->get("size"), Value(20 + b));
    EXPECT_DOUBLE_EQ(view.timeLabel()->y, view.trackLabel()->y + 146);

    turnTo(true);
    EXPECT_DOUBLE_EQ(view.xScale, 1);
    // Back to the stored value itself: the 20 added for the other orientation must not pile up
    // from turn to turn.
    EXPECT_DOUBLE_EQ(view.panelGroup()->y, panelY);
    EXPECT_DOUBLE_EQ(view.x, s.metric("centerX"));
    EXPECT_NEAR(view.y, startY, 1e-3);
    EXPECT_EQ(view.buttonLabel()->get("size"), Value(40));
    EXPECT_DOUBLE_EQ(view.timeLabel()->y, view.trackLabel()->y + 106 - b);
    // The ring still turns and shows the same track after either placement.
    s.swipeLeft();
    EXPECT_EQ(s.controller->track(), 2);
}

TEST(LevelRing, NothingKeepsTheRingOrItsControllerAliveButTheDisplay) {
    LevelRingScene s;
    s.enter();
    s.activate();
    // A finished turn comes first, so that a reference left behind by it would show up as well.
    s.swipeLeft();
    std::weak_ptr<scene::title::LevelRingView> view = s.ring;
    std::weak_ptr<scene::title::cLevelRing> controller = s.controller;
    // The scene fixture holds strong references of its own. They have to go first, or the weak
    // pointers could not expire.
    s.ring.reset();
    s.controller.reset();
    // The scene keeps the ring's touch handler and its own listener relay, both weak.
    s.stage().getCurrentScene()->removeObject(s.collection()->get("levelRing"));
    EXPECT_TRUE(view.expired());
    EXPECT_TRUE(controller.expired());
    const double x = s.metric("centerX"), y = s.metric("centerY");
    s.touch(platform::TouchPhase::Began, x, y);
    s.touch(platform::TouchPhase::Ended, x + 50, y);  // reaches a handler whose ring is gone
    EXPECT_TRUE(s.navRing.empty());
}

TEST(LevelRing, LeavingTheSceneDropsTheSubscriptions) {
    LevelRingScene s;
    s.enter();
    s.activate();
    // Counted while the ring is active, so the check at the end is on the difference and not on
    // how many others listen.
    const std::size_t listeners = s.dispatcher().listenerCount("stageEvent");
    s.stage().renderScene("bestExperience");
    // The fixture still holds the controller, so it can be asked after its scene has been left. It
    // must have unsubscribed on leaving and not only when destroyed.
    EXPECT_FALSE(s.controller->subscribed());
    EXPECT_FALSE(s.controller->takesTouches());
    EXPECT_EQ(s.dispatcher().listenerCount("stageEvent"), listeners - 2);  // ring and title
}

}  // namespace
}  // namespace kovira::test
