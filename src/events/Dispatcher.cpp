/*
 * Delivers event records to listeners grouped by event name. subscribe and unsubscribe edit the
 * list for a name, send stamps the event and passes it to a copy of that list, and deliver
 * contains failures listener by listener. listen and connect build on subscribe: listen hands back
 * the value needed to unsubscribe, connect a Scoped whose cleanup does it.
 */
#include "events/Dispatcher.hpp"

#include <algorithm>
#include <exception>

#include "core/Runtime.hpp"

namespace kovira::events {

// Text is the name itself; otherwise the target's `name` field must be text, or this throws.
std::string Dispatcher::targetName(const Value& target) {
    if (target.isText()) return target.asText();
    Value name = target.get("name");
    if (name.isText()) return name.asText();
    throw std::invalid_argument("event target must be a group record or an event name");
}

bool Dispatcher::isPhase(const TableRef& event, const char* phase) const {
    Value group = rt_.constant("GAME");
    return group.isTable() && group.get(phase) == Value(event);
}

void Dispatcher::send(const TableRef& event) {
    if (!event) return;
    Value nameValue = event->get("name");
    const std::string name = nameValue.isText() ? nameValue.asText() : nameValue.toString();
    auto it = listeners_.find(name);
    // An event whose name has no entry is traced but gets no `time`. A list emptied by unsubscribe
    // still counts as an entry.
    if (it == listeners_.end()) {
        if (trace_) trace_(event);
        return;
    }
    const double now = rt_.platform().now();
    event->set("time", now);
    if (isPhase(event, "pause")) {
        pauseTime_ = now;
    } else if (isPhase(event, "resume")) {
        // Paused at 1000 and resumed at 4500, the resume event carries 3500.
        event->set("pauseDuration", now - pauseTime_);
        pauseTime_ = 0;
    }
    if (trace_) trace_(event);
    // Listeners may subscribe or unsubscribe during delivery. Thanks to the copy, one added now
    // waits for the next send, and one removed now is still called this time.
    const std::vector<Value> copy = it->second;
    for (const auto& listener : copy) deliver(listener, event, name);
}

void Dispatcher::deliver(const Value& listener, const TableRef& event, const std::string& name) {
    try {
        if (listener.isFunction()) {
            listener.call({Value(event)});
        } else {
            // A listener that is not a function needs a method named after the event, called with
            // the listener itself as first argument. A missing one throws into the handlers below,
            // so it is logged and the remaining listeners still run.
            Value method = listener.get(name);
            if (!method.isFunction())
                throw std::runtime_error("attempt to call a nil value (method '" + name + "')");
            method.call({listener, Value(event)});
        }
    } catch (const std::exception& e) {
        rt_.warn("Loop Error in namespace: " + name);
        rt_.warn(e.what());
    } catch (...) {
        rt_.warn("Loop Error in namespace: " + name);
        rt_.warn("unknown failure");
    }
}

void Dispatcher::subscribe(const Value& target, const Value& listener) {
    if (listener.isNil()) throw std::invalid_argument("listener must be a function or a listener object");
    auto& list = listeners_[targetName(target)];
    // Subscribing the same listener twice has no further effect; the list keeps subscription
    // order.
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void Dispatcher::unsubscribe(const Value& target, const Value& listener) {
    auto it = listeners_.find(targetName(target));
    if (it == listeners_.end()) return;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), listener);
    if (pos != list.end()) list.erase(pos);
}

Value Dispatcher::listen(const Value& target, std::function<void(const TableRef&)> fn) {
    Value listener = Value::function([fn = std::move(fn)](const Args& args) {
        fn(args.empty() ? nullptr : args[0].table());
        return Value();
    });
    subscribe(target, listener);
    return listener;
}

platform::Scoped Dispatcher::connect(const Value& target, const Value& listener) {
    subscribe(target, listener);
    // Only tables, functions and objects can be listeners; keep whichever it is weakly.
    std::weak_ptr<Table> table = listener.table();
    std::weak_ptr<Function> function = listener.isFunction() ? listener.asFunction() : nullptr;
    std::weak_ptr<Object> object = listener.isObject() ? listener.asObject() : nullptr;
    // The name is resolved now, so a later change to the target record does not matter. The
    // dispatcher is held weakly too: if it is gone, the cleanup does nothing.
    return platform::Scoped(0, [self = weak_from_this(), name = targetName(target), table, function, object] {
        auto alive = self.lock();
        if (!alive) return;
        Value listener;
        if (auto t = table.lock())
            listener = Value(t);
        else if (auto f = function.lock())
            listener = Value(f);
        else if (auto o = object.lock())
            listener = Value(o);
        else
            return;  // gone, so no list holds it any more
        static_cast<Dispatcher&>(*alive).unsubscribe(Value(name), listener);
    });
}

platform::Scoped Dispatcher::connect(const Value& target, std::function<void(const TableRef&)> fn) {
    Value listener = Value::function([fn = std::move(fn)](const Args& args) {
        fn(args.empty() ? nullptr : args[0].table());
        return Value();
    });
    // Once this returns, the listener list is what keeps the wrapper alive, since the cleanup
    // holds it only weakly.
    return connect(target, listener);
}

std::size_t Dispatcher::listenerCount(const std::string& name) const {
    auto it = listeners_.find(name);
    return it == listeners_.end() ? 0 : it->second.size();
}

}  // namespace kovira::events
