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
/// at content size, anchored at its centre, not yet in any group: from the atlas
/// accessor `_C.SPRITES` that start-up publishes, else from an accessor of
/// "img/spritesGlobal" opened for the purpose. Throws std::runtime_error
/// "The sprite name: <name> was not found!" when the sheet lacks the frame: a missing
/// frame is a fault of the assets.
platform::DisplayObjectRef spriteFrame(core::Runtime& rt, const std::string& name);

}  // namespace kovira::view
