/*
 * Callbacks wait in a map keyed by timer id until fire() is called with a time that has reached
 * their due time. The times given to add(), pause(), resume() and fire() must come from the same
 * millisecond clock.
 */
#include "platform/Timers.hpp"

#include <algorithm>
#include <vector>

namespace kovira::platform {

TimerHandle Timers::add(double now, double delayMs, Callback fn, int repeat) {
    TimerHandle h{next_++};
    timers_.emplace(h.id, Entry{now + std::max(0.0, delayMs), std::max(0.0, delayMs), std::max(0, repeat), 0,
                                -1, std::move(fn)});
    return h;
}

bool Timers::cancel(TimerHandle h) { return timers_.erase(h.id) != 0; }

bool Timers::pause(TimerHandle h, double now) {
    auto it = timers_.find(h.id);
    if (it == timers_.end() || it->second.pausedRemaining >= 0) return false;
    // An overdue timer keeps 0, since a negative value marks a timer that is not paused.
    it->second.pausedRemaining = std::max(0.0, it->second.due - now);
    return true;
}

bool Timers::resume(TimerHandle h, double now) {
    auto it = timers_.find(h.id);
    if (it == timers_.end() || it->second.pausedRemaining < 0) return false;
    it->second.due = now + it->second.pausedRemaining;
    it->second.pausedRemaining = -1;
    return true;
}

void Timers::fire(double now, const std::function<void(const std::function<void()>&)>& guard) {
    std::vector<std::pair<double, std::uint64_t>> due;
    for (const auto& [id, e] : timers_)
        if (e.pausedRemaining < 0 && e.due <= now) due.emplace_back(e.due, id);
    // Equal due times fall back to the id, so the timer added first fires first.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;  // cancelled by an earlier callback
        Entry& e = it->second;
        e.count += 1;
        int count = e.count;
        // Copied because the erase below, or a callback cancelling its own timer, destroys the
        // entry.
        Callback fn = e.fn;
        if (e.repeat != 0 && e.count >= e.repeat) {
            timers_.erase(it);
        } else {
            e.due += std::max(e.delay, 1e-6);
            // Missed repetitions are skipped: due 100, delay 50 and now 230 give 150, then 280.
            // The tiny minimum moves a zero delay past now.
            if (e.due <= now) e.due = now + std::max(e.delay, 1e-6);
        }
        guard([&] { fn(count); });
    }
}

}  // namespace kovira::platform
