#pragma once
// Delayed calls on the platform clock, as the game needs them: one operation to
// call a listener after a delay (repeating, or a number of times) and one to cancel.

#include <functional>

#include "platform/Timers.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::util {

class Timer : public Object {
  public:
    explicit Timer(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "timer"; }

    /// Calls `fn` after `delayMs`; `count` 0 repeats every delay until cancelled, n
    /// calls n times; absent (1) calls once. `fn` gets the call's number from 1.
    platform::TimerHandle performWithDelay(double delayMs, std::function<void(int count)> fn, int count = 1);
    /// Stops a pending timer; false when it was not pending (already done or cancelled).
    bool cancel(platform::TimerHandle handle);
    bool pause(platform::TimerHandle handle);
    bool resume(platform::TimerHandle handle);

  private:
    core::Runtime& rt_;
};

}  // namespace kovira::util
