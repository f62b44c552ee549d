/*
 * Equips display objects with shared methods and implements placing, fading and event listening
 * for them. inject gives an object a fader, a listener map and the methods registered so far. The
 * fades keep their transition in the fader field so that the next fade can cancel it. The listener
 * map ties each function to its platform listener id, which is what makes removal by function
 * possible. "button" listeners are built on platform touches.
 */
#include "display/DisplayMethods.hpp"

#include <cmath>
#include <numbers>

#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "display/Transition.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "util/ContentScale.hpp"

namespace kovira::display {

namespace {

// The function a listener stands for under an event name: itself, or a record's.
Value functionOf(const Value& listener, const std::string& name) {
    if (listener.isFunction()) return listener;
    if (listener.isTable() || listener.isObject()) {
        Value f = listener.get(name);
        if (f.isFunction()) return f;
    }
    return {};
}

// Calls a listener with the event: a function directly, a record through its
// operation looked up now (with the record first).
Value callListener(const Value& listener, const std::string& name, const TableRef& event) {
    // A record's operation is looked up at each event, so replacing it on the record takes effect
    // without registering again. If it is gone, the answer is false.
    if (listener.isFunction()) return listener.call({Value(event)});
    Value f = listener.get(name);
    if (!f.isFunction()) return Value(false);
    return f.call({listener, Value(event)});
}

std::shared_ptr<ListenerMap> mapOf(platform::DisplayObject& o) {
    auto map = o.get("listenerMap").object<ListenerMap>();
    if (!map) {
        // Covers objects that never went through inject.
        map = std::make_shared<ListenerMap>();
        o.set("listenerMap", Value(map));
    }
    return map;
}

bool inside(const platform::DisplayObject& o, const TableRef& event) {
    const auto b = o.contentBounds();
    const double x = event->get("x").number().value_or(0), y = event->get("y").number().value_or(0);
    return x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax;
}

}  // namespace

DisplayMethods::DisplayMethods(core::Runtime& rt) : rt_(rt) {
    // The function captures this module, which must therefore outlive the entry in u.
    rt.u()->set("injectDisplayMethod", Value::function([this](const Args& a) {
                    injectDisplayMethod(a.empty() ? "" : a[0].toString(), a.size() > 1 ? a[1] : Value());
                    return Value();
                }));
}

const platform::DisplayObjectRef& DisplayMethods::inject(const platform::DisplayObjectRef& object) {
    if (!object) return object;
    object->set("fader", Table::make());
    // A fresh map forgets earlier entries, so injecting an object again would leave its existing
    // listeners out of reach of removeEventListener.
    object->set("listenerMap", Value(std::make_shared<ListenerMap>()));
    for (const auto& [name, method] : registered_) {
        Value existing = object->get(name);
        // What the object had under the name stays reachable with the prefix "cached". If a name
        // is registered twice, the last method wins and the one before it is the cached one.
        if (!existing.isNil()) object->set("cached" + name, existing);
        object->set(name, method);
    }
    return object;
}

void DisplayMethods::injectDisplayMethod(const std::string& name, const Value& method) {
    if (!method.isFunction()) throw std::invalid_argument("Please pass a method to inject");
    // Only objects injected from now on receive the method.
    registered_.emplace_back(name, method);
}

int DisplayMethods::distanceTo(const platform::DisplayObject& o, double x, double y) {
    return core::distance(o.x, o.y, x, y);
}

int DisplayMethods::angleTo(const platform::DisplayObject& o, double x, double y) {
    // Adding 90 makes 0 the direction of smaller y: a point at larger x gives 0 + 90 = 90, one at
    // larger y 180, one at smaller x 270. Between smaller x and smaller y the result is negative,
    // for example -135 + 90 = -45.
    const double deg = std::ceil(std::atan2(y - o.y, x - o.x) * 180.0 / std::numbers::pi);
    return static_cast<int>(90 + deg);
}

void DisplayMethods::setPos(platform::DisplayObject& o, double x, double y) const {
    // Read anew on each call, so a position set after updateMetrics uses the new screen offset.
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    o.x = metrics.screenX + x;
    o.y = metrics.screenY + y;
}

void DisplayMethods::setScale(platform::DisplayObject& o, double sx, std::optional<double> sy) {
    o.xScale = sx;
    o.yScale = sy.value_or(sx);
}

// Height comes before width here.
void DisplayMethods::setSize(platform::DisplayObject& o, double h, double w) {
    o.setHeight(h);
    o.setWidth(w);
}

void DisplayMethods::center(platform::DisplayObject& o, const std::string& axis) const {
    const double cx = rt_.platform().contentWidth() / 2, cy = rt_.platform().contentHeight() / 2;
    // "x" centres only horizontally, "y" only vertically, and any other text does both.
    if (axis != "y") o.x = cx;
    if (axis != "x") o.y = cy;
}

void DisplayMethods::fadeIn(const platform::DisplayObjectRef& o, const Value& time, const Value& onComplete) {
    if (!o) return;
    auto transition = rt_.module<Transition>("Transition");
    // The previous fade is cancelled first; otherwise two transitions could drive alpha at once.
    transition->cancel(o->get("fader"));
    o->alpha = 0;
    Value t = time.isNumber() ? time : o->get("fadeTime").isNumber() ? o->get("fadeTime") : Value(500);
    auto params = Table::record({{"alpha", 1}, {"time", t}, {"onComplete", onComplete}});
    o->set("fader", transition->to(Value(o), params));
}

void DisplayMethods::fadeOut(const platform::DisplayObjectRef& o, const Value& time, const Value& callback,
                             bool remove) {
    if (!o) return;
    auto transition = rt_.module<Transition>("Transition");
    transition->cancel(o->get("fader"));
    Value t = time.isNumber() ? time : o->get("fadeTime").isNumber() ? o->get("fadeTime") : Value(500);
    Value completion;
    // A callback of true takes precedence over the remove flag. With remove, the object is taken
    // off first and the callback then runs without arguments; otherwise the callback goes to the
    // transition unchanged.
    if (callback == Value(true)) {
        completion = transition->removeOnComplete();
    } else if (remove) {
        completion = Value::function([callback](const Args& a) {
            if (!a.empty())
                if (auto obj = a[0].object<platform::DisplayObject>()) obj->removeSelf();
            if (callback.isFunction()) callback.call();
            return Value();
        });
    } else {
        completion = callback;
    }
    o->set("callback", completion);
    auto params = Table::record({{"alpha", 0}, {"time", t}, {"onComplete", completion}});
    o->set("fader", transition->to(Value(o), params));
}

void DisplayMethods::setStageFocus(const platform::DisplayObjectRef& o) {
    platform::DisplaySystem::of(rt_.platform()).setFocus(o);
}

void DisplayMethods::removeStageFocus() { platform::DisplaySystem::of(rt_.platform()).setFocus(nullptr); }

void DisplayMethods::addEventListener(const platform::DisplayObjectRef& o, const std::string& name,
                                      const Value& listener) {
    if (!o) return;
    const Value fn = functionOf(listener, name);
    if (fn.isNil()) return;
    auto map = mapOf(*o);
    std::weak_ptr<platform::DisplayObject> weak = o;
    platform::ListenerId id;
    if (name == "touch") {
        id = o->addEventListener("touch", [listener](const TableRef& event) {
            // Only an explicit false counts as false for a touch, so a listener that returns
            // nothing still yields true. Other events below need a truthy answer.
            return !(callListener(listener, "touch", event) == Value(false));
        });
    } else if (name == "button") {
        // Shared state remembers between touches whether the last one was inside. Pressing inside
        // and sliding out gives "began" and "leave", sliding back gives "enter", and releasing
        // there gives "ended"; a release outside reports nothing.
        auto wasInside = std::make_shared<bool>(false);
        // The object is held weakly, because a listener stored on it with a strong reference would
        // keep it alive.
        id = o->addEventListener("touch", [this, listener, weak, wasInside](const TableRef& event) {
            auto self = weak.lock();
            if (!self) return true;
            const bool in = inside(*self, event);
            const std::string phase = event->get("phase").toString();
            const bool focused = self->get("isFocus").truthy();
            auto notify = [&](const char* p) {
                callListener(listener, "button", Table::record({{"phase", p}, {"target", Value(self)}}));
            };
            if (phase == "began") {
                setStageFocus(self);
                self->set("isFocus", true);
                notify("began");
            } else if (phase == "moved") {
                if (focused && in && !*wasInside) notify("enter");
                if (focused && *wasInside && !in) notify("leave");
            } else if (phase == "ended") {
                removeStageFocus();
                if (in && focused) notify("ended");
                self->set("isFocus", Value());
            }
            *wasInside = in;
            return true;
        });
    } else {
        id = o->addEventListener(name, [listener, name](const TableRef& event) {
            return callListener(listener, name, event).truthy();
        });
    }
    // The entry keeps the name "button" although the platform listener is for "touch", so removal
    // under either name finds the right one.
    map->entries.push_back({name == "button" ? "button" : name, fn, id});
}

void DisplayMethods::removeEventListener(const platform::DisplayObjectRef& o, const std::string& name,
                                         const Value& listener) {
    if (!o || listener.isNil()) return;
    const Value fn = functionOf(listener, name);
    if (fn.isNil()) return;
    auto map = mapOf(*o);
    for (auto it = map->entries.begin(); it != map->entries.end(); ++it) {
        // A record must still hold the function it had when added, since that is what is compared.
        // One call removes one entry, so a listener added twice needs two removals.
        if (it->event == name && it->function == fn) {
            o->removeEventListener(it->id);
            map->entries.erase(it);
            return;
        }
    }
}

}  // namespace kovira::display
