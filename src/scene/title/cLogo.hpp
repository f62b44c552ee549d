#pragma once
// The logo's controller: fits the logo to the screen, fades it in, brings the logo
// image up to 0.8 and runs the letter highlights, and lets go of the logo sheet when
// the title screen is left.
//
// The highlight sequencer keeps the current letter c (0 at first). A step plays letter
// c's highlight unless it is playing already and schedules the next step with a
// one-shot timer: while c < 6 it moves to c + 1 and waits 200 ms; at 6 it picks a
// random letter (the game's seeded generator) and waits a random 1 … 3000 ms. So the
// letters first light up in reading order 200 ms apart, and from then on a sweep starts
// at a random letter after a random pause and runs on to the last.
//
// Subscribed to STAGE from creation: `ready` fits, fades and starts the sequencer
// (its first step 10 ms later), `orientation` fits, `change` cancels the pending step
// and the image's tween, unsubscribes and cleans the view. The controller holds the
// view weakly (the view keeps its controllers).

#include <memory>
#include <string>

#include "platform/Scoped.hpp"
#include "platform/Timers.hpp"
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

namespace kovira::scene::title {

class LogoView;

class cLogo : public Object {
  public:
    /// The first step after STAGE.ready, ms.
    static constexpr double kFirstStepMs = 10;
    /// Between the letters of a sweep, ms.
    static constexpr double kStepMs = 200;
    /// The longest pause before a new sweep, ms (the shortest is 1).
    static constexpr int kLongestPauseMs = 3000;
    /// The group fades in over this after kFadeDelayMs (out-quadratic).
    static constexpr double kFadeMs = 400, kFadeDelayMs = 200;
    /// The image's alpha rises to kImageAlpha over kImageMs after kImageDelayMs (out-back).
    static constexpr double kImageAlpha = 0.8, kImageMs = 3500, kImageDelayMs = 100;

    /// The logo's scale (both axes) for a group of unscaled width `groupWidth`: in the
    /// default orientation `startScale`, unless that exceeds screenWidth × 0.5 / W, then
    /// screenWidth × 0.7 / W; in the other orientation screenHeight × 0.8 / W.
    static double fittedScale(double startScale, double groupWidth, double screenWidth, double screenHeight,
                              bool isDefaultOrientation);

    /// Takes the logo view and subscribes to STAGE. Throws std::invalid_argument
    /// without a logo view.
    static std::shared_ptr<cLogo> create(core::Runtime& rt, const ObjectRef& view);
    ~cLogo() override;
    cLogo(const cLogo&) = delete;
    cLogo& operator=(const cLogo&) = delete;
    std::string typeName() const override { return "cLogo"; }

    /// Reacts to a STAGE record (the subscription calls this); others are ignored.
    void handle(const TableRef& event);
    /// One step of the sequencer (the timer calls it).
    void step();

    /// The current letter, 0 before the first step.
    int letter() const { return letter_; }
    /// Whether a step is scheduled.
    bool stepPending() const;
    /// Whether it is subscribed to STAGE (false after STAGE.change).
    bool subscribed() const { return bool(listener_); }

  private:
    cLogo(core::Runtime& rt, const std::shared_ptr<LogoView>& view);
    void fit(bool isDefaultOrientation);
    void ready(const TableRef& event);
    void leave();
    void play(int letter);
    void schedule(double ms);
    void unsubscribe();

    core::Runtime& rt_;
    // The display tree may outlive the runtime; the destructor reaches only these.
    platform::Platform& platform_;
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<LogoView> view_;
    platform::Scoped listener_;
    Value imageTween_, fadeTween_;
    platform::Scoped timer_;
    int letter_ = 0;
};

/// The module value of "com.kovira.scene.title.cLogo": a constructor called with the
/// logo view, giving the controller.
Value makeLogoController(core::Runtime& rt);

}  // namespace kovira::scene::title
