#pragma once
// The navigation ring's controller: the ring's entry animation, the turning by swipes
// and drags, and the four items' actions.
//
// Items (the ring's state is the current item, 1 at first, and its rest rotation):
//   1 PLAY      label in COLORS 4 (blue),     rest   0°, panel 5 on top
//   2 MORE      label in COLORS 1 (green),    rest  45°, panel 4 on top
//   3 LANGUAGE  label in COLORS 2 (purple),   rest  90°, panel 3 on top
//   4 SCORES    label in COLORS 3 (orange),   rest 135°, panel 2 on top
// Past 4 the ring wraps to 1 and below 1 to 4; the panel group is first turned by
// ∓180°, which does not show because opposite panels share a colour.
//
// Touches: on STAGE.ready the controller makes its handler the scene root's `touch`
// function; the scene root is registered as its own touch listener when the entry
// animation ends (then "navRing" `phase` "animationEnded" is sent) and after every
// turn, and unregistered while the ring turns, while an overlay or the language menu
// is open and after PLAY. A drag turns the panel group by 0.1° per unit of horizontal
// movement; on release a movement of less than 10 units is a tap (the item's action),
// anything more a swipe (one item on, right +1, left −1).
//
// Actions: PLAY sends "navRing" `value` "play" (`target` the ring), shatters panel 5
// and hides the label. MORE opens the "LOADING" overlay and starts the more-games menu
// (the module "com.kovira.scene.moreGames.moreGamesMenu", reached by name): 0.7 × 0.8 of the screen
// in the default orientation, 0.75 × 0.8 of the turned one; when it reports
// "moregames" / "ended" the "LOADING" text fades out and the menu fades in, centred 20
// units below the top at z 5; a turn of the screen rebuilds it for the new size; a tap
// closes the overlay and kills the menu. LANGUAGE renders the language menu
// ({languages = "~vLanguages"}) over the scene. SCORES opens the scores overlay:
// "Please Log Into Game Center" while the game service is not signed in; signed in,
// the service's leaderboards (or, on Android, a choice of "Leaderboards" and
// "Achievements").
//
// The controller holds the ring and the scene weakly. It is subscribed to STAGE from
// its creation until STAGE.change.

#include <memory>
#include <string>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}

namespace kovira::scene::title {

class NavRingView;

class cNavRing : public Object {
  public:
    /// One item of the ring.
    struct Item {
        const char* label;
        int color;    ///< `COLORS` entry of the label (the top panel's colour)
        double rest;  ///< rest rotation of the panel group, degrees
    };
    static constexpr Item kItems[4] = {
        {"PLAY", 4, 0}, {"MORE", 1, 45}, {"LANGUAGE", 2, 90}, {"SCORES", 3, 135}};
    enum ItemNumber { kPlay = 1, kMore = 2, kLanguage = 3, kScores = 4 };

    /// A turn by one item, ms (out-quadratic).
    static constexpr double kTurnMs = 200;
    /// The entry: from alpha 0 and a rotation of 11° over 1000 ms after 200 ms.
    static constexpr double kEntryDelayMs = 200, kEntryMs = 1000, kEntryRotation = 11;
    /// The scale of the ring and the label size in the other orientation.
    static constexpr double kOtherScale = 0.8;
    /// The overlays' z and their dark screens' alpha.
    static constexpr double kOverlayZ = 4, kOverlayAlpha = 0.85;
    /// How long MORE shows only "LOADING" before it says that nothing will come (ms).
    static constexpr double kNothingAfterMs = 3000;
    /// The fade-in of the scores overlay, ms.
    static constexpr double kScoresFadeMs = 500;

    /// Takes the ring view and subscribes to STAGE. Throws std::invalid_argument
    /// for anything but a navigation ring view.
    static std::shared_ptr<cNavRing> create(core::Runtime& rt, const ObjectRef& view);
    ~cNavRing() override;
    std::string typeName() const override { return "cNavRing"; }

    /// The scene's touch handler (see the file comment); always handled.
    bool touch(const TableRef& event);
    /// Turns by one item (+1 or −1).
    void turn(int step);
    /// Performs the current item's action.
    void act();
    /// The way back from the level ring: the top panel whole again, the label shown, and
    /// the ring back at PLAY; it takes touches again once `returned` is called.
    void comeBack();
    /// The ring is back in place: the scene takes its touches again.
    void returned();
    /// Places the ring for an orientation (scale, position, label size).
    void place(bool isDefaultOrientation);

    int item() const { return item_; }
    double restRotation() const { return kItems[item_ - 1].rest; }
    /// Whether a turn's tween is running.
    bool turning() const { return turning_; }
    /// The more-games menu's root group while MORE is open, null otherwise.
    platform::GroupRef moreGamesMenu() const { return menu_.lock(); }
    /// The open overlay (MORE or SCORES), null when none.
    platform::DisplayObjectRef overlay() const { return overlay_.lock(); }
    /// The Android choice's two texts while they are shown (null otherwise).
    platform::DisplayObjectRef leaderboardsText() const { return leaderboardsText_.lock(); }
    platform::DisplayObjectRef achievementsText() const { return achievementsText_.lock(); }
    /// d of the other orientation's placement, content units.
    double otherOffset() const { return otherOffset_; }

  private:
    cNavRing(core::Runtime& rt, const std::shared_ptr<NavRingView>& view);
    void onStage(const TableRef& event);
    void ready(const TableRef& event);
    void leave();
    void showItem();
    void play();
    void openMore();
    /// Starts the more-games menu for an orientation (`visible`: shown at once).
    void startMenu(bool isDefaultOrientation, bool visible);
    void onMoreGames(const TableRef& event);
    /// Puts "Nothing to show right now" under "LOADING" when the menu will stay empty.
    void sayNothingToShow(const std::weak_ptr<platform::DisplayObject>& overlay);
    void stopMenu();
    void openScores();
    void closeOverlay(const TableRef& event);
    /// Keys: while the ring takes touches, Left and Right turn it one item (as a swipe
    /// that way) and Enter or Space is a tap; Escape closes the MORE or SCORES overlay
    /// as a tap that ends on it does.
    void onKey(const std::string& key);
    void showAndroidChoice();
    void removeAndroidChoice();
    void insertIntoScene(const platform::DisplayObjectRef& object);
    void giveTouchesBack();
    std::shared_ptr<events::Dispatcher> dispatcher() const;

    core::Runtime& rt_;
    std::weak_ptr<NavRingView> view_;
    std::weak_ptr<platform::Group> scene_;
    std::weak_ptr<platform::DisplayObject> overlay_;
    std::weak_ptr<platform::DisplayObject> overlayRect_;
    std::weak_ptr<platform::DisplayObject> leaderboardsText_, achievementsText_;
    std::weak_ptr<platform::Group> menu_;  // the more-games menu while MORE is open
    std::weak_ptr<platform::DisplayObject> loadingText_;
    std::weak_ptr<platform::DisplayObject> nothingText_;  // "Nothing to show right now"
    platform::Scoped nothingTimer_;
    bool menuShown_ = false;
    platform::Scoped moreGamesListener_;  // subscribed to "moregames" while it loads
    bool defaultOrientation_ = true;
    Value touchFn_;
    platform::Scoped stageListener_;
    platform::Scoped keyListener_;  // Escape closes the open overlay
    int item_ = 1;
    bool turning_ = false;
    bool closing_ = false;
    double otherOffset_ = 0;
};

/// The module value of "com.kovira.scene.title.cNavRing": a constructor called with
/// the ring view, giving the controller.
Value makeNavRingController(core::Runtime& rt);

}  // namespace kovira::scene::title
