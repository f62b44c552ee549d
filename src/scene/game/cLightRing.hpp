#pragma once
// The light ring's controller: it steps the track's chart on the beat (ChartPlayer),
// flashes the glitch rings behind the ring on every correct hit, zooms the ring out at
// the end of a run and back on a replay, colours and fades the ring in when the scene
// is ready, and lets go of everything when the scene is left.
//
// It works through the ring view's fields, so any view that has them will do:
//  - `panels`: the list of the ring's panels, each with the operations `setPanelColor`
//    (colour record) and `reset` (visible, default true);
//  - `glitchRing1`, `glitchRing2`: the two glitch ring groups (absent: no flash);
//  - `gameScale`: the ring's scale as built, which a replay returns to.
// The controller holds the view weakly: the view keeps its controllers (in
// `_controllerReference`), not the other way round.
//
// Subscriptions: BEAT and GAME for the scene's life, STAGE by its event name
// ("stageEvent", the stage plug-in's group), LIGHT except between GAME.over and
// GAME.replay (light events during the game-over screen are ignored). All are dropped
// at STAGE.change, and by the destructor of a controller dropped without one (which
// may run after the runtime is gone: it then has nothing left to drop).

#include <memory>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "scene/game/ChartPlayer.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}
namespace kovira::platform {
class Platform;
}

namespace kovira::scene::game {

class cLightRing : public Object {
  public:
    /// Glitch ring displacement per unit of the disc's velocity at impact (content
    /// units per content unit per second).
    static constexpr double kGlitchSpread = 0.015;
    /// Glitch ring 1 moves out over this, ms; ring 2 over kGlitchOutMs2.
    static constexpr double kGlitchOutMs1 = 100, kGlitchOutMs2 = 50;
    /// Both rings start back this long after the hit, ms, and take kGlitchBackMs.
    static constexpr double kGlitchBackDelayMs = 100, kGlitchBackMs = 200;
    /// The game-over zoom: starts after kZoomDelayMs and lasts kZoomMs (out-quadratic).
    static constexpr double kZoomDelayMs = 100, kZoomMs = 1000;
    /// A replay scales the ring back over this (linear) and resets the panels after
    /// kReplayResetMs.
    static constexpr double kReplayScaleMs = 200, kReplayResetMs = 200;
    /// The ring fades in over this when the scene is ready (in-out quadratic).
    static constexpr double kFadeInMs = 1000;

    /// The game-over zoom factor f: 1.2 in the default orientation (1.3 on a small
    /// screen), 1.3 in the other (1.4 on a small screen).
    static double gameOverFactor(bool isDefaultOrientation, bool smallScreen);

    /// Takes the ring view (see the file comment) and subscribes to LIGHT, BEAT, GAME
    /// and STAGE. Throws std::invalid_argument without a view. The event groups must
    /// exist (start-up has run).
    static std::shared_ptr<cLightRing> create(core::Runtime& rt, const ObjectRef& view);
    ~cLightRing() override;
    cLightRing(const cLightRing&) = delete;
    cLightRing& operator=(const cLightRing&) = delete;
    std::string typeName() const override { return "cLightRing"; }

    /// Reacts to one event record (the subscriptions call this): BEAT.data, BEAT.count,
    /// BEAT.advance (the chart), LIGHT.correct (glitch flash, end of the tutorial),
    /// LIGHT.wrong (GAME.over), GAME.over (zoom), GAME.replay (back to `gameScale`,
    /// panels reset 200 ms later), STAGE.ready, STAGE.orientation and STAGE.change.
    /// Other records are ignored. Errors propagate to the dispatcher, which prints
    /// them; the other steps of the same reaction are still made.
    void handle(const TableRef& event);

    /// The chart stepping (for tests and diagnostics).
    const ChartPlayer& chart() const { return player_; }
    /// The game-over zoom factor now.
    double gameOverScale() const { return f_; }
    /// Whether the controller hears LIGHT events now.
    bool hearsLight() const { return bool(light_); }
    /// Whether it is subscribed to anything (false after STAGE.change).
    bool subscribed() const { return !subscriptions_.empty() || hearsLight(); }

  private:
    cLightRing(core::Runtime& rt, const ObjectRef& view);
    struct Flash {
        double home = 0;
        Value out, back;  // the two tweens of the running flash
    };

    void subscribe();
    void subscribeLight();
    void unsubscribeLight();
    void unsubscribeAll();

    void glitch(const TableRef& hit);
    void flash(const char* ring, const char* axis, double offset, double outMs, Flash& state);
    void gameOver();
    void replay();
    void ready(const TableRef& event);
    void leave();
    void resetPanels(const Args& args);
    double gameScale() const;

    std::shared_ptr<events::Dispatcher> dispatcher() const;

    core::Runtime& rt_;
    // The display tree that keeps the ring may outlive the runtime (it is the
    // platform's), so the destructor reaches only these two: the platform outlives
    // the runtime, and the dispatcher is held weakly.
    platform::Platform& platform_;
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<Object> view_;
    ChartPlayer player_;
    TableRef lightCorrect_, gameOver_, gameReplay_;
    Value lightGroup_;
    Value listener_;                               // the one listener of every subscription
    platform::Scoped light_;                       // listener_ while subscribed to LIGHT
    std::vector<platform::Scoped> subscriptions_;  // the other targets
    double f_ = 1.2;
    double builtScale_ = 1;
    // The ring's running scale tween (zoom or replay) and its fade-in, kept apart: a
    // run that ends during the fade-in zooms out without leaving the ring half
    // transparent for the rest of the visit.
    Value scaling_, fade_;
    Flash flash1_, flash2_;
    platform::Scoped resetTimer_;
};

/// The module value of "com.kovira.scene.game.cLightRing": a constructor called with
/// the ring view, giving the controller.
Value makeLightRingController(core::Runtime& rt);

}  // namespace kovira::scene::game
