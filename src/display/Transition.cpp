/*
 * Starts, chains and cancels tweens on top of the platform's. to and from both end in start, which
 * turns the parameter record into platform parameters and wraps the handle in a TweenRef. Lists
 * are walked entry by entry with one shared record, so changes made to it between entries decide
 * who gets the completion. A timeline keeps its state in the target's own fields and moves on from
 * inside each step's completion.
 */
#include "display/Transition.hpp"

#include "core/Runtime.hpp"
#include "platform/display/DisplayObject.hpp"

namespace kovira::display {

namespace {
// A display object is never taken as a list; a table with list entries is.
bool isList(const Value& v) { return v.isTable() && v.asTable()->length() > 0; }
}  // namespace

Transition::Transition(core::Runtime& rt) : rt_(rt) {
    removeOnComplete_ = Value::function([](const Args& args) {
        if (!args.empty())
            if (auto obj = args[0].object<platform::DisplayObject>()) obj->removeSelf();
        return Value();
    });
}

platform::Tweens& Transition::tweens() { return platform::Tweens::of(rt_.platform()); }

// Gives nil and starts nothing when the target holds no object or the record is absent.
Value Transition::start(const Value& target, const TableRef& params, bool reverse) {
    auto object = target.object<Object>();
    if (!object || !params) return {};
    auto p = platform::TweenParams::fromTable(params);
    auto h = reverse ? tweens().from(object, std::move(p)) : tweens().to(object, std::move(p));
    return Value(std::make_shared<TweenRef>(h));
}

void Transition::fadeOutAndRemove(const std::shared_ptr<platform::DisplayObject>& overlay,
                                  std::weak_ptr<const void> keep, std::function<void()> then) {
    // The completion holds the overlay only weakly. If the overlay is gone by then, the removal is
    // skipped but `then` still runs; `kept` stays locked until the function returns.
    std::weak_ptr<platform::DisplayObject> weakOverlay = overlay;
    to(Value(std::static_pointer_cast<Object>(overlay)),
       Table::record({{"alpha", 0},
                      {"onComplete", Value::function([keep = std::move(keep), weakOverlay,
                                                      then = std::move(then)](const Args&) {
                           const auto kept = keep.lock();
                           if (auto o = weakOverlay.lock()) {
                               if (auto parent = o->parent())
                                   parent->removeSelf();
                               else
                                   o->removeSelf();
                           }
                           if (then) then();
                           return Value();
                       })}}));
}

Value Transition::to(const Value& target, const TableRef& params) {
    if (target.isNil() || !params) return {};
    if (!isList(target)) {
        if (params->get("targetSelf").truthy()) params->set("onComplete", target);
        return start(target, params, false);
    }
    const auto items = target.asTable()->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == 0 && params->get("targetSelf").truthy()) params->set("onComplete", items[0]);
        // The first entry's parameters have already been read, so clearing the record affects only
        // the rest. With three objects the completion runs once, when the first one's tween ends.
        if (i == 1) params->set("onComplete", Value());
        start(items[i], params, false);
    }
    return {};
}

Value Transition::from(const Value& target, const TableRef& params) {
    if (target.isNil() || !params) return {};
    if (!isList(target)) {
        if (params->get("targetSelf").truthy()) params->set("onComplete", target);
        return start(target, params, true);
    }
    // Nothing is cleared between entries here: with targetSelf each entry becomes its own
    // listener, otherwise all share the given completion.
    for (const auto& item : target.asTable()->items()) {
        if (params->get("targetSelf").truthy()) params->set("onComplete", item);
        start(item, params, true);
    }
    return {};
}

void Transition::cancel(const Value& target) {
    if (target.isNil()) return;
    // Entries go through cancel again, so a list may mix handles, objects and further lists.
    if (auto t = target.table()) {
        for (const auto& item : t->items()) cancel(item);
        return;
    }
    if (auto tween = target.object<TweenRef>()) {
        tweens().cancel(tween->handle);
        return;
    }
    if (auto object = target.object<Object>()) tweens().cancelAll(*object);
}

// A timeline plays a copy of the step list: each step's own onComplete is parked in the
// target's `onComplete` field and replaced by the continuation, which calls it and
// starts the next step. The running step's tween sits in the target's `transition`
// field, so cancelling that stops the whole timeline.
void Transition::timeline(const ObjectRef& target, const TableRef& steps) {
    if (!target || !steps) return;
    nextStep(target, steps->shallowCopy());
}

void Transition::nextStep(const ObjectRef& target, const TableRef& steps) {
    if (steps->length() == 0) return;
    // Positions count from 1, so this takes the first step; the shared list shrinks with each call
    // until it is empty and the timeline ends. An entry that is not a table is skipped.
    TableRef step = steps->removeAt(1).table();
    if (!step) return nextStep(target, steps);
    // A step without onComplete writes nil here, which keeps the previous step's callback from
    // running again.
    target->set("onComplete", step->get("onComplete"));
    std::weak_ptr<Object> weak = target;
    step->set("onComplete", Value::function([this, weak, steps](const Args&) {
                  auto t = weak.lock();
                  if (!t) return Value();
                  Value own = t->get("onComplete");
                  // The step's own callback gets the target and returns before the next step
                  // starts. A target that no longer exists ends the timeline quietly.
                  if (own.isFunction()) own.call({Value(t)});
                  nextStep(t, steps);
                  return Value();
              }));
    if (Value onStart = step->get("onStart"); onStart.isFunction()) onStart.call();
    // onStart has run already; the platform must not call it again.
    auto params = step->shallowCopy();
    params->set("onStart", Value());
    target->set("transition", start(Value(target), params, false));
}

}  // namespace kovira::display
