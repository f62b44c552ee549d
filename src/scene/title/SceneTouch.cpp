/*
 * Lets a display object receive its own touches through a replaceable `touch` function, and turns
 * drags on a panel ring into gestures. The listener id stored on the object doubles as the mark
 * that it is registered, so registering, unregistering and asking all rely on that one field.
 */
#include "scene/title/SceneTouch.hpp"

#include <cmath>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "plugin/Stage/Stage.hpp"

namespace kovira::scene::title {

namespace {
// The field keeping the registration's platform listener id.
constexpr const char* kField = "_ownTouchListener";
}  // namespace

void listenToOwnTouch(const platform::DisplayObjectRef& object) {
    if (!object || hearsOwnTouch(*object)) return;
    std::weak_ptr<platform::DisplayObject> weak = object;
    // The `touch` function is looked up at each event, so swapping it needs no new registration. A
    // handler that returns nothing still counts as having handled the touch, because the result is
    // compared with false alone.
    const platform::ListenerId id = object->addEventListener("touch", [weak](const TableRef& event) {
        auto self = weak.lock();
        if (!self) return false;
        const Value handler = self->get("touch");
        if (!handler.isFunction()) return false;
        return handler.call({Value(std::static_pointer_cast<Object>(self)), Value(event)}) != Value(false);
    });
    object->set(kField, static_cast<double>(id.id));
}

void stopOwnTouch(const platform::DisplayObjectRef& object) {
    if (!object) return;
    const auto id = object->get(kField).number();
    if (!id) return;
    object->removeEventListener(platform::ListenerId{static_cast<std::uint64_t>(*id)});
    // Clearing the id is what allows a later `listenToOwnTouch` to register again.
    object->set(kField, Value());
}

bool hearsOwnTouch(const platform::DisplayObject& object) { return object.get(kField).isNumber(); }

RingGesture followRingTouch(core::Runtime& rt, const platform::DisplayObjectRef& scene,
                            platform::Group& panels, double restRotation, const TableRef& event) {
    if (!event || !scene) return RingGesture::None;
    const Value phase = event->get("phase");
    const double dx = event->get("x").number().value_or(0) - event->get("xStart").number().value_or(0);
    auto methods = rt.module<display::DisplayMethods>("DisplayMethods");
    if (phase == Value("moved")) {
        // Focus is taken at the first move, and `isFocus` keeps later moves from asking for it
        // again.
        if (!scene->get("isFocus").truthy()) {
            if (methods) methods->setStageFocus(scene);
            scene->set("isFocus", true);
        }
        // Set from the rest angle and the whole distance, not added up per event: a press at 100
        // dragged to 150 gives rest + 5 degrees.
        panels.rotation = restRotation + dx * kRingDegreesPerUnit;
        return RingGesture::None;
    }
    if (phase != Value("ended") && phase != Value("cancelled")) return RingGesture::None;
    if (methods) methods->removeStageFocus();
    scene->set("isFocus", Value());
    // A distance of 9 is a tap, while exactly 10 is already a turn. The panels keep their dragged
    // angle here, so the caller has to settle them.
    if (std::abs(dx) < kRingTapDistance) return RingGesture::Tap;
    return dx > 0 ? RingGesture::TurnRight : RingGesture::TurnLeft;
}

// Without a published stage nothing can lie on top, so the answer is true.
bool nothingOverScene(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    if (!stage) return true;
    const platform::DisplayObjectRef scene = stage->getCurrentScene();
    for (const auto& root : stage->liveRootGroups())
        if (root && root != scene) return false;
    return true;
}

}  // namespace kovira::scene::title
