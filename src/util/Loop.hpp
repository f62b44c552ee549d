#pragma once
// Per-frame work, grouped into named loops so that a whole family of it (the run's
// "game" loop, the beat clock's "beatManagerLoop" …) can be paused, resumed, slowed
// down or killed by its name.
//
// Every platform frame runs, in this order:
//  1. the unnamed listeners, from the last added to the first;
//  2. every named loop that is not paused, in the order the loops were created: the
//     phase `ts` becomes the fractional part of `ts` + `timescale`, then each listener,
//     from the last added to the first, runs once when the phase is exactly 0 and once
//     more when the timescale is exactly 2 (timescale 1: every frame; 2: twice a
//     frame; 0.5: every second frame; 2^-k: every 2^k frames);
//  3. the loops killed during the frame are dropped, the most recently killed first,
//     each followed by LOOP.kill with `target` = its name. A loop killed later in the
//     frame (by a tween completion, a collision) is dropped at the frame's Draw stage,
//     so that no loop outlives the frame in which it was killed.
//
// Listeners are function values, called without arguments (they never see the frame
// event), or listener objects (tables or objects) whose operation `loop` is called with
// the object and the frame event; an object without `loop` stays and is never called.
// A function that fails is removed and reported ("Failure in looping method"); the
// others still run. A failure inside an object's `loop` is not caught here.
// Listeners may add and remove listeners while they run: a listener removed before its
// turn in this pass is not called, one added during the pass first runs next frame, and
// no listener entry runs twice in a pass because others moved. A loop created during
// step 2 first runs next frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::util {

class Loop : public Object {
  public:
    /// What a named loop is now (for diagnostics and tests).
    struct State {
        bool paused = false;
        double ts = 1;         ///< phase: 1 when created, then a fraction in [0, 1)
        double timescale = 1;  ///< phase advance per frame
        std::size_t listeners = 0;
    };

    /// Starts listening to the platform's per-frame event; one Loop per Runtime.
    explicit Loop(core::Runtime& rt);
    ~Loop() override;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    std::string typeName() const override { return "Loop"; }

    /// Appends a listener (a function, or a table/object with `loop`) to the unnamed
    /// list, or to the named loop, which is created (running, `ts` 1, `timescale` 1)
    /// if it does not exist. A listener already present is added again. Throws
    /// std::invalid_argument for nil.
    void add(const Value& listener, const std::optional<std::string>& name = std::nullopt);
    /// Adds a C++ callable as a function listener (called without arguments); keep
    /// the returned value to remove it.
    Value add(std::function<void()> fn, const std::optional<std::string>& name = std::nullopt);
    /// add() of a C++ callable held by a handle that removes it (from the loop of that
    /// name, or from the unnamed list); a handle that outlives the Loop ends nothing.
    [[nodiscard]] platform::Scoped hold(std::function<void()> fn,
                                        const std::optional<std::string>& name = std::nullopt);

    /// Removes the first occurrence of a listener from the named loop if that loop
    /// exists, otherwise (no name, or a name without a loop) from the unnamed list.
    /// Later listeners move up one place. Absent listeners are ignored.
    void remove(const Value& listener, const std::optional<std::string>& name = std::nullopt);

    /// Stops running a loop (its phase is kept); creates it empty and paused if needed.
    void pause(const std::string& name);
    /// Runs a loop again; creates it empty and running if needed.
    void resume(const std::string& name);
    /// Sets the phase advance per frame without touching the phase; creates the loop
    /// empty and running, with `ts` 1 and this timescale, if needed.
    void timescale(const std::string& name, double scale);
    /// Queues an existing loop for removal at the end of the current frame; it keeps
    /// running until then, and listeners added to it meanwhile go with it. A loop that
    /// does not exist, or is queued already, is left alone.
    void kill(const std::string& name);

    /// Whether a named loop exists now.
    bool exists(const std::string& name) const { return find(name) != nullptr; }
    /// A named loop's state, absent when it does not exist.
    std::optional<State> state(const std::string& name) const;
    /// Number of listeners in the unnamed list.
    std::size_t unnamedCount() const { return unnamed_.size(); }

    /// Runs one frame's pass (the per-frame listener calls it with the frame's time
    /// in ms); public so that a harness can drive it directly.
    void runFrame(double now);

  private:
    // Entries keep the order of addition and their ids only grow along a list, so a
    // pass finds its next entry by id however the list changed under it.
    struct Entry {
        Value listener;
        std::uint64_t id;
    };
    using List = std::vector<Entry>;
    struct Named {
        std::string name;
        List listeners;
        bool paused = false;
        double ts = 1;
        double timescale = 1;
    };
    using NamedRef = std::shared_ptr<Named>;

    const NamedRef* find(const std::string& name) const;
    Named& obtain(const std::string& name);
    void append(List& list, const Value& listener);
    void runList(List& list, const Named* loop);
    bool call(List& list, const Entry& entry, const Named* loop);
    void report(const Value& listener, const Named* loop, const std::string& message);
    void dropKilled();

    core::Runtime& rt_;
    platform::Scoped enterFrame_;
    platform::Scoped endOfFrame_;
    std::uint64_t nextId_ = 1;
    List unnamed_;
    std::vector<NamedRef> loops_;  // in order of creation
    std::vector<std::string> killQueue_;
    TableRef frameEvent_;  // the per-frame event, refilled each frame
};

}  // namespace kovira::util
