#pragma once
// The game scene ("com.kovira.scene.game"): the conductor of a run. Its description
// lists the scene's three views (the light ring, the launch pad, the HUD), which bring
// their own controllers; the scene's own code starts the beat clock and the music at
// the right moment, holds the first track's tutorial until the first correct fling,
// pauses and resumes the run around an application suspend (with the "Ready?"
// countdown), hands the end of a run to the game-over overlay, continues the run on
// replay and tears everything down when the scene is left.
//
// The road of a visit:
//   STAGE.ready   spoken title, advert banner, a one-shot start delay (1000 ms; 500 ms on
//                 the first track, whose title music fades out over 500 ms meanwhile);
//   preparation   over = false, BeatManager.init with the track's record (BEAT.data); on
//                 the first track the run waits for the first LIGHT.correct, with the
//                 "Fling" prompt after 1500 ms; any other track starts at once;
//   start         prompt removed, BeatManager.begin(song delay), the track's music
//                 cross-faded in, BeatManager.advance(skip) on the channel the cross-fade
//                 made current, GAME.init; then GAME and the application's suspend and
//                 resume are listened to;
//   GAME.over     the first of a run only: music faded to 0 over 300 ms, then paused with
//                 the clock and the loop "game", and the overlay "gameOver" rendered;
//   GAME.replay   music and clock resumed where they stopped, the loop "game" runs again;
//   STAGE.change  banner hidden, listeners dropped, pending timers cancelled, loop "game"
//                 killed, the clock destroyed, the music stopped, and the change held
//                 while the scene fades out over 500 ms.
//
// The stage is reached through its published function fields (`Stage.render`,
// `pauseChange`, `resumeChange`, `getCurrentScene`), so any object offering them serves.

#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class BeatManager;
}

namespace kovira::scene::game {

class ReadyOverlay;
class KeyPlay;

class GameScene : public Object {
  public:
    static constexpr double kStartDelayMs = 1000;      ///< from STAGE.ready to the preparation
    static constexpr double kFirstTrackDelayMs = 500;  ///< the same on the first track
    static constexpr double kTitleMusicFadeMs = 500;   ///< the title music, on the first track
    static constexpr double kPromptDelayMs = 1500;     ///< from the preparation to "Fling"
    static constexpr double kPromptFadeMs = 2000;      ///< the prompt's fade-in
    static constexpr double kOverMusicFadeMs = 300;    ///< music down at game over, up at replay
    static constexpr double kOverlayDelayMs = 300;     ///< from GAME.over to the overlay
    static constexpr double kLeaveFadeMs = 500;        ///< the scene's fade-out when it is left
    static constexpr double kBannerRefresh = 30;       ///< the banner's refresh interval
    static constexpr double kBannerY = 100000000;      ///< beyond any screen: the bottom edge
    /// The frame loop of the run (HUD, pad pulse, piece clean-up).
    static constexpr const char* kLoopName = "game";

    /// A scene subscribed to STAGE (it lives as long as that subscription: until the
    /// STAGE.change that leaves it). Throws when STAGE does not exist (no stage loaded).
    static std::shared_ptr<GameScene> create(core::Runtime& rt);
    ~GameScene() override;
    std::string typeName() const override { return "GameScene"; }
    /// `stageEvent`: the STAGE listener operation (called with the scene and the record).
    Value get(const std::string& key) const override;

    /// The scene's description: `lightPad` "~vLightPad", `lightRing` "~vLightRing",
    /// `hud` "~vHud".
    static TableRef description();

    /// The "Fling" prompt's position for the screen metrics: (centerX, centerY − d) in
    /// the default orientation, (centerY, centerX − d) in the other, with
    /// d = 90 + (screenHeight − 320) × 0.35 (content units).
    static std::pair<double, double> promptPosition(core::Runtime& rt, bool isDefaultOrientation);
    /// The widest the "Fling" prompt may be, in content units: the chord of the ring's
    /// inner circle (radius screenHeight / 2 − 28) at the top of the glyphs of a text of
    /// `fontSize`, less a margin, so that a long word never reaches the top panels.
    static double promptMaxWidth(core::Runtime& rt, double fontSize);
    /// The radius of the ring's inner circle, which the prompt stays inside, in content units.
    static double promptSpaceRadius(core::Runtime& rt);
    /// Starts a track's clock and music as a run starts (the clock initialised with
    /// `song` already): BeatManager.begin with the song's `delay`, the music
    /// "music/" + name + ".mp3" cross-faded in, and for a song with `skip` the clock's
    /// advance, seeking the channel the cross-fade has just made current. Gives that
    /// channel (0 without audio).
    static int startClockAndMusic(core::Runtime& rt, controller::BeatManager& clock, const Value& song);

    // What the scene holds now (for tests and diagnostics).
    /// Whether the current run has ended (first GAME.over until preparation or replay).
    bool over() const { return over_; }
    /// Whether the clock has been initialised for this visit.
    bool prepared() const { return song_ != nullptr; }
    /// Whether the run has started (clock begun, music in, GAME.init sent).
    bool started() const { return started_; }
    /// Whether the first track's run waits for its first correct fling.
    bool waitingForFling() const { return bool(visit_.light); }
    /// The "Fling" prompt while it is shown (null otherwise).
    const platform::DisplayObjectRef& prompt() const { return prompt_; }
    /// The "Ready?" overlay while it is shown (null otherwise).
    const std::shared_ptr<ReadyOverlay>& ready() const { return ready_; }
    /// Whether the application's suspend and resume are listened to.
    bool listeningToApp() const { return bool(visit_.app); }
    /// The record of the track being played (null before the preparation).
    const TableRef& song() const { return song_; }
    /// The keys' and the gamepad's flings of this visit (null before STAGE.ready and
    /// after the scene is left).
    const std::shared_ptr<KeyPlay>& keyPlay() const { return visit_.keys; }

  private:
    explicit GameScene(core::Runtime& rt);
    void onStage(const TableRef& event);
    void onGame(const TableRef& event);
    void onLight(const TableRef& event);
    void onApp(platform::AppEvent e);

    void stageReady(const TableRef& event);
    void prepare();
    void startRun();
    void gameOver();
    void replay();
    void leave();
    void showPrompt();
    void placePrompt();
    void showReady();
    /// Escape's pause: GAME.pause and "Ready?" (nothing while "Ready?" shows).
    void pauseForReady();
    void listenToApp();
    void stopListeningToApp();
    bool is(const TableRef& event, const char* group, const char* phase) const;

    core::Runtime& rt_;
    Value stageHandler_;
    // Everything a visit started; leaving the scene ends it all at once.
    struct Visit {
        platform::Scoped stage;  // owns the scene until it is left
        platform::Scoped game, light;
        platform::Scoped app, key;  // suspend and Escape, while the run goes on
        platform::Scoped pad;       // a gamepad plugged in or out, while the run goes on
        std::shared_ptr<KeyPlay> keys;
        platform::Scoped startTimer, promptTimer, overlayTimer;
    } visit_;
    TableRef song_;
    platform::DisplayObjectRef prompt_;
    std::shared_ptr<ReadyOverlay> ready_;
    bool isDefaultOrientation_ = true;
    bool over_ = false;
    bool started_ = false;
    bool left_ = false;
    bool paused_ = false;  // from GAME.pause to GAME.resume
};

/// The module value of "com.kovira.scene.game": the description, with a new scene
/// subscribed to STAGE (so each render of the scene runs the scene's code afresh).
Value makeGameScene(core::Runtime& rt);

}  // namespace kovira::scene::game
