/*
 * Formats numbers as text, counts a displayed number up or down frame by frame, and lets long
 * content be dragged with an elastic pull past its ends. The formatters are static and work on the
 * value's written text or on plain arithmetic, so they need no runtime. The count-up and the
 * scrolling instead leave a closure behind, run by the loop or by touch events, whose progress
 * lives in a shared State block. Those closures hold display objects weakly, so neither keeps a
 * removed object alive.
 */
#include "plugin/Text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "platform/display/Tweens.hpp"
#include "util/Loop.hpp"

namespace kovira::plugin {

namespace {
// A number's text the way the console writes it, or the text as given.
std::string numberText(const Value& v) {
    if (v.isNil()) return "0";
    return v.toString();
}

// The whole string must be a number: "12" gives 12, while "12 pt" and "" give nothing, because
// strtod has to stop exactly at the terminator.
std::optional<double> readNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return d;
}

// Rounds towards negative infinity, so -2.5 shows as -3. A `format` function receives the whole
// number and its result becomes the text.
std::string floored(double v, const Value& format) {
    const double whole = std::floor(v);
    if (format.isFunction()) return format.call({whole}).toString();
    return formatNumber(whole);
}
}  // namespace

// Heading sizes are stored as properties under their names, so they are read with `get("h1")` and
// not through a C++ member.
Text::Text(core::Runtime& rt) : rt_(rt) {
    set("h1", 36);
    set("h2", 28);
    set("h3", 22);
    set("h4", 16);
    set("h5", 12);
    set("h6", 9);
}

std::string Text::thousands(const Value& value) {
    std::string s = numberText(value);
    std::string sign;
    // The sign is set aside so it is not counted as a digit; otherwise "-123" would be grouped as
    // "-,123".
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        sign = s.substr(0, 1);
        s = s.substr(1);
    }
    const std::size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), rest = dot == std::string::npos ? "" : s.substr(dot);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Counts the digits still to come: in "1234567" a comma goes in at i = 1 (six left) and at
        // i = 4 (three left). The i > 0 test keeps "123" from starting with one.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return sign + grouped + rest;
}

std::string Text::dollars(const Value& value) {
    const std::string s = numberText(value);
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) return s + ".00";
    // Exactly one digit after the point: for "5.5" the size is 3 and the point is at 1, leaving 1.
    if (s.size() - dot - 1 == 1) return s + "0";
    return s;
}

double Text::decimalPlaces(double value, int places) {
    // With 2 places, -3.14159 becomes -314.159, is floored to -315 and scaled back to -3.15. With
    // `places` at 0 neither loop runs and the value is simply floored.
    for (int i = 0; i < places; ++i) value *= 10;
    value = std::floor(value);
    for (int i = 0; i < places; ++i) value *= 0.1;
    return value;
}

std::string Text::formatAsCentiseconds(double hundredths) {
    const long long total = static_cast<long long>(std::floor(hundredths));
    // 360000 hundredths make an hour. C++'s remainder keeps the sign of a negative total, so the
    // hour is added and the remainder taken again: -1 becomes 359999, shown as 59:59:99.
    const long long withinHour = ((total % 360000) + 360000) % 360000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", withinHour / 6000, (withinHour / 100) % 60,
                  withinHour % 100);
    return buf;
}

Value Text::countUp(const ObjectRef& textObject, const TableRef& params) {
    if (!params || !params->get("target").isNumber())
        throw std::runtime_error("Text.countUp: Please supply a target number!");
    const double target = params->get("target").asNumber();
    double start = 0;
    if (params->get("start").isNumber()) {
        start = params->get("start").asNumber();
    } else if (textObject) {
        std::string shown = textObject->get("text").toString();
        // Text written with thousands separators must read back as a number: "1,234" starts the
        // count at 1234. Text that still does not parse starts it at 0.
        std::erase(shown, ',');
        start = readNumber(shown).value_or(0);
    }
    const double time = params->get("time").isNumber() ? params->get("time").asNumber() : 500;
    const Value format = params->get("format");
    const Value onComplete = params->get("onComplete");
    // 0.03 steps per millisecond is 30 a second: the default 500 ms gives 15 steps, so counting
    // from 0 to 300 adds 20 a frame. A time of 0 gives no steps, and the first call goes straight
    // to the target.
    const double steps = time * 0.03;
    const double stepSize = steps > 0 ? (target - start) / steps : 0;

    auto loop = rt_.module<util::Loop>("Loop");
    struct State {
        double value, remaining;
        Value self;
    };
    auto state = std::make_shared<State>(State{start, steps, Value()});
    std::weak_ptr<Object> weakText = textObject;
    // The function and its state refer to each other on purpose, which keeps the count alive until
    // its last call breaks the cycle. If the text object goes away first, the count still runs out
    // and `onComplete` is still called.
    state->self = Value::function([=](const Args&) {
        auto text = weakText.lock();
        if (state->remaining >= 1) {
            state->remaining -= 1;
            state->value += stepSize;
            if (text) text->set("text", floored(state->value, format));
            return Value();
        }
        // The last call writes the target itself rather than the running sum, so fractional steps
        // and rounding errors never show in the final number.
        if (text) {
            text->set("text", floored(target, format));
            text->set("increment", Value());
        }
        if (loop) loop->remove(state->self, std::string("Text"));
        // This local reference keeps the function, and the captured `onComplete`, alive after the
        // state lets go of it. The callback comes last, once the loop entry and `increment` are
        // cleared, so a new count it starts on the same text is not undone here.
        Value self = state->self;
        state->self = Value();  // the function no longer keeps itself alive
        if (onComplete.isFunction()) onComplete.call();
        return Value();
    });
    if (textObject) textObject->set("increment", state->self);
    Value fn = state->self;
    if (loop) loop->add(fn, std::string("Text"));
    return fn;
}

bool Text::enableElasticScrolling(const platform::DisplayObjectRef& content, const Value& top,
                                  const Value& height, const Value& elasticity, const Value& settleTime,
                                  const Value& axisName) {
    if (!top.isNumber())
        throw std::runtime_error(
            std::string("Invalid argument #1 in enableElasticScrolling. Expected number got ") +
            top.typeName());
    if (!height.isNumber())
        throw std::runtime_error(
            std::string("Invalid argument #2 in enableElasticScrolling. Expected number got ") +
            height.typeName());
    // Checked after the arguments, so a wrong `top` or `height` throws even when there is no
    // content.
    if (!content) return false;
    auto parent = content->parent();
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    if (!parent || !methods) return false;

    struct State {
        std::string axis;
        double e, settle, upper, lower;
        std::optional<double> pressedAt;     // content position when the current touch began
        std::optional<double> settleTarget;  // the bound last pulled past
        platform::TweenHandle tween;
    };
    auto state = std::make_shared<State>();
    state->axis = axisName.isText() ? axisName.asText() : "y";
    state->e = elasticity.number().value_or(0.1);
    state->settle = settleTime.number().value_or(250);
    const double position = content->get(state->axis).number().value_or(0);
    // With `top` 0, `height` 300, content 1000 high and a position of 0, the upper bound is 0 and
    // the lower -700.
    state->upper = top.asNumber() + position;
    // Content shorter than the visible height has nowhere to go: both ends are its top.
    state->lower = std::min(state->upper, top.asNumber() + height.asNumber() - content->contentHeight());

    // The listener lives in the parent's registrations, so it holds both objects weakly.
    std::weak_ptr<platform::DisplayObject> weakContent = content;
    std::weak_ptr<platform::DisplayObject> weakParent = parent;
    // Local pointers are captured instead of `this`, so the listener does not depend on the Text
    // object; the runtime and platform must outlive it.
    platform::Platform* platform = &rt_.platform();
    core::Runtime* rt = &rt_;
    Value listener = Value::function([=](const Args& a) -> Value {
        auto event = a.empty() ? nullptr : a[0].table();
        auto shown = weakContent.lock();
        auto holder = weakParent.lock();
        if (!event || !shown || !holder) return true;
        auto methods = rt->module<display::DisplayMethods>("DisplayMethods");
        auto& tweens = platform::Tweens::of(*platform);
        const std::string phase = event->get("phase").toString();
        if (phase == "began") {
            state->pressedAt = shown->get(state->axis).number().value_or(0);
            if (methods) methods->setStageFocus(holder);
            // A settling tween still running would go on moving the content against the finger.
            if (state->tween) tweens.cancel(state->tween);
            state->tween = {};
        } else if (phase == "moved") {
            // A move whose touch did not begin here has no position to measure from.
            if (!state->pressedAt) return true;
            const double along = event->get(state->axis).number().value_or(0);
            const double start = event->get(state->axis + "Start").number().value_or(along);
            // Measured from where the touch began, not from the last move, so the damping below is
            // not applied on top of itself. Pressed at -100 and dragged from 200 to 260, the
            // content goes to -40.
            double next = *state->pressedAt + along - start;
            if (next > state->upper) {
                // Keeps only the share `e` of the overshoot: 50 past the bound with 0.1 becomes 50
                // - 45 = 5 past it.
                next -= (next - state->upper) * (1 - state->e);
                state->settleTarget = state->upper;
            } else if (next < state->lower) {
                next -= (next - state->lower) * (1 - state->e);
                state->settleTarget = state->lower;
            } else {
                // Dragged back within bounds before release, the content stays where it is left.
                state->settleTarget.reset();
            }
            shown->set(state->axis, next);
        } else if (phase == "ended" || phase == "cancelled") {
            if (methods) methods->removeStageFocus();
            state->pressedAt.reset();
            if (state->settleTarget) {
                platform::TweenParams p;
                p.values = {{state->axis, *state->settleTarget}};
                p.time = state->settle;
                p.transition = platform::easingByName("outQuad");
                state->tween = tweens.to(shown, std::move(p));
                state->settleTarget.reset();
            }
        }
        return true;
    });
    methods->addEventListener(parent, "touch", listener);
    return true;
}

void addTextPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Text.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) {
            // `countUp` looks this module up by name; without it, it would return a function that
            // nothing calls each frame.
            rt.registry().depends("Loop");
            return Value(Table::list({"Text", std::make_shared<Text>(rt)}));
        });
    });
}

}  // namespace kovira::plugin
