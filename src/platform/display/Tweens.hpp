#pragma once
// Tweens: numeric properties of an object moved towards target values (or from given
// values back to the current ones) over a time, with an easing, possibly after a
// delay, then a completion call. Properties are read and written by name through
// Object::get / Object::set, so any object with numeric fields can be tweened; display
// objects have "x", "y", "alpha", "xScale", "yScale", "rotation", "width" …
//
// Frame order: tweens run at the Tweens stage of every frame, after the timers and the
// per-frame listeners and before physics and drawing, on the platform clock (so a
// headless run is exact to the frame). A tween made during a frame takes its start time
// from that frame's clock; its start values are read when its delay has passed, on the
// first step at or after that time (onStart is called then); it completes on the first
// step at or after start + time, with every property set exactly to its end value, and
// is gone before its onComplete runs. Tweens made inside a completion first step on
// the next frame. A tween whose display object was removed stops quietly (no
// completion).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::platform {

/// Maps progress 0 … 1 to eased progress (0 at 0, 1 at 1; may overshoot between).
using Easing = std::function<double(double)>;

/// Robert Penner's easings by name: "linear", "inQuad", "outQuad", "inOutQuad",
/// "inCubic", "outCubic", "inOutCubic", "inSine", "outSine", "inOutSine", "inExpo",
/// "outExpo", "inBack", "outBack", "inOutBack", "outBounce", "inBounce", "outElastic".
/// Unknown names give linear. The game's "easing.outQuad" style names work too.
Easing easingByName(const std::string& name);

/// Names a tween; never reused.
struct TweenHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const TweenHandle&) const = default;
};

/// What a tween does.
struct TweenParams {
    /// Property names and their end values (`to`) or start values (`from`).
    std::vector<std::pair<std::string, double>> values;
    double time = 500;   ///< ms; the default duration
    double delay = 0;    ///< ms before the tween starts
    Easing transition;   ///< empty: linear
    bool delta = false;  ///< values are offsets from the current ones
    std::function<void(const ObjectRef&)> onStart;
    std::function<void(const ObjectRef&)> onComplete;

    /// From an option record: `time`, `delay`, `transition` (an easing name, or a
    /// function called as Penner's (t, duration, start, change)), `delta`, `onStart`,
    /// `onComplete` (a function, or a record whose "onComplete" function is called),
    /// each called with the target; every other numeric field is a property.
    static TweenParams fromTable(const TableRef& t);
};

class Tweens {
  public:
    /// The tweens of `platform` (made, with their frame hook, on first use).
    static Tweens& of(Platform& platform) { return platform.attachment<Tweens>(); }

    explicit Tweens(Platform& platform);
    ~Tweens();
    Tweens(const Tweens&) = delete;
    Tweens& operator=(const Tweens&) = delete;

    /// Tweens `target` from its current values to those of `p`. A null target gives an
    /// empty handle and does nothing.
    TweenHandle to(const ObjectRef& target, TweenParams p);
    /// Sets `target` to the values of `p` now and tweens back to the values it had.
    TweenHandle from(const ObjectRef& target, TweenParams p);
    /// Stops a tween without completing it; false when it was not running.
    bool cancel(TweenHandle h);
    /// Stops every tween of `target`; returns how many.
    std::size_t cancelAll(const Object& target);
    /// Stops every tween.
    std::size_t cancelAll();
    bool running(TweenHandle h) const;
    std::size_t count() const { return tweens_.size(); }
    /// Advances every tween to the platform's time (the Tweens stage calls this).
    void step();

  private:
    struct Tween {
        std::uint64_t id;
        ObjectRef target;
        TweenParams params;
        double startMs;
        bool started = false;
        std::vector<double> from, to;
    };
    TweenHandle add(const ObjectRef& target, TweenParams p, bool reverse);

    Platform& platform_;
    Scoped hook_;
    std::vector<Tween> tweens_;
    std::uint64_t nextId_ = 1;
};

}  // namespace kovira::platform
