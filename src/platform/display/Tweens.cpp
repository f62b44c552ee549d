/*
 * Moves numeric properties of objects over time, one pass per frame, and runs the callbacks
 * attached to each move. Options arrive as a script table, which becomes a parameter record with
 * an easing function; starting a tween stores that record in a list with an id and a start time.
 * The frame hook then walks the list, samples the start values once the delay has passed, and
 * writes interpolated values until the end. Callbacks may add or cancel tweens during that walk,
 * so it works from a copy of the ids and looks each tween up again.
 */
#include "platform/display/Tweens.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/display/DisplayObject.hpp"

namespace kovira::platform {

namespace {

constexpr double kBack = 1.70158;  // Penner's overshoot, about 10 %

// Four parabolas of the same steepness, shifted so that neighbouring arcs meet at 1. As n equals d
// squared, the first reaches 1 at t = 1/d. For t = 0.5 the second arc applies: t becomes about
// -0.045 and the result is 0.765625.
double outBounce(double t) {
    const double n = 7.5625, d = 2.75;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5 / d;
        return n * t * t + 0.75;
    }
    if (t < 2.5 / d) {
        t -= 2.25 / d;
        return n * t * t + 0.9375;
    }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}

const std::map<std::string, double (*)(double)>& easings() {
    static const std::map<std::string, double (*)(double)> table = {
        {"linear", [](double t) { return t; }},
        {"inQuad", [](double t) { return t * t; }},
        {"outQuad", [](double t) { return t * (2 - t); }},
        {"inOutQuad", [](double t) { return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t; }},
        {"inCubic", [](double t) { return t * t * t; }},
        {"outCubic", [](double t) { return 1 + std::pow(t - 1, 3); }},
        {"inOutCubic", [](double t) { return t < 0.5 ? 4 * t * t * t : 1 + 4 * std::pow(t - 1, 3); }},
        {"inSine", [](double t) { return 1 - std::cos(t * std::numbers::pi / 2); }},
        {"outSine", [](double t) { return std::sin(t * std::numbers::pi / 2); }},
        {"inOutSine", [](double t) { return -(std::cos(std::numbers::pi * t) - 1) / 2; }},
        {"inExpo", [](double t) { return t <= 0 ? 0.0 : std::pow(2, 10 * (t - 1)); }},
        {"outExpo", [](double t) { return t >= 1 ? 1.0 : 1 - std::pow(2, -10 * t); }},
        {"inBack", [](double t) { return t * t * ((kBack + 1) * t - kBack); }},
        {"outBack",
         [](double t) {
             double u = t - 1;
             return u * u * ((kBack + 1) * u + kBack) + 1;
         }},
        {"inOutBack",
         [](double t) {
             double s = kBack * 1.525;
             // Each half runs on doubled time and covers half the range, so both formulas give 0.5
             // at t = 0.5.
             if (t < 0.5) return (std::pow(2 * t, 2) * ((s + 1) * 2 * t - s)) / 2;
             return (std::pow(2 * t - 2, 2) * ((s + 1) * (2 * t - 2) + s) + 2) / 2;
         }},
        {"outBounce", outBounce},
        {"inBounce", [](double t) { return 1 - outBounce(1 - t); }},
        {"outElastic",
         [](double t) {
             // The ends are returned as they are; at t = 1 the formula alone would give about
             // 1.0005.
             if (t <= 0 || t >= 1) return t;
             return std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * (2 * std::numbers::pi / 3)) + 1;
         }},
    };
    return table;
}

void callWith(const Value& fn, const ObjectRef& target) {
    if (fn.isFunction()) {
        fn.call({Value(target)});
    } else if (fn.isTable() || fn.isObject()) {
        // A record is asked for its function when the event happens, so the field's value at that
        // moment counts. A record without one is passed over.
        Value f = fn.get("onComplete");
        if (f.isFunction()) f.call({Value(target)});
    }
}

// Only display objects can be removed; for any other target the cast gives null and it counts as
// still present.
bool isGone(const ObjectRef& target) {
    auto* d = dynamic_cast<const DisplayObject*>(target.get());
    return d && d->removed();
}

}  // namespace

Easing easingByName(const std::string& raw) {
    // rfind with position 0 tests only the prefix, so "easing.outQuad" becomes "outQuad" and a
    // plain name passes unchanged.
    std::string name = raw.rfind("easing.", 0) == 0 ? raw.substr(7) : raw;
    auto it = easings().find(name);
    auto fn = it == easings().end() ? easings().at("linear") : it->second;
    return [fn](double t) { return fn(t); };
}

TweenParams TweenParams::fromTable(const TableRef& t) {
    TweenParams p;
    if (!t) return p;
    for (const auto& [key, v] : t->fields()) {
        if (key == "time") {
            // Negative times are raised to 0, which makes the tween finish on its first active
            // step.
            if (auto n = v.number()) p.time = std::max(0.0, *n);
        } else if (key == "delay") {
            if (auto n = v.number()) p.delay = std::max(0.0, *n);
        } else if (key == "delta") {
            p.delta = v.truthy();
        } else if (key == "transition") {
            if (v.isText()) p.transition = easingByName(v.asText());
        } else if (key == "onStart") {
            if (v.truthy()) p.onStart = [fn = v](const ObjectRef& o) { callWith(fn, o); };
        } else if (key == "onComplete") {
            if (v.truthy()) p.onComplete = [fn = v](const ObjectRef& o) { callWith(fn, o); };
        } else if (v.isNumber()) {
            // Option names are tested first, so a property called "time" or "delay" cannot be
            // tweened through a table. Other fields that are not numbers are dropped.
            p.values.emplace_back(key, v.asNumber());
        }
    }
    // Handled after the loop because the wrapper needs the final duration, and "time" may come
    // later in the field order than "transition".
    Value tr = t->get("transition");
    if (tr.isFunction()) {
        // Penner's signature: (elapsed, duration, start, change).
        double duration = p.time > 0 ? p.time : 1;
        // The script function gets elapsed time, not progress: with a duration of 400, x = 0.25
        // calls it with (100, 400, 0, 1). A result that is no number falls back to x, that is,
        // linear.
        p.transition = [tr, duration](double x) {
            return tr.call({x * duration, duration, 0.0, 1.0}).number().value_or(x);
        };
    }
    return p;
}

Tweens::Tweens(Platform& platform) : platform_(platform) {
    hook_ = platform_.onFrameStage(FrameStage::Tweens, [this] { step(); });
}

Tweens::~Tweens() = default;

TweenHandle Tweens::add(const ObjectRef& target, TweenParams p, bool reverse) {
    if (!target) return {};
    // Ids count up from 1, so the 0 of an empty handle matches no tween.
    Tween tw{nextId_++, target, std::move(p), platform_.now(), false, {}, {}};
    tw.startMs += tw.params.delay;
    if (reverse) {
        // `from`: the given values show now; the tween returns to the current ones.
        for (auto& [key, v] : tw.params.values) {
            // With a property at 100 and a value of 20, delta gives a start of 120 and a plain
            // value a start of 20; either way the stored end value becomes 100. The start shows at
            // once, even when a delay follows.
            double current = target->get(key).number().value_or(0);
            double start = tw.params.delta ? current + v : v;
            target->set(key, start);
            v = current;
        }
        // The values are absolute from here on; with the flag left set, step would add them to the
        // current ones.
        tw.params.delta = false;
    }
    tweens_.push_back(std::move(tw));
    return {tweens_.back().id};
}

TweenHandle Tweens::to(const ObjectRef& target, TweenParams p) { return add(target, std::move(p), false); }
TweenHandle Tweens::from(const ObjectRef& target, TweenParams p) { return add(target, std::move(p), true); }

bool Tweens::cancel(TweenHandle h) {
    auto before = tweens_.size();
    std::erase_if(tweens_, [&](const Tween& t) { return t.id == h.id; });
    return tweens_.size() != before;
}

std::size_t Tweens::cancelAll(const Object& target) {
    auto before = tweens_.size();
    std::erase_if(tweens_, [&](const Tween& t) { return t.target.get() == &target; });
    return before - tweens_.size();
}

std::size_t Tweens::cancelAll() {
    auto n = tweens_.size();
    tweens_.clear();
    return n;
}

bool Tweens::running(TweenHandle h) const {
    return std::any_of(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == h.id; });
}

void Tweens::step() {
    double now = platform_.now();
    // A snapshot, since callbacks may grow or shrink the list and so invalidate iterators into it.
    std::vector<std::uint64_t> ids;
    ids.reserve(tweens_.size());
    for (const auto& t : tweens_) ids.push_back(t.id);
    for (auto id : ids) {
        auto it = std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
        if (it == tweens_.end()) continue;  // cancelled by an earlier callback
        if (isGone(it->target)) {
            tweens_.erase(it);
            continue;
        }
        if (now < it->startMs) continue;
        if (!it->started) {
            it->started = true;
            for (const auto& [key, v] : it->params.values) {
                double current = it->target->get(key).number().value_or(0);
                // from and to are filled in the order of params.values, so one index serves all
                // three below.
                it->from.push_back(current);
                it->to.push_back(it->params.delta ? current + v : v);
            }
            if (it->params.onStart) {
                // Callback and target are copied because onStart may cancel this tween or add
                // others, which would destroy or move the entry in use. The lookup afterwards
                // finds it again or skips it.
                auto fn = it->params.onStart;
                auto target = it->target;
                platform_.protect("tween start", [&] { fn(target); });
                it = std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
                if (it == tweens_.end()) continue;
            }
        }
        double time = it->params.time;
        // With a start at 1200 and a time of 500, a clock of 1450 gives progress 0.5; outQuad
        // makes that 0.75, so a property going from 10 to 30 is set to 25. A zero time counts as
        // finished and avoids the division.
        double progress = time > 0 ? std::min(1.0, (now - it->startMs) / time) : 1.0;
        double eased = progress >= 1           ? 1.0
                       : it->params.transition ? it->params.transition(progress)
                                               : progress;
        for (std::size_t i = 0; i < it->from.size(); ++i) {
            // At the end the target value is written directly, so neither rounding nor a custom
            // easing that misses 1 shows in the result.
            double v = progress >= 1 ? it->to[i] : it->from[i] + (it->to[i] - it->from[i]) * eased;
            it->target->set(it->params.values[i].first, v);
        }
        if (progress >= 1) {
            // Taken out before the erase, which destroys the entry that holds them.
            auto target = it->target;
            auto done = std::move(it->params.onComplete);
            tweens_.erase(it);
            if (done) platform_.protect("tween complete", [&] { done(target); });
        }
    }
}

}  // namespace kovira::platform
