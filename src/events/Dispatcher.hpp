#pragma once
// The event dispatcher. Delivery rules, which gameplay relies on:
//  - delivery is synchronous, in subscription order, on a copy of the listener list:
//    a listener added during a send is not called by it, one removed during a send
//    still is if it was in the copy;
//  - every listener call is protected: a failure prints "Loop Error in namespace: "
//    and the event name, then the message, and delivery goes on;
//  - sends nest (a listener may send, subscribe and unsubscribe); records are shared,
//    so a nested send of the same phase overwrites fields the outer listeners have
//    not read yet.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::events {

/// Touch blocking needs display objects, which live above the dispatcher; the display
/// framework supplies this when it loads.
class TouchBlocker {
  public:
    virtual ~TouchBlocker() = default;
    virtual void killTouches() = 0;
    virtual void allowTouchFrom(const Args& objects) = 0;
    virtual void allowTouches() = 0;
    /// The blocker's touch handler: false lets the touch through to what lies below.
    virtual bool killTouch(const TableRef& touch) = 0;
};

class Dispatcher : public Object {
  public:
    explicit Dispatcher(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "Dispatcher"; }

    /// Delivers an event record to the listeners of its `name` (see the file comment).
    /// A name nobody ever subscribed to is silent and the record is left untouched.
    void send(const TableRef& event);

    /// Appends a listener (a function, or a table/object whose operation named like
    /// the event's `name` is called with itself and the record) to the list of a
    /// target: a group record (its `name`) or an event name. The same listener twice
    /// stays once.
    void subscribe(const Value& target, const Value& listener);
    /// Removes a listener if present; later listeners move up one place.
    void unsubscribe(const Value& target, const Value& listener);
    /// Subscribes a C++ callable; keep the returned listener to unsubscribe it.
    Value listen(const Value& target, std::function<void(const TableRef& event)> fn);
    /// subscribe() and listen() held by a handle that unsubscribes. The handle holds
    /// the listener weakly (the list holds it while it is subscribed), so an object
    /// may keep the handle of its own subscription. A listener that was subscribed to
    /// the target already is still unsubscribed when the handle ends.
    [[nodiscard]] platform::Scoped connect(const Value& target, const Value& listener);
    [[nodiscard]] platform::Scoped connect(const Value& target,
                                           std::function<void(const TableRef& event)> fn);

    /// Blocks every touch: a transparent rectangle over the whole screen swallows them,
    /// except where an object of the allowed list lies under the touch.
    void killTouches() {
        if (blocker_) blocker_->killTouches();
    }
    /// Adds objects to the allowed list while touches are blocked.
    void allowTouchFrom(const Args& objects) {
        if (blocker_) blocker_->allowTouchFrom(objects);
    }
    /// Ends touch blocking.
    void allowTouches() {
        if (blocker_) blocker_->allowTouches();
    }
    /// The blocker rectangle's touch handler.
    bool killTouch(const TableRef& touch) { return blocker_ ? blocker_->killTouch(touch) : false; }
    void setTouchBlocker(std::shared_ptr<TouchBlocker> blocker) { blocker_ = std::move(blocker); }

    /// Listeners of an event name now (for tests and diagnostics).
    std::size_t listenerCount(const std::string& name) const;
    /// The `time` of the last GAME.pause, 0 when none is pending.
    double pauseTime() const { return pauseTime_; }

    /// Called with every record sent, after its `time` is set (the runner's trace).
    void setTraceHook(std::function<void(const TableRef&)> hook) { trace_ = std::move(hook); }

    /// The event name a target stands for: a group record's `name`, or the text itself.
    static std::string targetName(const Value& target);

  private:
    void deliver(const Value& listener, const TableRef& event, const std::string& name);
    bool isPhase(const TableRef& event, const char* phase) const;

    core::Runtime& rt_;
    std::map<std::string, std::vector<Value>> listeners_;
    double pauseTime_ = 0;
    std::function<void(const TableRef&)> trace_;
    std::shared_ptr<TouchBlocker> blocker_;
};

}  // namespace kovira::events
