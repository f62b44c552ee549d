#pragma once
// The framework's tweens. On top of the platform's: a tween of a list of objects calls
// its completion once; an absent target is ignored (cancelling nothing never stops
// every tween); a tween can remove its object when it ends; tweens chain on one object
// as a timeline.

#include <functional>
#include <memory>
#include <string>

#include "platform/display/Tweens.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::platform {
class DisplayObject;
}

namespace kovira::display {

/// A running tween, as the framework hands it out (and keeps in `fader`, `transition`).
class TweenRef : public Object {
  public:
    explicit TweenRef(platform::TweenHandle h) : handle(h) {}
    std::string typeName() const override { return "tween"; }
    platform::TweenHandle handle;
};

class Transition : public Object {
  public:
    explicit Transition(core::Runtime& rt);
    std::string typeName() const override { return "transition"; }

    /// From the current values to those of `params`. An object gives its tween's
    /// handle; a list tweens each entry with the same record, and only the first keeps
    /// `onComplete` (cleared from the record before the second starts); absent: nil.
    /// `targetSelf` makes the (first) object its own completion listener.
    Value to(const Value& target, const TableRef& params);
    /// From the values of `params` to the current ones; with a list every object's
    /// tween keeps the completion.
    Value from(const Value& target, const TableRef& params);
    /// Absent: nothing; a list: each entry; a handle: that tween; an object: its tweens.
    void cancel(const Value& target);
    /// A completion that removes its object from the display.
    const Value& removeOnComplete() const { return removeOnComplete_; }
    /// Plays the steps one after another on `target` (see the file comment of the
    /// timeline in the .cpp); each step may have `onStart` and `onComplete`.
    void timeline(const ObjectRef& target, const TableRef& steps);
    /// Fades an overlay out (to alpha 0, the default time) and then removes it, with the
    /// group it sits in when it has one (the overlay's own root). `keep` — its
    /// controller, which the overlay holds — is kept alive through the removal, and
    /// `then` runs after it.
    void fadeOutAndRemove(const std::shared_ptr<platform::DisplayObject>& overlay,
                          std::weak_ptr<const void> keep, std::function<void()> then = {});

    platform::Tweens& tweens();

  private:
    Value start(const Value& target, const TableRef& params, bool reverse);
    void nextStep(const ObjectRef& target, const TableRef& steps);

    core::Runtime& rt_;
    Value removeOnComplete_;
};

}  // namespace kovira::display
