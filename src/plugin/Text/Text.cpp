/*
 * Formats numbers as text and animates a number shown in a text object. The formatters work on the
 * number's written form or by plain arithmetic and share no state. `countUp` is the operation that
 * lasts: it works out a step size and registers a function with the loop under "Text". That
 * function writes one value per call until it writes the target, takes itself out of the loop and
 * calls `onComplete`.
 */
#include "plugin/Text/Text.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/Runtime.hpp"
#include "util/Loop.hpp"

namespace kovira::plugin {

namespace {
// A number's text the way the console writes it, or the text as given.
std::string numberText(const Value& v) {
    if (v.isNil()) return "0";
    return v.toString();
}

// Gives a number only when strtod uses up the whole text: "12" gives 12, while "12 pts" and ""
// give nothing.
std::optional<double> readNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return d;
}

// `format` receives the number already rounded down, so it never sees a fraction.
std::string floored(double v, const Value& format) {
    const double whole = std::floor(v);
    if (format.isFunction()) return format.call({whole}).toString();
    return formatNumber(whole);
}
}  // namespace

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
    // The sign is set aside so that it is not counted as a digit; otherwise -123 would come out as
    // -,123.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        sign = s.substr(0, 1);
        s = s.substr(1);
    }
    const std::size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), rest = dot == std::string::npos ? "" : s.substr(dot);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 1234567
        // before index 1 (6 left) and index 4 (3 left).
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return sign + grouped + rest;
}

std::string Text::dollars(const Value& value) {
    const std::string s = numberText(value);
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) return s + ".00";
    if (s.size() - dot - 1 == 1) return s + "0";
    return s;
}

double Text::decimalPlaces(double value, int places) {
    for (int i = 0; i < places; ++i) value *= 10;
    value = std::floor(value);
    for (int i = 0; i < places; ++i) value *= 0.1;
    return value;
}

std::string Text::formatAsCentiseconds(double hundredths) {
    const long long total = static_cast<long long>(std::floor(hundredths));
    // The remainder keeps the sign of a negative total, so an hour is added and taken off again:
    // -1 becomes 359999, shown as 59:59:99.
    const long long withinHour = ((total % 360000) + 360000) % 360000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", withinHour / 6000, (withinHour / 100) % 60,
                  withinHour % 100);
    return buf;
}

Value Text::countUp(const ObjectRef& textObject, const TableRef& params) {
    if (!params || !params->get("target").isNumber()) throw std::runtime_error("Text.countUp: Please supply a target number!");
    const double target = params->get("target").asNumber();
    double start = 0;
    if (params->get("start").isNumber()) {
        start = params->get("start").asNumber();
    } else if (textObject) {
        std::string shown = textObject->get("text").toString();
        std::erase(shown, ',');
        start = readNumber(shown).value_or(0);
    }
    const double time = params->get("time").isNumber() ? params->get("time").asNumber() : 500;
    const Value format = params->get("format");
    const Value onComplete = params->get("onComplete");
    // The default 500 ms gives 15 steps, so counting from 0 to 300 adds 20 a step. With a time of
    // 0 there are no steps and the first call writes the target.
    const double steps = time * 0.03;
    const double stepSize = steps > 0 ? (target - start) / steps : 0;

    auto loop = rt_.module<util::Loop>("Loop");
    struct State {
        double value, remaining;
        Value self;
    };
    auto state = std::make_shared<State>(State{start, steps, Value()});
    // The count does not keep the text object alive. If the object goes, the calls run on without
    // writing and `onComplete` is still called.
    std::weak_ptr<Object> weakText = textObject;
    state->self = Value::function([=](const Args&) {
        auto text = weakText.lock();
        if (state->remaining >= 1) {
            state->remaining -= 1;
            state->value += stepSize;
            if (text) text->set("text", floored(state->value, format));
            return Value();
        }
        // The last call writes the target itself, so neither rounding in the summed steps nor a
        // fractional step count shows in the result.
        if (text) {
            text->set("text", floored(target, format));
            text->set("increment", Value());
        }
        if (loop) loop->remove(state->self, std::string("Text"));
        // This copy keeps the function and its captures, `onComplete` among them, alive until the
        // call returns, even once the loop and the state have let go of it.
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

void addTextPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Text.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) {
            // `countUp` gets its calls from the Loop module, hence the dependency.
            rt.registry().depends("Loop");
            return Value(Table::list({"Text", std::make_shared<Text>(rt)}));
        });
    });
}

}  // namespace kovira::plugin
