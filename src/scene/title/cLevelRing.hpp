#pragma once
// The level ring's controller ("com.kovira.scene.title.cLevelRing", a constructor
// called with the ring view): which track the ring shows, its colours and locks, the
// turns, the touches and the choice of a track.
//
// Interface for the title scene. Once the stage has attached the controller, the ring
// view (the collection entry `levelRing`) carries
//   `activate`  a function without arguments: takes the current scene object
//               (`Stage.getCurrentScene`), makes the ring's touch handler that object's
//               `touch` function and turns by 0, which shows the current track; when
//               that turn's tween ends the scene object is registered as its own touch
//               listener and the ring takes touches.
// The title scene shows the ring (`isVisible`) and calls `activate` after PLAY. Before
// that the ring takes no touches. A choice clears the scene's `touch` function, stores
// `currentSong`, plays BUTTON_SFX and sends the ad-hoc event "navRing" with `value`
// "levelSelect" and `target` the scene object; later touches reach no handler.
//
// Keys, whenever the ring takes touches: Left and Right turn it (as a swipe that way),
// Enter or Space choose the shown track (nothing on a locked one), Escape or Backspace
// go back: the ring stops taking touches, CLOSE_SFX plays and "navRing" with `value`
// "back" and `target` the scene object is sent; the title scene then brings the
// navigation ring back, and the next `activate` shows the ring again where it was.
//
// The scene object is registered through a relay that holds it weakly and calls its
// `touch` function as it stands at each touch (the scene as its own listener, without
// the scene's listener list keeping the scene alive).
//
// State: the offset k (0 to 5) and the ring position p (0 to 7), both 0 at first; the
// rest rotation is p × 45°. The shown track is 1 at k = 0, else 7 − k; a swipe to the
// right (+1) shows the previous track, to the left (−1) the next. Tracks 1 and 2 are
// always open, track t from 3 on once track t − 1's best time reaches UNLOCK_TIME.
// The track names (`songs`) and best times (`scores`) are read from the data store
// when the controller is made, once per showing of the title scene.
//
// Subscriptions: STAGE by its event name ("stageEvent") from creation: STAGE.ready and
// STAGE.orientation place the ring for the orientation (and take the current scene
// object), STAGE.change drops every subscription, the running turn and the relay.
// The controller holds the view and the scene weakly; the view keeps the controller
// (in `_controllerReference`).

#include <memory>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}

namespace kovira::scene::title {

class LevelRingView;

/// The numbers of the ring, apart from the display.
namespace levelRing {
/// Tracks on the ring; the numbering below depends on it.
inline constexpr int kTracks = 6;
/// Panels on the ring.
inline constexpr int kPanels = 8;
/// Degrees between two ring positions.
inline constexpr double kStepDegrees = 45;
/// A turn's tween, ms (out-quadratic).
inline constexpr double kTurnMs = 200;

/// The track shown at offset k (0 to 5): 1 at 0, else 7 − k.
int shownTrack(int k);
/// The `COLORS` position of the track shown at offset k: k + 1.
int colorEntry(int k);
/// The previous track's colour as seen from offset k: entry k + 2, 1 after 6.
int previousColorEntry(int k);
/// The next track's colour as seen from offset k: entry k, 6 before 1.
int nextColorEntry(int k);
/// The panel at the top at ring position p (0 to 7): ((8 − p + 4) mod 8) + 1.
int topPanel(int p);
/// The panel left of panel i (8 left of 1), and right of it (1 right of 8).
int leftOf(int panel);
int rightOf(int panel);
/// The track before t (6 before 1) and after it (1 after 6).
int previousTrack(int t);
int nextTrack(int t);
/// Whether track t (1 to 6) is open, given the best time of every track in order
/// (hundredths; missing ones count as 0): 1 and 2 always, t once t − 1 has `unlock`.
bool isOpen(int t, const std::vector<double>& bests, double unlock);
}  // namespace levelRing

class cLevelRing : public Object {
  public:
    /// Takes the ring view (a LevelRingView), reads `songs` and `scores` from the data
    /// store and subscribes to STAGE; puts `activate` on the view. Throws
    /// std::invalid_argument for anything but a level ring view, std::runtime_error
    /// when the dispatcher or COLORS is missing.
    static std::shared_ptr<cLevelRing> create(core::Runtime& rt, const ObjectRef& view);
    ~cLevelRing() override;
    cLevelRing(const cLevelRing&) = delete;
    cLevelRing& operator=(const cLevelRing&) = delete;
    std::string typeName() const override { return "cLevelRing"; }

    /// See `activate` in the file comment.
    void activate();
    /// Reacts to a STAGE record (ready, orientation, change); other records are ignored.
    void handle(const TableRef& event);
    /// The scene's touch handler: a horizontal drag turns the ring with the finger, a
    /// release turns it one place (a swipe) or chooses the shown track (a tap). Always
    /// handled.
    bool touch(const TableRef& event);
    /// Turns by `step` places (+1, −1, or 0 to show the track again); see the file comment.
    void turn(int step);

    int offset() const { return k_; }
    int position() const { return p_; }
    double restRotation() const { return p_ * levelRing::kStepDegrees; }
    int track() const { return levelRing::shownTrack(k_); }
    bool isOpen(int t) const { return levelRing::isOpen(t, bests_, unlockTime_); }
    /// Track t's name as the data store lists it ("" when missing).
    std::string trackName(int t) const;
    /// Whether the ring takes touches now: the scene object is registered as its own
    /// touch listener and its `touch` function is the ring's.
    bool takesTouches() const;
    /// Goes back to the navigation ring (see the file comment).
    void back();
    /// Whether it is subscribed to STAGE (false after STAGE.change).
    bool subscribed() const { return bool(listener_); }

  private:
    cLevelRing(core::Runtime& rt, const std::shared_ptr<LevelRingView>& view);

    void place(bool isDefaultOrientation);
    void show();
    void choose();
    void onKey(const std::string& key);
    void leave();
    void registerTouch();
    void unregisterTouch();
    ObjectRef currentScene() const;
    /// The text of a translation model entry in the current language (the key when absent).
    std::string translated(const std::string& key) const;
    TableRef color(int entry) const;

    core::Runtime& rt_;
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<LevelRingView> view_;
    std::weak_ptr<Object> scene_;
    std::vector<std::string> names_;
    std::vector<double> bests_;
    double unlockTime_ = 3000;
    double d_ = 0;  // the other orientation's extra offset, content units
    int k_ = 0, p_ = 0;
    platform::Scoped listener_;  // the STAGE subscription, empty once dropped
    platform::Scoped keys_;      // the keyboard, until STAGE.change
    Value touchFn_;              // the ring's touch handler, as the scene's `touch` function
    Value turning_;              // the running turn's tween
};

/// The module value of "com.kovira.scene.title.cLevelRing".
Value makeLevelRingController(core::Runtime& rt);

}  // namespace kovira::scene::title
