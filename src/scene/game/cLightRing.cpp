/*
 * Turns beat, light, game and stage events into movement and colour on a ring view. All
 * subscriptions share one listener, which passes its record to `handle`; that sorts stage records
 * by name and phase, and the others by comparing them with the phase records fetched at
 * construction. Reactions are built from steps that survive each other's failures, so a failed
 * tween does not keep the panels from being reset. The zoom and the replay share one tween handle,
 * and the subscription to light events is dropped and renewed on its own while the others stay
 * until the scene changes.
 */
#include "scene/game/cLightRing.hpp"

#include <cmath>
#include <stdexcept>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "scene/StageEvent.hpp"

namespace kovira::scene::game {

namespace {

// The steps of one reaction: each runs even when an earlier one failed, and the first
// failure is raised at the end, for the dispatcher to print.
class Steps {
  public:
    // Catches whatever the step throws, so the caller goes on to its next step. Calls may nest on
    // the same object: an inner failure is stored at once and the outer step carries on.
    template <class F>
    void run(F&& step) {
        try {
            step();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    // Has to close each sequence, since a failure that is only stored goes unnoticed. When a
    // reaction called from `handle` rethrows here, the `Steps` of `handle` catches it and passes
    // it on after its own remaining steps.
    void finish() {
        if (first_) std::rethrow_exception(first_);
    }

  private:
    std::exception_ptr first_;
};

// A number an event field holds, 0 for anything else (a disc at rest, a bad record).
double finiteOr0(const Value& v) {
    const double n = v.number().value_or(0);
    // A NaN or infinite velocity would otherwise become a tween target and put the ring at no
    // valid position.
    return std::isfinite(n) ? n : 0;
}

}  // namespace

double cLightRing::gameOverFactor(bool isDefaultOrientation, bool smallScreen) {
    if (isDefaultOrientation) return smallScreen ? 1.3 : 1.2;
    return smallScreen ? 1.4 : 1.3;
}

cLightRing::cLightRing(core::Runtime& rt, const ObjectRef& view)
    : rt_(rt),
      platform_(rt.platform()),
      dispatcher_(rt.module<events::Dispatcher>("Dispatcher")),
      view_(view),
      player_(rt),
      lightCorrect_(events::phase(rt, "LIGHT", "correct")),
      gameOver_(events::phase(rt, "GAME", "over")),
      gameReplay_(events::phase(rt, "GAME", "replay")),
      lightGroup_(events::group(rt, "LIGHT")) {
    if (!dispatcher_.lock()) throw std::runtime_error("cLightRing: the dispatcher is not loaded");
    // Until the stage says otherwise the screen is in its default orientation.
    f_ = gameOverFactor(true, rt_.lookup("SMALLSCREEN").truthy());
    // Read before any zoom has touched the view, so it can serve as the fallback when the view
    // gives no usable `gameScale`.
    builtScale_ = view->get("xScale").number().value_or(1);
}

std::shared_ptr<cLightRing> cLightRing::create(core::Runtime& rt, const ObjectRef& view) {
    if (!view) throw std::invalid_argument("cLightRing needs the ring view");
    std::shared_ptr<cLightRing> ring(new cLightRing(rt, view));
    // The ring owns `listener_`, so a strong capture would be a cycle and the ring would never be
    // destroyed.
    std::weak_ptr<cLightRing> weak = ring;
    ring->listener_ = Value::function([weak](const Args& a) {
        if (auto self = weak.lock()) self->handle(a.empty() ? nullptr : a[0].table());
        return Value();
    });
    // Comes after `listener_` is set, because subscribing hands that value to the dispatcher.
    ring->subscribe();
    return ring;
}

// Normally gone at STAGE.change already; a ring dropped without one leaves nothing.
cLightRing::~cLightRing() = default;

std::shared_ptr<events::Dispatcher> cLightRing::dispatcher() const {
    auto d = dispatcher_.lock();
    if (!d) throw std::logic_error("cLightRing: the dispatcher is gone");
    return d;
}

void cLightRing::subscribe() {
    auto dispatcher = this->dispatcher();
    subscribeLight();
    for (Value target :
         {Value(events::group(rt_, "BEAT")), Value(events::group(rt_, "GAME")), Value(kStageEvent)}) {
        subscriptions_.push_back(dispatcher->connect(target, listener_));
    }
}

void cLightRing::subscribeLight() {
    // Makes the call repeatable: a replay that arrives while light events are still heard adds no
    // second subscription, which would make each hit count twice.
    if (light_) return;
    light_ = dispatcher()->connect(lightGroup_, listener_);
}

void cLightRing::unsubscribeLight() { light_.reset(); }

void cLightRing::unsubscribeAll() {
    light_.reset();
    subscriptions_.clear();
}

void cLightRing::handle(const TableRef& event) {
    if (!event) return;
    Steps steps;
    if (event->get("name") == Value(kStageEvent)) {
        const Value phase = event->get("phase");
        // Stage records return from this branch, so the chart player does not see them.
        if (phase == Value("ready")) return ready(event);
        if (phase == Value("orientation")) {
            // Only a field that is exactly false selects the other orientation; a missing one
            // counts as default. The new factor applies from the next game over, as a zoom already
            // running keeps its target.
            f_ = gameOverFactor(event->get("isDefaultOrientation") != Value(false),
                                rt_.lookup("SMALLSCREEN").truthy());
            return;
        }
        if (phase == Value("change")) return leave();
        return;
    }
    if (event == lightCorrect_) steps.run([&] { glitch(event); });
    // A wrong hit sends GAME.over from in here; its reaction has run when this returns.
    steps.run([&] { player_.handle(event); });
    if (event == gameOver_) steps.run([&] { gameOver(); });
    if (event == gameReplay_) steps.run([&] { replay(); });
    steps.finish();
}

void cLightRing::glitch(const TableRef& hit) {
    // The velocity sets both distance and direction: a `vx` of 400 gives 400 * 0.015 = 6 units to
    // the right, and -400 gives 6 to the left. Ring 1 moves along x only and ring 2 along y only.
    flash("glitchRing1", "x", finiteOr0(hit->get("vx")) * kGlitchSpread, kGlitchOutMs1, flash1_);
    flash("glitchRing2", "y", finiteOr0(hit->get("vy")) * kGlitchSpread, kGlitchOutMs2, flash2_);
}

// A flash moves the ring out from its home and back. A hit during a running flash
// takes over from it with the same home: taking the displaced position as the new home
// would leave the ring off-centre for good once the earlier flash's return is cut off.
void cLightRing::flash(const char* ringKey, const char* axis, double offset, double outMs, Flash& state) {
    auto view = view_.lock();
    auto ring = view ? view->get(ringKey).object<Object>() : nullptr;
    if (!ring) return;
    auto transition = rt_.module<display::Transition>("Transition");
    auto back = state.back.object<display::TweenRef>();
    // Asked before the cancels below, while the handle still tells whether a return is under way.
    // With home 0 and a second hit of offset -3 during the return from 6, home stays 0 and the new
    // target is -3.
    if (!back || !transition->tweens().running(back->handle))
        state.home = ring->get(axis).number().value_or(0);
    transition->cancel(state.out);
    transition->cancel(state.back);
    state.out = transition->to(Value(ring),
                               Table::record({{"alpha", 1}, {axis, state.home + offset}, {"time", outMs}}));
    // Queued together with the outward tween and timed from the hit. Ring 1 arrives at 100 ms,
    // just as its return starts; ring 2 arrives at 50 ms and waits there until 100. Both are home
    // and invisible at 300 ms.
    state.back = transition->to(
        Value(ring),
        Table::record(
            {{"alpha", 0}, {axis, state.home}, {"time", kGlitchBackMs}, {"delay", kGlitchBackDelayMs}}));
}

void cLightRing::gameOver() {
    Steps steps;
    steps.run([&] {
        auto transition = rt_.module<display::Transition>("Transition");
        transition->cancel(scaling_);
        scaling_ = Value();
        auto view = view_.lock();
        if (!view) return;
        // Worked out from the scale in play, not from the view's present `xScale`, so repeated
        // zooms do not multiply: 0.9 * 1.2 gives 1.08 each time.
        const double zoom = gameScale() * f_;
        scaling_ = transition->to(Value(view), Table::record({{"xScale", zoom},
                                                              {"yScale", zoom},
                                                              {"time", kZoomMs},
                                                              {"delay", kZoomDelayMs},
                                                              {"transition", "outQuad"}}));
    });
    // Stands outside the step so that light events stop even when the zoom could not be started.
    unsubscribeLight();
    steps.finish();
}

void cLightRing::replay() {
    subscribeLight();
    Steps steps;
    steps.run([&] {
        auto transition = rt_.module<display::Transition>("Transition");
        transition->cancel(scaling_);
        scaling_ = Value();
        if (auto view = view_.lock()) {
            const double scale = gameScale();
            scaling_ = transition->to(
                Value(view), Table::record({{"xScale", scale}, {"yScale", scale}, {"time", kReplayScaleMs}}));
        }
    });
    // A second replay within the wait restarts it: the panels are reset once.
    std::weak_ptr<cLightRing> weak = std::static_pointer_cast<cLightRing>(shared_from_this());
    // Holds the ring weakly, since the ring owns the timer and may be dropped during the wait.
    resetTimer_ = platform_.startTimer(
        kReplayResetMs,
        [weak](int) {
            if (auto self = weak.lock()) {
                self->resetTimer_ = {};
                // With no argument a panel's `reset` uses its default and leaves the panel
                // visible, whereas `leave` passes false to hide it.
                self->resetPanels({});
            }
        },
        1);
    steps.finish();
}

void cLightRing::ready(const TableRef& event) {
    Steps steps;
    f_ = gameOverFactor(event->get("isDefaultOrientation") != Value(false),
                        rt_.lookup("SMALLSCREEN").truthy());
    auto view = view_.lock();
    if (!view) return;
    steps.run([&] {
        auto data = rt_.module<core::Data>("Data");
        const Value song = data ? data->get("currentSong") : Value();
        const Value color = rt_.lookup("COLORS").get(song.text().value_or(""));
        // Raised inside the step, so a song without a colour leaves the panels uncoloured but the
        // fade-in still runs.
        if (!color.isTable())
            throw std::runtime_error("cLightRing: no colour for the current song " + song.toString());
        if (auto panels = view->get("panels").table())
            for (const auto& panel : panels->items()) {
                const Value set = panel.get("setPanelColor");
                // Gives each panel its own step, so one that fails does not leave those after it
                // uncoloured.
                if (set.isFunction()) steps.run([&] { set.call({color}); });
            }
    });
    steps.run([&] {
        auto transition = rt_.module<display::Transition>("Transition");
        transition->cancel(fade_);
        fade_ = transition->from(
            Value(view), Table::record({{"alpha", 0}, {"time", kFadeInMs}, {"transition", "inOutQuad"}}));
    });
    steps.finish();
}

void cLightRing::leave() {
    Steps steps;
    steps.run([&] { player_.stop(); });
    // Dropped before the panels are hidden, so that a replay reset still pending cannot run after
    // the scene is left.
    resetTimer_.reset();
    steps.run([&] { resetPanels({Value(false)}); });
    // Empties the view's own list, and so has to follow the reset above, which finds the panels
    // through it.
    if (auto view = view_.lock())
        if (auto panels = view->get("panels").table()) panels->items().clear();
    unsubscribeAll();
    steps.finish();
}

void cLightRing::resetPanels(const Args& args) {
    auto view = view_.lock();
    auto panels = view ? view->get("panels").table() : nullptr;
    if (!panels) return;
    Steps steps;
    // A copy: a panel's reset may not change which panels the others are.
    const auto items = panels->items();
    for (const auto& panel : items) {
        const Value reset = panel.get("reset");
        // The failures are gathered over the whole list and the first is raised once every panel
        // has had its turn.
        if (reset.isFunction()) steps.run([&] { reset.call(args); });
    }
    steps.finish();
}

double cLightRing::gameScale() const {
    auto view = view_.lock();
    const auto scale = view ? view->get("gameScale").number() : std::nullopt;
    // A missing or non-finite `gameScale` falls back to the scale read at construction.
    return scale && std::isfinite(*scale) ? *scale : builtScale_;
}

Value makeLightRingController(core::Runtime& rt) {
    // Keeps a reference to the runtime, which must outlive the function. A call without a view
    // reaches `create` as null and throws there.
    return Value::function([&rt](const Args& a) {
        return Value(cLightRing::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::game
