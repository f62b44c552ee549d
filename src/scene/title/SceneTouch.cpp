#include "scene/title/SceneTouch.hpp"

namespace kovira::scene::title {

namespace {
// The field keeping the registration's platform listener id.
constexpr const char* kField = "_ownTouchListener";
}  // namespace

void listenToOwnTouch(const platform::DisplayObjectRef& object) {
    if (!object || hearsOwnTouch(*object)) return;
    std::weak_ptr<platform::DisplayObject> weak = object;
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
    object->set(kField, Value());
}

bool hearsOwnTouch(const platform::DisplayObject& object) { return object.get(kField).isNumber(); }

}  // namespace kovira::scene::title
