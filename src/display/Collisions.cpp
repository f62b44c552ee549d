/*
 * Sets two callbacks on the physics world: one turns contacts into "collision" events, the other
 * tells it which objects have left the display.
 */
#include "display/Collisions.hpp"

#include "platform/display/DisplayObject.hpp"
#include "platform/physics/World.hpp"

namespace kovira::display {

void routeCollisions(platform::Platform& platform) {
    auto& world = platform.physics();
    world.setEventSink([](const ObjectRef& target, const TableRef& event) {
        if (auto object = std::dynamic_pointer_cast<platform::DisplayObject>(target))
            object->dispatchEvent("collision", event);
    });
    world.setRemovedProbe([](const Object& object) {
        // An object that is not a display object does not count as removed.
        const auto* shown = dynamic_cast<const platform::DisplayObject*>(&object);
        return shown && shown->removed();
    });
}

}  // namespace kovira::display
