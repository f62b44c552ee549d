#pragma once
// Where the gameplay views take their sprite frames from: one function, so that the
// panels, the shards and the glitch rings share a single way in to the global sheet.

#include <string>

#include "platform/display/DisplayObject.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::view {

/// A new still image of a frame of the global sprite sheet ("whiteLight", "black_12" …)
/// at content size, anchored at its centre, not yet in any group. Taken from the
/// atlas accessor `_C.SPRITES` when start-up has published one, otherwise straight from
/// the built sheet "img/spritesGlobal" (base variant). Throws std::runtime_error
/// "The sprite name: <name> was not found!" when the sheet lacks the frame: a missing
/// frame is a fault of the assets.
platform::DisplayObjectRef spriteFrame(core::Runtime& rt, const std::string& name);

}  // namespace kovira::view
