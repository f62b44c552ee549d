/*
 * Holds two panel colour arrays and moves them through a cycle: a layout replaces the current
 * array, a movement derives the queued array from it, and firing publishes the queued array and
 * makes a copy of it current. The next movement therefore builds on what was last fired or laid
 * out. Each step stores its result before `send` publishes it, so the state has already changed if
 * sending throws.
 */
#include "patterns/control.hpp"

#include <algorithm>
#include <array>

#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"

namespace kovira::patterns {

namespace {

const std::array<const char*, 6> kSubdivisions{"whole",  "half",      "quarter",
                                               "eighth", "sixteenth", "thirtysecond"};

bool isSubdivision(const Value& v) {
    return v.isText() && std::any_of(kSubdivisions.begin(), kSubdivisions.end(),
                                     [&](const char* name) { return v.asText() == name; });
}

}  // namespace

Control::Control(core::Runtime& rt, std::shared_ptr<Layout> layouts, std::shared_ptr<Movement> movements)
    : rt_(rt), layouts_(std::move(layouts)), movements_(std::move(movements)), queued_(Table::make()) {
    // The members are tested because the parameters have already been moved from.
    if (!layouts_ || !movements_) throw PatternError("patterns.control: needs the layouts and the movements");
    current_ = Table::make();
    for (int i = 0; i < kPanels; ++i) current_->push(layouts_->colors()->black());
}

void Control::layout(const Value& name, const Value& params) {
    current_ = layouts_->apply(name, params);
    send("layout", current_);
}

void Control::queueMovement(const Value& name, const Value& params) {
    // If the movement throws, the previously queued array stays in place.
    queued_ = movements_->apply(name, current_, params);
    send("queue", queued_);
}

void Control::fireQueuedMovement(const Value& beatLength) {
    // The queue starts as an empty table, so its length also tells whether something was queued.
    // Firing does not clear it, so the same array can be fired again.
    if (queued_->length() != static_cast<std::size_t>(kPanels))
        throw PatternError("patterns.control.fireQueuedMovement: nothing has been queued to fire");
    // Checked before `current_` is replaced, so a refused beat length leaves both arrays
    // unchanged.
    if (!isSubdivision(beatLength))
        throw PatternError(
            "patterns.control.fireQueuedMovement: beatLength must be a subdivision name, got " +
            beatLength.toString());
    // Later movements rearrange current in place; the published array stays as fired.
    current_ = queued_->shallowCopy();
    send("fire", queued_, beatLength);
}

void Control::send(const char* phase, const TableRef& panelData, const Value& beatLength) {
    TableRef event = events::phase(rt_, "PATTERN", phase);
    event->set("panelData", panelData);
    // Nil means the phase carries no beat length, and the field is then not written.
    if (!beatLength.isNil()) event->set("beatLength", beatLength);
    // Looked up on each send, so the controller can be built before the dispatcher is loaded.
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) throw PatternError("patterns.control: the dispatcher is not loaded");
    dispatcher->send(event);
}

Value Control::get(const std::string& key) const {
    // The returned functions hold a weak pointer, so keeping one does not keep the controller
    // alive; calling it afterwards throws.
    std::weak_ptr<Object> weak = const_cast<Control*>(this)->weak_from_this();
    auto self = [weak, key]() {
        auto locked = std::static_pointer_cast<Control>(weak.lock());
        if (!locked) throw PatternError("patterns.control." + key + ": the module is gone");
        return locked;
    };
    // Missing arguments are passed on as nil.
    auto arg = [](const Args& a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    if (key == "layout")
        return Value::function([self, arg](const Args& a) {
            self()->layout(arg(a, 0), arg(a, 1));
            return Value();
        });
    if (key == "queueMovement")
        return Value::function([self, arg](const Args& a) {
            self()->queueMovement(arg(a, 0), arg(a, 1));
            return Value();
        });
    if (key == "fireQueuedMovement")
        return Value::function([self, arg](const Args& a) {
            self()->fireQueuedMovement(arg(a, 0));
            return Value();
        });
    return Object::get(key);
}

Value makeControl(core::Runtime& rt) {
    auto layouts = rt.require("com.kovira.patterns.layout").object<Layout>();
    auto movements = rt.require("com.kovira.patterns.movement").object<Movement>();
    return Value(std::make_shared<Control>(rt, layouts, movements));
}

}  // namespace kovira::patterns
