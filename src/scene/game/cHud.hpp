#pragma once
// The HUD's controller: the run's clock and the energy that keeps the run alive.
//
// The energy drains every frame, faster and faster since the last counted correct hit
// (the extra drain grows by 3 % a frame), and a correct hit refills it by 50 / interval
// (ms since the previous hit). The level is also the bars' yScale, sets the music's
// volume, widens the quarter-note pulse and the shake of every correct hit. At the
// floor (0.01) the HUD sends GAME.over; at the end of a run it stores a new best time
// (hundredths of a second, as measured) and the track it unlocks, and saves the data.
//
// The constants are per frame: the difficulty is tied to 60 frames per second, as the
// launch pad's indicators are.
//
// Frame update and hit update share six steps: clock, bar colour, energy, bars,
// floor, volume. Once a run has ended (or before its clock has started) a late correct
// hit still refills the bar, tints it and shakes the screen, but moves neither the
// clock nor the music, and cannot end the run a second time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/TimeText.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}
namespace kovira::util {
class Loop;
}

namespace kovira::scene::game {

// --- the numeric core ----------------------------------------------------------------

/// A track's difficulty: what the bar loses every frame, and the extra drain a counted
/// hit resets the growing rate to.
struct Difficulty {
    double drain;  ///< level per frame (negative)
    double base;   ///< the rate a counted hit resets to, level per frame
};

namespace hud {
constexpr double kRefillNumerator = 0.5;  ///< refill = 0.5 / (interval ms × 0.01)
constexpr double kFloor = 0.01;           ///< the run is over at or below this level
constexpr double kRateGrowth = 1.03;      ///< the extra drain grows by this factor a frame
constexpr double kColorFadeStep = 0.012;  ///< bar colour components rise this much a frame
constexpr double kMaxShake = 12;          ///< content units
constexpr double kMaxPulse = 3;           ///< largest xScale of the quarter-note pulse
constexpr double kMinVolume = 0.5;
constexpr double kMaxVolume = 1;
constexpr double kFrameMs = 1000.0 / 60;  ///< the shortest interval a refill is measured over
constexpr double kGrowMs = 200;           ///< the bars grow to full height at a run's start
constexpr double kFadeMs = 300;           ///< the HUD fades in and out over this
constexpr double kPulseMs = 200;
}  // namespace hud

/// The difficulty of a track by its name ("density" … "luminance"). Throws
/// std::invalid_argument "No difficulty for track <name>" for any other name.
Difficulty difficultyFor(const std::string& track);

/// What a counted correct hit adds, from the time since the previous one (ms):
/// 50 / interval (500 ms gives 0.1, 250 ms gives 0.2). Two hits in one frame (or a
/// clock that went backwards) count as one frame apart, so a refill is never infinite.
double refillAmount(double intervalMs);

/// The energy of a run.
struct Energy {
    double level = 1;  ///< also the bars' yScale; no upper bound
    double drain = 0;  ///< per frame, negative
    double rate = 0;   ///< the extra drain per frame, growing every frame
    double base = 0;   ///< what a counted hit resets the rate to

    /// A full bar for a track: level 1, rate = base.
    void start(const Difficulty& d);
    /// One frame: rate × 1.03, then level + drain − rate.
    void frame();
    /// A counted hit with refill `x`: rate = base, then level + x − base.
    void hit(double x);
    /// Whether the bar is at the floor.
    bool empty() const { return level <= hud::kFloor; }
};

/// Frames a full bar lasts on a track without any hit (230 on density, 204 on
/// luminance): the frame in which it reaches the floor.
int framesToEmpty(const Difficulty& d);

/// A time in hundredths of a second as the game writes it: whole seconds without
/// leading zeros, a colon, exactly two digits of hundredths, after rounding down
/// (1234 → "12:34", 5 → "0:05"). Negative and non-finite times are written as 0.
using kovira::timeText;

/// The music volume for a bar's yScale: 0.5 up to 0.5, the scale itself up to 1, then 1.
double musicVolume(double yScale);
/// The quarter-note pulse's xScale: 1.1 + yScale³, at most 3.
double pulseWidth(double yScale);
/// The shake's largest offset (content units): 3 × yScale, at most 12.
double shakeAmplitude(double yScale);

/// The track a run unlocks: the one after `track` in `songs`, when the run is the first
/// to reach `unlockTime` (best below it, elapsed at or above it: the level ring opens a
/// track for a best of exactly the unlock time); absent otherwise (also for the last
/// track and for a track not in the list).
std::optional<std::string> unlockedBy(const std::string& track, double elapsed, double best,
                                      const std::vector<std::string>& songs, double unlockTime);

/// Tracks open from the first launch, whatever the bests: the first two of the song
/// list. The level ring keeps every later one closed until the track before it has
/// reached the unlock time.
constexpr int kAlwaysOpenTracks = 2;
/// Whether `track` is one that only an unlock opens: the third of `songs` or later. A
/// track not in the list counts as one.
bool opensByUnlock(const std::string& track, const std::vector<std::string>& songs);

// --- the controller ------------------------------------------------------------------

/// Where the HUD's sound goes: the "excellent" sample and the music volume.
struct HudAudio {
    /// Plays a voice line over the music ("sfx/excellent_en.mp3"; the music makes room).
    std::function<void(const std::string& path)> playSFX;
    /// Sets the volume of the current background music channel.
    std::function<void(double volume)> setMusicVolume;
};

/// The game's audio module: `Audio.playSFX`, and the volume of
/// `Audio.currentBackgroundChannel`.
HudAudio runtimeAudio(core::Runtime& rt);

class cHud : public Object {
  public:
    /// Takes the HUD view (a group whose `collection` holds `time`, `bestTime`,
    /// `leftBar` and `rightBar`) and subscribes to GAME, STAGE and BEAT. Throws
    /// std::invalid_argument when the view lacks one of the elements.
    static std::shared_ptr<cHud> create(core::Runtime& rt, const platform::GroupRef& view, HudAudio audio);
    static std::shared_ptr<cHud> create(core::Runtime& rt, const platform::GroupRef& view);
    ~cHud() override;
    std::string typeName() const override { return "cHud"; }

    /// Reacts to one event record (the subscriptions call this): STAGE.ready,
    /// STAGE.orientation, STAGE.change, GAME.init, GAME.replay, GAME.over,
    /// GAME.resume, BEAT.count and LIGHT.correct; other records are ignored.
    void handle(const TableRef& event);

    /// Lays the elements out for the default orientation (landscape) or the other.
    void place(bool isDefaultOrientation);

    // What the HUD holds now (for the game-over screen's tests and diagnostics).
    const Energy& energy() const { return energy_; }
    /// Hundredths of a second since the run's clock started, as measured.
    double elapsed() const { return elapsed_; }
    /// Whether the run's clock runs (from the end of the bars' growth to GAME.over).
    bool running() const { return running_; }
    bool bestBeaten() const { return bestBeaten_; }
    bool firstHitPending() const { return firstHitPending_; }
    /// Platform time (ms) of the last counted hit, or of the run's start event.
    double lastHitTime() const { return lastHitTime_; }
    /// Platform time (ms) at which the run's clock started.
    double runStart() const { return runStart_; }
    /// What the shake moves: the scene's group that holds the HUD (the HUD itself when
    /// it stands on the display's stage or nowhere).
    platform::DisplayObjectRef shakeTarget() const;

  private:
    cHud(core::Runtime& rt, const platform::GroupRef& view, HudAudio audio);
    void subscribe();
    void unsubscribeAll();
    std::shared_ptr<events::Dispatcher> dispatcher() const;
    std::shared_ptr<util::Loop> loop() const;

    void startRun(const TableRef& event);
    void beginClock();
    void endRun();
    void correctHit(const TableRef& event);
    void pulse();
    void shake();
    /// The six steps; a hit update passes its refill.
    void update(std::optional<double> refill);
    void clockStep();
    void tintBars();
    std::string track() const;
    TableRef trackColor() const;

    core::Runtime& rt_;
    platform::GroupRef view_;
    platform::DisplayObjectRef time_, bestTime_, leftBar_, rightBar_;
    HudAudio audio_;
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<util::Loop> loop_;

    std::vector<platform::Scoped> subscriptions_;
    bool lightSubscribed_ = false;
    platform::Scoped frameUpdate_;  // the clock's update in the loop "game" while it runs
    Value viewFade_;                // the running fade of the view
    Value grow_;                    // the bars' growth at a run's start (the first bar's tween)

    Energy energy_;
    std::string track_;  // the track of the current run
    double bar_[3] = {1, 1, 1};
    double barsTinted_[3] = {-1, -1, -1};  // the colour the bars last took (none yet)
    double lastHitTime_ = 0;
    double runStart_ = 0;
    double elapsed_ = 0;
    double best_ = 0;
    bool bestBeaten_ = false;
    bool firstHitPending_ = false;  // set by the scene's STAGE.ready
    bool running_ = false;
};

/// The module value of "com.kovira.scene.game.cHud": a constructor called with the
/// HUD view, giving the controller.
Value makeHudController(core::Runtime& rt);

}  // namespace kovira::scene::game
