/*
 * Drives per-frame listeners from two platform callbacks: one runs the frame's pass, the other
 * clears killed loops at the Draw stage. A pass walks each list by entry id instead of by
 * position, so listeners may change the lists while they run. Ids come from one counter shared by
 * every list. Killing only queues a name; the loop itself is erased later, outside the walk over
 * the loops.
 */
#include "util/Loop.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "core/Comm.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"

namespace kovira::util {

namespace {
// The fractional part as the game's arithmetic takes it (floored, so never negative).
double fractional(double x) { return x - std::floor(x); }

template <class List>
void eraseFirst(List& list, const Value& listener) {
    // Erasing keeps the remaining entries in order, so ids still ascend as lastBelow requires. If
    // a listener was added twice, the older entry goes.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.listener == listener; });
    if (it != list.end()) list.erase(it);
}

// The entry of the list with the greatest id below `bound`, or end.
template <class List>
auto lastBelow(List& list, std::uint64_t bound) {
    // A binary search, valid only while ids ascend. With ids 3, 5, 9, bound 9 finds 5 and bound 3
    // finds nothing.
    auto it = std::lower_bound(list.begin(), list.end(), bound,
                               [](const auto& e, std::uint64_t b) { return e.id < b; });
    return it == list.begin() ? list.end() : std::prev(it);
}
}  // namespace

Loop::Loop(core::Runtime& rt) : rt_(rt), frameEvent_(Table::record({{"name", "enterFrame"}})) {
    // Registered in the body, when every member is already built, because the callbacks use
    // `this`.
    enterFrame_ = rt_.platform().onEnterFrame([this](double now) { runFrame(now); });
    endOfFrame_ = rt_.platform().onFrameStage(platform::FrameStage::Draw, [this] { dropKilled(); });
}

Loop::~Loop() = default;

// The pointer leads into loops_ and is good only until that vector changes.
const Loop::NamedRef* Loop::find(const std::string& name) const {
    auto it = std::find_if(loops_.begin(), loops_.end(), [&](const NamedRef& l) { return l->name == name; });
    return it == loops_.end() ? nullptr : &*it;
}

Loop::Named& Loop::obtain(const std::string& name) {
    if (auto* found = find(name)) return **found;
    loops_.push_back(std::make_shared<Named>());
    loops_.back()->name = name;
    return *loops_.back();
}

void Loop::add(const Value& listener, const std::optional<std::string>& name) {
    // Checked before obtain(), so a refused nil does not leave an empty loop behind.
    if (listener.isNil()) throw std::invalid_argument("Loop.add needs a function or a listener object");
    append(name ? obtain(*name).listeners : unnamed_, listener);
}

void Loop::append(List& list, const Value& listener) { list.push_back(Entry{listener, nextId_++}); }

Value Loop::add(std::function<void()> fn, const std::optional<std::string>& name) {
    Value listener = Value::function([fn = std::move(fn)](const Args&) {
        fn();
        return Value();
    });
    add(listener, name);
    return listener;
}

platform::Scoped Loop::hold(std::function<void()> fn, const std::optional<std::string>& name) {
    Value listener = add(std::move(fn), name);
    // The handle holds both the Loop and the function weakly, so it keeps neither alive. The loop
    // is looked up by name at release; if it was killed meanwhile, remove() searches the unnamed
    // list, finds no match and changes nothing.
    std::weak_ptr<Function> function = listener.asFunction();
    return platform::Scoped(0, [self = weak_from_this(), function, name] {
        auto alive = self.lock();
        auto f = function.lock();
        if (alive && f) static_cast<Loop&>(*alive).remove(Value(f), name);
    });
}

void Loop::remove(const Value& listener, const std::optional<std::string>& name) {
    if (name) {
        if (auto* found = find(*name)) {
            eraseFirst((*found)->listeners, listener);
            // Returns even when the listener was not in that loop; the unnamed list is not
            // searched as well.
            return;
        }
    }
    eraseFirst(unnamed_, listener);
}

void Loop::pause(const std::string& name) { obtain(name).paused = true; }

void Loop::resume(const std::string& name) { obtain(name).paused = false; }

void Loop::timescale(const std::string& name, double scale) { obtain(name).timescale = scale; }

void Loop::kill(const std::string& name) {
    if (!find(name)) return;
    // Queued once: a second LOOP.kill for the same frame would drop a listener that a
    // module re-added on the first one.
    if (std::find(killQueue_.begin(), killQueue_.end(), name) == killQueue_.end()) killQueue_.push_back(name);
}

std::optional<Loop::State> Loop::state(const std::string& name) const {
    auto* found = find(name);
    if (!found) return std::nullopt;
    const Named& l = **found;
    return State{l.paused, l.ts, l.timescale, l.listeners.size()};
}

void Loop::runFrame(double now) {
    // One table serves every frame, so a listener that keeps the event sees its fields change on
    // the next frame.
    frameEvent_->set("time", now);
    frameEvent_->set("frame", static_cast<double>(rt_.platform().frame()));

    runList(unnamed_, nullptr);

    // Loops created by listeners during this pass join from the next frame.
    const std::size_t count = loops_.size();
    for (std::size_t i = 0; i < count && i < loops_.size(); ++i) {
        NamedRef loop = loops_[i];  // keeps the loop alive while its listeners run
        if (loop->paused) continue;
        // With timescale 0.25 a new loop goes from 1 to 0.25, 0.5, 0.75 and 0, so its listeners
        // run on the fourth frame. Powers of two add up exactly in binary, which the comparison
        // with 0 in runList relies on.
        loop->ts = fractional(loop->ts + loop->timescale);
        runList(loop->listeners, loop.get());
    }

    dropKilled();
}

void Loop::runList(List& list, const Named* loop) {
    // From the last entry to the first among those present when the pass started
    // (their ids are below the bound); each step looks the next one up afresh.
    std::uint64_t bound = nextId_;
    for (;;) {
        auto it = lastBelow(list, bound);
        if (it == list.end()) return;
        // A copy, because the listener may add or remove entries and so move or destroy the one in
        // the list.
        const Entry entry = *it;
        bound = entry.id;
        bool alive = true;
        if (!loop || loop->ts == 0) alive = call(list, entry, loop);
        if (alive && loop && loop->timescale == 2) {
            // The first call may have removed this entry, so it is looked up again by its own id
            // before the second call.
            auto again = lastBelow(list, entry.id + 1);
            if (again != list.end() && again->id == entry.id) call(list, entry, loop);
        }
    }
}

// Returns false only when a function listener threw and its entry was dropped, which stops runList
// from calling it a second time.
bool Loop::call(List& list, const Entry& entry, const Named* loop) {
    const Value& listener = entry.listener;
    if (!listener.isFunction()) {
        Value method = listener.get("loop");
        if (method.isFunction()) method.call({listener, Value(frameEvent_)});
        return true;
    }
    std::string message;
    try {
        listener.call();
        return true;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown failure";
    }
    // Found by id, since the listener may have removed itself before throwing, and another entry
    // with the same listener must stay.
    auto it = lastBelow(list, entry.id + 1);
    if (it != list.end() && it->id == entry.id) list.erase(it);
    report(listener, loop, message);
    return false;
}

void Loop::report(const Value& listener, const Named* loop, const std::string& message) {
    auto comm = rt_.module<core::Comm>("Comm");
    // Without the Comm module the failure goes unreported, but the listener has already been
    // removed.
    if (!comm) return;
    comm->Banner("Failure in looping method");
    comm->Alert("Message: " + message);
    comm->Alert("Listener: " + listener.toString());
    comm->Alert(loop ? "In loop: " + loop->name : std::string("In the unnamed loop list"));
    comm->Banner();
}

void Loop::dropKilled() {
    if (killQueue_.empty()) return;
    // Kills made by LOOP.kill listeners wait for the next emptying of the queue.
    std::vector<std::string> queue;
    // Swapping also keeps `name` valid below: a listener that calls kill() grows killQueue_, not
    // the vector being walked.
    queue.swap(killQueue_);
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        const std::string& name = *it;
        auto pos =
            std::find_if(loops_.begin(), loops_.end(), [&](const NamedRef& l) { return l->name == name; });
        // Erased before the event is sent, so a listener that adds to the same name gets a fresh
        // loop that survives.
        if (pos != loops_.end()) loops_.erase(pos);
        TableRef event = rt_.constant("LOOP").get("kill").table();
        auto dispatcher = event ? rt_.module<events::Dispatcher>("Dispatcher") : nullptr;
        if (!dispatcher) continue;  // the registry is not loaded: nobody can listen
        // The event is the shared LOOP.kill table, so its target is overwritten for each loop in
        // turn.
        event->set("target", name);
        dispatcher->send(event);
    }
}

}  // namespace kovira::util
