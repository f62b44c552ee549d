#include "scene/title/vBackgroundParticles.hpp"

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "platform/display/DisplaySystem.hpp"

namespace kovira::scene::title {

platform::GroupRef vBackgroundParticles(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    auto group = display ? display->newGroup() : platform::DisplaySystem::of(rt.platform()).newGroup();
    group->set("_controller", true);
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0);
    group->set("z", -2);
    // The clouds are soft blurs, as they look at a quarter of the screen's resolution; at
    // the full one, 45 of them scaled up to four times cost a software renderer a dozen
    // screens of blending a frame.
    group->layerResolution = 0.25;
    // They drift slowly: drawn afresh at 20 Hz, and mixed between drawings, they move as
    // smoothly as drawn every frame, for a third of the cost.
    group->layerEvery = 3;
    // Nothing lies under them but the black screen: the layer starts from it, opaque,
    // and takes the place of the screen's clear, laid without blending.
    group->layerOpaque = true;
    return group;
}

Value makeBackgroundParticlesView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(vBackgroundParticles(rt)); });
}

}  // namespace kovira::scene::title
