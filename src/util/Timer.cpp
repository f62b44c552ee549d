/*
 * Forwards delayed calls to the platform's timers, passing the platform's current time to pause
 * and resume.
 */
#include "util/Timer.hpp"

#include "core/Runtime.hpp"

namespace kovira::util {

platform::TimerHandle Timer::performWithDelay(double delayMs, std::function<void(int)> fn, int count) {
    // A negative count means one call: -1 becomes 1, while 0 passes through and repeats.
    return rt_.platform().setTimer(delayMs, std::move(fn), count < 0 ? 1 : count);
}

bool Timer::cancel(platform::TimerHandle handle) { return rt_.platform().cancelTimer(handle); }

bool Timer::pause(platform::TimerHandle handle) {
    return rt_.platform().timers().pause(handle, rt_.platform().now());
}

bool Timer::resume(platform::TimerHandle handle) {
    return rt_.platform().timers().resume(handle, rt_.platform().now());
}

}  // namespace kovira::util
