#pragma once
// The title scene ("com.kovira.scene.title"): the game's hub. Its description lists
// eight entries, drawn by their `z` (the clouds at −2, the dots at −1, the rest at 0):
//   navRing "~vNavRing", dots "~vBackgroundPattern", particles "~vBackgroundParticles",
//   logo "~vLogo", soundtrackButton {class = "~vSoundTrackButton"},
//   levelRing "~vLevelRing", levelSelectText "~vLevelSelect", and the way into the
//   options, optionsGear "~vOptionsGear" (a gear on the desktop, the key O everywhere).
//
// The scene's own code, subscribed to STAGE and to "navRing" while the scene shows:
//   STAGE.ready        the title music ("music/exposure.mp3", cross-faded), the
//                      soundtrack button scaled for the orientation and faded in (800 ms
//                      after 700 ms; touchable when the fade ends), a transparent touch
//                      area behind everything so that a touch anywhere on the screen
//                      reaches the scene, and — only with DROPBOX — the chart download;
//   STAGE.orientation  the soundtrack button scaled again;
//   STAGE.change       both subscriptions dropped, the loop "title" killed, and the
//                      change held while charts are still coming (ChartDownload);
//   "navRing" "play"   the logo and the button fade out, the navigation ring sinks by a
//                      screen height and fades (600 ms after 100 ms); then it is hidden,
//                      the level ring shown and activated (its `activate`), "LEVEL SELECT"
//                      fades in and the level ring rises in from half a screen below;
//   "navRing" "levelSelect"  the scene fades out over 500 ms and the game scene follows;
//   "navRing" "back"   (the level ring's way back) PLAY's animation reversed: "LEVEL
//                      SELECT" fades and the level ring sinks by half a screen (400 ms,
//                      in-quadratic) and is hidden; the navigation ring comes back whole
//                      (its `comeBack`), rises by a screen height to alpha 1 (600 ms,
//                      out-quadratic) and then takes touches again (its `returned`); the
//                      logo and the button fade in over its last 300 ms.

#include <memory>
#include <string>

#include "platform/Scoped.hpp"
#include "scene/title/ChartDownload.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class TitleScene : public Object {
  public:
    static constexpr const char* kMusic = "music/exposure.mp3";
    /// The frame loop of the title (the clouds run in it).
    static constexpr const char* kLoopName = "title";
    /// The soundtrack button's fade-in, ms.
    static constexpr double kButtonDelayMs = 700, kButtonFadeMs = 800;
    /// After PLAY: the logo and the button fade out over this, ms (in-quadratic).
    static constexpr double kPlayFadeMs = 300;
    /// After PLAY: the navigation ring sinks and fades over this after that, ms.
    static constexpr double kRingOutMs = 600, kRingOutDelayMs = 100;
    /// Then "LEVEL SELECT" fades in, and the level ring rises in, ms.
    static constexpr double kSelectInMs = 300, kSelectInDelayMs = 100;
    static constexpr double kLevelRingInMs = 400, kLevelRingInDelayMs = 200;
    /// The scene's fade-out before the game scene, ms.
    static constexpr double kLeaveFadeMs = 500;

    /// A scene subscribed to STAGE and "navRing" (the subscriptions own it until the
    /// STAGE.change that leaves it). Throws when STAGE does not exist.
    static std::shared_ptr<TitleScene> create(core::Runtime& rt);
    std::string typeName() const override { return "TitleScene"; }
    /// `stageEvent` and `navRing`: the listener operations.
    Value get(const std::string& key) const override;

    /// The scene's description (a new record each time).
    static TableRef description();

    /// Whether the chart download was asked for on this visit (only with DROPBOX).
    bool downloadsStarted() const { return downloadsStarted_; }
    /// This visit's chart download (null without DROPBOX or a connected client).
    const std::shared_ptr<ChartDownload>& chartDownload() const { return chartDownload_; }

  private:
    explicit TitleScene(core::Runtime& rt) : rt_(rt) {}
    void onStage(const TableRef& event);
    void onNavRing(const TableRef& event);
    void ready(const TableRef& event);
    void leave();
    void play();
    void levelSelect(const TableRef& event);
    void back();
    void scaleButton(bool isDefaultOrientation);
    void startChartDownloads();
    Value entry(const char* name) const;

    core::Runtime& rt_;
    Value stageFn_, navRingFn_;
    // The scene's own subscriptions; they keep it for as long as the title shows.
    platform::Scoped stageSubscription_, navRingSubscription_;
    std::weak_ptr<Table> collection_;
    bool left_ = false;
    bool downloadsStarted_ = false;
    double levelRingY_ = 0;  // the level ring's place, taken when it is first shown
    std::shared_ptr<ChartDownload> chartDownload_;
};

/// The module value of "com.kovira.scene.title": the description, with a new scene
/// subscribed (so each render of the title runs the scene's code afresh).
Value makeTitleScene(core::Runtime& rt);

}  // namespace kovira::scene::title
