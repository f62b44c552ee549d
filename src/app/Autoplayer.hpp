#pragma once
// A scripted player for tests and demos. Attached to a running game, it watches the
// launch pad of the current scene every frame: once a disc waits on the pad it lets a
// human-like pause go by, puts a finger on the disc's centre, drags it out over a few
// frames and lets go towards a panel that will show the disc's colour when the disc
// gets there — through the platform's touch input, exactly as a person's finger would.
// It reads what a player sees: the disc's colour, the panels' colours and the
// indicators running out towards the panels (each brings its panel a colour when it
// reaches the pad's edge; a disc often carries a colour the panels are yet to show, so
// the finger stays down until one panel is about to show it).
//
// Its choices come from its own seeded generator, so a run with the same seed and the
// same game plays the same flings. On request it makes one deliberately wrong fling
// (at a panel showing neither the disc's colour nor, in its grace window, that colour).
// In its key mode it presses the game's fling keys instead of dragging a finger.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class LightDisc;
}
namespace kovira::scene::game {
class cLightPad;
class LightPadView;
}  // namespace kovira::scene::game

namespace kovira::app {

class Autoplayer {
  public:
    struct Options {
        /// Seeds the player's own generator (the game's generator is left alone).
        std::uint32_t seed = 1;
        /// The pause from the moment a disc can be touched to the finger going down,
        /// drawn evenly from this range, ms.
        double minPauseMs = 250, maxPauseMs = 400;
        /// Frames of "moved" between "began" and "ended".
        int moveFrames = 3;
        /// Length of the drag, content units: beyond 2400 / 9, the strongest fling.
        double dragLength = 300;
        /// Frames from the release to the frame whose physics step judges the hit (a
        /// fling of full force reaches the ring in 3).
        int flightFrames = 3;
        /// The panel must show the colour this many frames before and after the
        /// expected hit.
        int marginFrames = 1;
        /// The first fling whose finger goes down at or after this time (platform ms)
        /// goes deliberately at a wrong panel.
        std::optional<double> wrongFlingAtMs;
        /// In every run, the first fling whose finger goes down at or after this long
        /// since the run started (GAME.init or GAME.replay), ms, goes deliberately at a
        /// wrong panel: a run of a chosen length.
        std::optional<double> missAfterRunMs;
        /// The touch id the player's finger uses.
        std::uint64_t touchId = 77;
        /// How many of the latest flings `flings()` keeps (tests look at them; a long
        /// demo keeps only the counts).
        std::size_t keepFlings = 0;
        /// Plays by pressing the fling keys instead of dragging: once the pause is over,
        /// the key of a panel that will show the disc's colour when the disc gets there
        /// is pressed in the first frame one does (the keypad's and the letters in
        /// turn); the key's flick is released in that same frame.
        bool keys = false;
    };

    /// One fling made: when the finger went up (platform ms), the panel aimed at and
    /// whether it was the deliberate wrong one.
    struct Fling {
        double atMs = 0;
        int panel = 0;
        bool wrong = false;
    };

    /// Starts playing at the next frame (a hook at the Input stage of every frame).
    explicit Autoplayer(core::Runtime& rt);
    Autoplayer(core::Runtime& rt, Options options);
    /// Detaches; a drag under way is cancelled.
    ~Autoplayer();
    Autoplayer(const Autoplayer&) = delete;
    Autoplayer& operator=(const Autoplayer&) = delete;

    /// Stops playing (a drag under way is cancelled); later frames touch nothing.
    void detach();
    bool attached() const { return bool(hook_); }

    /// The latest flings made (at most `keepFlings` of them), oldest first.
    const std::deque<Fling>& flings() const { return flings_; }
    /// How many flings were made, and how many of them deliberately wrong.
    std::size_t flingCount() const { return flingCount_; }
    std::size_t wrongCount() const { return wrongCount_; }

    /// The drag's direction for a panel: the middle of the fling sector whose direction
    /// points at panel 1 … 8, degrees (0 towards +x, 90 down the screen); absent for
    /// another number.
    static std::optional<double> aimAngle(int panel);

  private:
    void frame();
    struct Scene;
    /// The current scene's pad controller and pad view (null outside a game scene).
    Scene scene() const;
    /// Whether panel i (from 1) suits the disc for a hit `arrival` frames from now.
    bool fits(const Scene& scene, const controller::LightDisc& disc, int panel, int arrival,
              bool wrong) const;
    /// The number of a panel to aim at for a hit `arrival` frames from now; 0 when
    /// none fits.
    int choosePanel(const Scene& scene, const controller::LightDisc& disc, int arrival, bool wrong);
    /// Chooses the panel of the drag under way; a wrong fling asked for when no panel is
    /// wrong (the first track's opening lights every panel in the disc's colour) becomes a
    /// right one, and the wrong fling waits for the next disc.
    void aim(const Scene& scene, const controller::LightDisc& disc, int arrival);
    void touch(platform::TouchPhase phase, double x, double y);
    /// A frame of the key mode, the pause for this disc over.
    void pressKey(const Scene& scene, const controller::LightDisc& disc, double now);
    /// Counts a fling made at `now` and marks its miss done.
    void counted(double now);
    void cancelDrag();

    core::Runtime& rt_;
    Options options_;
    std::mt19937 random_;
    platform::Scoped hook_;
    std::deque<Fling> flings_;
    std::size_t flingCount_ = 0, wrongCount_ = 0;
    // The pad of the game scene last seen: a new one is a scene entered afresh.
    std::weak_ptr<scene::game::cLightPad> pad_;
    bool wrongDone_ = false;
    // The start of the current run (platform ms) and whether its miss was made.
    std::optional<double> runStart_;
    bool runMissDone_ = false;
    platform::Scoped gameListener_;

    // The disc being watched, when it became touchable and the pause drawn for it.
    std::weak_ptr<controller::LightDisc> disc_;
    double readyAt_ = 0, pauseMs_ = 0;
    // The drag under way: frames done (0 = none), its start and its panel.
    int dragStep_ = 0;
    double startX_ = 0, startY_ = 0;
    int panel_ = 0;
    bool wrong_ = false;
    bool wrongOnce_ = false, wrongInRun_ = false;  // which of the two asked for it
};

}  // namespace kovira::app
