#include "scene/bestExperience/bestExperience.hpp"

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "plugin/Stage/Stage.hpp"

namespace kovira::scene::bestExperience {

namespace {

// Both delays count from the same start: the fade-in ends at 2200 ms and the fade-out begins at
// 2400 ms. Keep the second start after the first end, since both tweens drive `alpha`.
constexpr double kFadeInDelayMs = 200, kFadeInMs = 2000;
constexpr double kFadeOutDelayMs = 2400, kFadeOutMs = 1000;
constexpr double kStartScale = 0.9;  // of the picture's own scale, when the fade-in begins

void startTweens(core::Runtime& rt, const Value& headphones) {
    auto transition = rt.module<display::Transition>("Transition");
    if (!transition || headphones.isNil()) return;
    transition->from(headphones,
                     Table::record({{"alpha", 0},
                                    {"xScale", kStartScale * headphones.get("xScale").number().value_or(1)},
                                    {"yScale", kStartScale * headphones.get("yScale").number().value_or(1)},
                                    {"delay", kFadeInDelayMs},
                                    {"time", kFadeInMs},
                                    {"transition", "inOutQuad"}}));
    transition->to(headphones,
                   Table::record({{"alpha", 0},
                                  {"delay", kFadeOutDelayMs},
                                  {"time", kFadeOutMs},
                                  {"transition", "inOutQuad"},
                                  {"onComplete", Value::function([&rt](const Args&) {
                                       plugin::stage::Stage::of(rt, "The splash")->renderScene("title");
                                       return Value();
                                   })}}));
}

}  // namespace

Value makeScene(core::Runtime& rt) {
    auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
    const Value stage = rt.constant("STAGE");
    // The listener owns the handle of its own subscription and ends it at the change;
    // the handle holds the listener weakly, so the two do not keep each other alive.
    auto self = std::make_shared<platform::Scoped>();
    *self = dispatcher->connect(stage, [&rt, self](const TableRef& event) {
        const Value phase = event->get("phase");
        if (phase == Value("ready")) {
            startTweens(rt, event->get("collection").get("headphones"));
        } else if (phase == Value("change")) {
            self->reset();
        }
    });
    return Value(Table::record({{"headphones", "~vHeadphones"}}));
}

platform::DisplayObjectRef headphonesFrame(core::Runtime& rt) {
    const Value still = rt.constant("SPRITES").get("still");
    if (!still.isFunction()) return nullptr;
    return still.call({Value("headphones")}).object<platform::DisplayObject>();
}

platform::DisplayObjectRef vHeadphones(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    auto group = display ? display->newGroup() : platform::DisplaySystem::of(rt.platform()).newGroup();
    for (int side = 0; side < 2; ++side) {
        auto half = headphonesFrame(rt);
        // A missing frame leaves out its half; the group is returned even when it stays empty.
        if (!half) continue;
        group->insert(half);
        // The right edge at x 0: the halves meet edge to edge on the centre line (the frame
        // is drawn so that its glow runs on across that edge).
        half->anchorX = 1;
        half->x = 0;
        half->y = 0;
        // Turning only the sign keeps the frame's own size: with a frame 200 wide, the first half
        // covers -200 to 0 and the second 0 to 200.
        if (side == 1) half->xScale = -half->xScale;  // mirrored: extends to the right of x 0
    }
    group->anchorChildren = true;
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.5);
    group->set("fullScale", group->xScale);
    return group;
}

void addModules(core::ModuleTable& table) {
    // The scene's module value is the description itself, made on loading, whereas the view's is a
    // function that builds a new group at each call.
    table.add("com.kovira.scene.bestExperience", makeScene);
    table.add("com.kovira.scene.bestExperience.vHeadphones", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) { return Value(vHeadphones(rt)); });
    });
}

}  // namespace kovira::scene::bestExperience
