#pragma once
// The game-over screen ("com.kovira.gameOver"): the overlay the game scene renders over
// itself 300 ms after a run ends. It shows the track's name, the run's time ("Last")
// and the track's best ("Best"), announces a new best or the track the run unlocked,
// speaks "game over" in the current language, posts a new best to the leaderboard,
// unlocks achievements and logs the run. A tap anywhere tries the track again (so does
// the window's R key), MENU goes to the title scene (an interstitial advert follows),
// SHARE opens the share menu over the screen.
//
// The stage forgets the description module after building it, so every render runs
// the module's code afresh: a new screen subscribes to STAGE and the texts are read
// at that moment (the HUD's time text, the stored best in the time text format).
//
// The screen's road:
//   first STAGE.render  the touch focus of a fling in progress is released; the
//                       overlay's root group is kept (touches blocked), the Last and
//                       Best lines fitted to 0.8 × screenHeight; the voice-over timer
//                       (700 ms) starts; the run is logged (not on the simulator); a new
//                       best (the two time texts equal) hides Best, posts the score,
//                       unlocks (and announces) the next track or "ILLUMINATED", and
//                       pops "NEW BEST" in; the overlay fades in over 200 ms, then
//                       takes touches. Later STAGE.renders (the share menu's) are not
//                       its own and are ignored.
//   Try again           closed; the pending voice-over cancelled or the playing one
//                       stopped; GAME.replay.
//   Menu                touches blocked, the button sound, the title scene asked for;
//                       its STAGE.change closes the screen and shows the advert.
//   Share               touches blocked, the button sound, the share menu rendered;
//                       touches come back when it sends "closing_share_menu".
//   close               STAGE dropped, touches blocked, a 250 ms fade-out, then the
//                       overlay is removed and forgotten.
//
// Ownership: the screen lives as long as its STAGE subscription; it holds its overlay
// weakly (the display tree owns it), and its touch handlers and timers hold the screen
// weakly.

#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/Timers.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin::stage {
class RootGroup;
}

namespace kovira::scene::gameOver {

class GameOverScreen : public Object {
  public:
    static constexpr double kVoiceDelayMs = 700;    ///< from the render to the spoken "game over"
    static constexpr double kFadeInMs = 200;        ///< touches count once it is over
    static constexpr double kFadeOutMs = 250;       ///< the close
    static constexpr double kNewBestDelayMs = 250;  ///< "NEW BEST" pops in after this
    static constexpr double kNewBestMs = 150;
    static constexpr double kNewBestStartScale = 0.8;
    static constexpr double kFitShare = 0.8;          ///< of screenHeight: the widest line
    static constexpr double kIlluminatedBest = 6000;  ///< hundredths: 60.00 s on luminance
    /// The translation key of the line shown when the best could not be saved, and its
    /// text without a localiser.
    static constexpr const char* kSaveFailedKey = "SAVE FAILED";
    static constexpr const char* kSaveFailedText = "COULD NOT SAVE YOUR TIME";

    /// A screen subscribed to STAGE (the subscription owns it). Throws when there is no
    /// stage (STAGE absent).
    static std::shared_ptr<GameOverScreen> create(core::Runtime& rt);
    ~GameOverScreen() override;
    std::string typeName() const override { return "GameOverScreen"; }
    /// `stageEvent`: the STAGE listener operation.
    Value get(const std::string& key) const override;

    /// The description of the overlay for the texts read now (see the file comment).
    TableRef description();

    /// Try again: close, the voice-over cancelled or stopped, GAME.replay.
    void tryAgain();
    /// Menu: to the title scene.
    void menu();
    /// Share: the share menu over the screen.
    void share();
    /// Closes the screen (fades out, then removes the overlay).
    void close();

    // What the screen holds now (tests and diagnostics).
    /// The overlay's root group while it is kept.
    std::shared_ptr<plugin::stage::RootGroup> root() const { return root_.lock(); }
    bool kept() const { return kept_; }
    bool voicePending() const { return bool(voiceTimer_); }
    /// The channel of the voice-over once it plays.
    std::optional<int> voiceChannel() const { return voiceChannel_; }

    /// Whether a run is a new best: its time text equals the best's.
    static bool isNewBest(const std::string& lastText, const std::string& bestText) {
        return lastText == bestText;
    }
    /// The achievement and message key of an unlocked track: "FLUX UNLOCKED".
    static std::string unlockKey(const std::string& track);
    /// The voice-over file of a language: "sfx/game_over_en.mp3".
    static std::string voiceFile(const std::string& language);

  private:
    explicit GameOverScreen(core::Runtime& rt);
    void onStage(const TableRef& event);
    void rendered(const TableRef& event);
    void announceNewBest(const TableRef& collection);
    void listenForKeys();
    void stopListening();
    Value handler(void (GameOverScreen::*action)());

    core::Runtime& rt_;
    Value stageHandler_;
    // What the screen listens to while it is open; closing it ends them all.
    struct Listening {
        platform::Scoped stage;        // owns the screen until it closes
        platform::Scoped shareClosed;  // the one-shot "closing_share_menu" listener while the menu is open
        platform::Scoped key;
    } listening_;
    std::weak_ptr<plugin::stage::RootGroup> root_;
    // Not a handle: the voice goes on after the screen has gone through Menu.
    platform::TimerHandle voiceTimer_;
    std::optional<int> voiceChannel_;
    std::string track_, lastText_, bestText_;
    bool kept_ = false, closed_ = false;
};

/// The module value of "com.kovira.gameOver": the description, with a new screen
/// subscribed to STAGE.
Value makeGameOver(core::Runtime& rt);

/// Adds the screen, its button views and the share menu's view and controller.
void addModules(core::ModuleTable& table);

}  // namespace kovira::scene::gameOver
