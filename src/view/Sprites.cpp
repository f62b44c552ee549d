#include "view/Sprites.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Atlas.hpp"

namespace kovira::view {

platform::DisplayObjectRef spriteFrame(core::Runtime& rt, const std::string& name) {
    // the accessor start-up publishes; runs without start-up open the sheet themselves
    // (the atlas loads it once)
    auto sprites = rt.constant("SPRITES").object<display::AtlasAccessor>();
    if (!sprites)
        if (auto atlas = rt.module<display::Atlas>("Atlas")) sprites = atlas->open("img/spritesGlobal");
    if (!sprites) throw std::runtime_error("The sprite sheet img/spritesGlobal is not loaded");
    auto made = sprites->still(name);
    if (!made) throw std::runtime_error("The sprite name: " + name + " was not found!");
    return made;
}

}  // namespace kovira::view
