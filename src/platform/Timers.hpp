#pragma once
// One-shot and repeating timers on the platform clock. Due timers fire once a frame,
// in the order they fell due; a timer never fires twice in one frame.

#include <cstdint>
#include <functional>
#include <map>

namespace kovira::platform {

/// Names a timer; ids are never reused, so a stale handle cancels nothing.
struct TimerHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const TimerHandle&) const = default;
};

class Timers {
  public:
    using Callback = std::function<void(int count)>;  ///< count: 1 on the first call, then 2 …

    /// Calls `fn` after `delayMs` (from `now`); `repeat` 1 calls once, n calls n times,
    /// 0 repeats until cancelled. Each repetition is due `delayMs` after the previous
    /// one was due, so repeating timers keep their grid.
    TimerHandle add(double now, double delayMs, Callback fn, int repeat = 1);
    /// Stops a pending timer; false when it was not pending.
    bool cancel(TimerHandle h);
    bool pending(TimerHandle h) const { return timers_.count(h.id) != 0; }
    std::size_t size() const { return timers_.size(); }

    /// Pauses a timer (its remaining time is kept); resume() goes on from there.
    bool pause(TimerHandle h, double now);
    bool resume(TimerHandle h, double now);

    /// Fires the timers due at `now`. `guard` wraps each call (the platform uses it to
    /// report failures and go on).
    void fire(double now, const std::function<void(const std::function<void()>&)>& guard);

  private:
    struct Entry {
        double due;
        double delay;
        int repeat;  // 0: forever
        int count = 0;
        double pausedRemaining = -1;
        Callback fn;
    };
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> timers_;
};

}  // namespace kovira::platform
