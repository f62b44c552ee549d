#pragma once
// The launch pad's controller. It hands out discs (the first of a visit in the track's
// colour, with an entrance; each later one as soon as the last is launched), tints the
// centre ring with the waiting disc's colour, and turns every fired panel colour array
// into eight indicators that run across the pad's band and set their panel's colour
// when they reach the pad's edge. It follows the run: hidden at game over, back at
// replay, paused with the game, torn down at the scene change.
//
// Indicator timing: an indicator moves 150 / n pad units per frame, n being the frames
// in one note length of the fire's `beatLength` at 60 frames per second, so across a
// band 150 units wide the panel takes its colour one note length after the fire. Its
// steps follow the frame rate, not the clock.
//
// Events: listens to BEAT (until BEAT.data), PATTERN (from then on, while the run is
// on), GAME and STAGE; sends DISC.create.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"
#include "view/Symbols.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class LightDisc;
}

namespace kovira::scene::game {

class LightPadView;

/// Ticks (thirty-second notes) per note length by subdivision name; absent for other
/// names.
std::optional<int> ticksPerNote(const std::string& beatLength);

class cLightPad;
/// The launch pad of the scene showing now: its controller and its view (both null
/// outside a game scene).
struct CurrentPad {
    std::shared_ptr<cLightPad> pad;
    std::shared_ptr<LightPadView> view;
};
CurrentPad currentPad(core::Runtime& rt);

class cLightPad : public Object {
  public:
    /// The loop the indicators run in.
    static constexpr const char* kIndicatorLoop = "indicators";
    /// Pad units an indicator travels per note length.
    static constexpr double kIndicatorTravel = 150;
    /// The first disc's entrance: 300 ms after a 600 ms delay; later discs: 100 ms.
    static constexpr double kFirstEntranceMs = 300, kFirstDelayMs = 600, kEntranceMs = 100;
    /// How long the waiting disc's wrapper takes to grow and shrink under a touch, ms.
    static constexpr double kHoldMs = 100;
    /// Game over hides the pad over 800 ms; replay brings it back over 200 ms.
    static constexpr double kHideMs = 800, kReplayMs = 200;

    /// A controller of the pad view, subscribed to BEAT, GAME and STAGE.
    static std::shared_ptr<cLightPad> create(core::Runtime& rt, const std::shared_ptr<LightPadView>& view);
    cLightPad(core::Runtime& rt, const std::shared_ptr<LightPadView>& view);
    ~cLightPad() override;
    std::string typeName() const override { return "cLightPad"; }

    /// One running indicator.
    struct Indicator {
        platform::DisplayObjectRef image;
        platform::DisplayObjectRef container;
        TableRef color;
        int index = 0;
        bool isTutorial = false;
        double t = 0;  ///< travel time, ms
        double step = 0, alphaStep = 0;
        bool colorSet = false;
        platform::Scoped routine;
        /// The colour-blind aid's symbol, travelling with the image.
        std::unique_ptr<view::SymbolBadge> symbol;
    };

    /// Hands out a disc: with an entrance time it is the visit's first (the track's
    /// colour; the tutorial pulse on the first track), else a disc drawn from the
    /// current pattern's colours.
    void createDisc(std::optional<double> entranceMs = std::nullopt, double delayMs = 0);
    /// Turns a PATTERN.fire record into indicators.
    void showIndicators(const TableRef& fire);

    /// The disc waiting on the pad, and its wrapper (null before the first).
    const std::shared_ptr<controller::LightDisc>& waitingDisc() const { return disc_; }
    const platform::GroupRef& wrapper() const { return wrapper_; }
    /// The indicators still running.
    std::vector<std::shared_ptr<Indicator>> indicators() const;
    bool isOver() const { return over_; }
    double tickLength() const { return tempoMs_; }
    /// The ring's panels, as taken from the scene at STAGE.ready.
    const TableRef& panels() const { return panels_; }

  private:
    void onBeat(const TableRef& e);
    void onPattern(const TableRef& e);
    void onGame(const TableRef& e);
    void onStage(const TableRef& e);
    platform::Scoped listen(const char* name, void (cLightPad::*method)(const TableRef&));
    void subscribePattern();
    void unsubscribePattern();
    void listenTo(const std::shared_ptr<controller::LightDisc>& disc);
    void stopListening(const std::shared_ptr<controller::LightDisc>& disc);
    void stepIndicator(const std::shared_ptr<Indicator>& indicator);
    void clearIndicators();
    bool isFirstTrack() const;
    Value tween(const platform::DisplayObjectRef& target, const TableRef& params);
    void cancel(Value& handle);

    core::Runtime& rt_;
    std::weak_ptr<LightPadView> view_;
    double tempoMs_ = 0;
    TableRef panels_;
    bool over_ = false;
    std::shared_ptr<controller::LightDisc> disc_;
    platform::GroupRef wrapper_;
    double wrapperStartScale_ = 1;
    Value padTween_, wrapperTween_;
    platform::Scoped beatListener_, gameListener_, stageListener_, patternListener_;
    // The pad's listeners on the waiting disc.
    std::weak_ptr<controller::LightDisc> listened_;
    platform::Scoped touchId_, launchId_;
    // The controller owns its running indicators; each one's loop routine holds it
    // weakly (a strong hold would be a cycle: indicator, routine, indicator).
    std::vector<std::shared_ptr<Indicator>> indicators_;
};

/// The module value of "com.kovira.scene.game.cLightPad": a function taking the pad
/// view and giving its controller.
Value makeLightPadController(core::Runtime& rt);

}  // namespace kovira::scene::game
