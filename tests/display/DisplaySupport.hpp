/*
 * Gives display tests a ready runtime and the means to drive it: the constructor loads, publishes
 * and then fetches three modules, while runFor and touch feed time and input to the platform.
 */
#pragma once
// A loaded runtime with the display framework published, for display tests.

#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {

struct DisplayRuntime {
    DisplayRuntime() {
        t.loaded();
        t.rt().registry().extend(std::vector<Value>{"display", "Timer", "Loop"});
        display = t.rt().module<display::Display>("Display");
        methods = t.rt().module<display::DisplayMethods>("DisplayMethods");
        transition = t.rt().module<display::Transition>("Transition");
    }
    /// Runs frames until `ms` of platform time have passed.
    void runFor(double ms) {
        // The small slack keeps rounding from costing an extra frame; time can still overshoot by
        // part of one.
        const double until = t.platform->now() + ms;
        while (t.platform->now() < until - 1e-9) t.platform->run(1);
    }
    void touch(platform::TouchPhase phase, double x, double y, std::uint64_t id = 1) {
        t.platform->deliverTouch({phase, x, y, id});
    }
    TestRuntime t;
    std::shared_ptr<display::Display> display;
    std::shared_ptr<display::DisplayMethods> methods;
    std::shared_ptr<display::Transition> transition;
};

// Adapts a callback without a result: it returns nil, which touch listeners count as handled.
inline Value fn(std::function<void(const Args&)> f) {
    return Value::function([f = std::move(f)](const Args& a) {
        f(a);
        return Value();
    });
}

}  // namespace kovira::test
