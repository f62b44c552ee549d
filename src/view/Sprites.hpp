#pragma once
// Where the views take their sprite frames from: one function, so that the panels,
// the shards, the glitch rings and the buttons share a single way in to the global
// sheet; and the buttons that widen to fit their labels.

#include <functional>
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

/// A button frame that stretches: the frames "<name>Left", "<name>Middle" and
/// "<name>Right" of the global sheet (caps, and a middle drawn to be stretched) side by
/// side in a group, centred on the group's origin like spriteFrame's images, as wide as
/// the whole frame `name` until setStretchWidth. Throws as spriteFrame does.
platform::GroupRef stretchFrame(core::Runtime& rt, const std::string& name);

/// Lays the pieces of a stretchFrame out `width` content units wide (never narrower than
/// its two caps), centred on the group's origin.
void setStretchWidth(platform::Group& frame, double width);

/// The width the pieces of a stretchFrame now span (content units, before the group's
/// own scale).
double stretchWidth(const platform::Group& frame);

/// The width a button takes so that its label fits: its own `width` while the label
/// (`labelWidth` at full size) fits in `share` of it; wider as the label needs, up to
/// 1.5 × `width`; past that only as far as keeps the label at 0.75 of its size; never past
/// `limit` (the room the screen has), nor narrower than `width`. The label then shrinks
/// to `share` of the result.
double buttonWidthFor(double width, double labelWidth, double share, double limit);

/// Calls `fit` now and after every change of language (LOCALIZER.translated), for as
/// long as `button` lives: a button that widens for its label follows the label's
/// translation.
void keepFitted(core::Runtime& rt, platform::Group& button, std::function<void()> fit);

}  // namespace kovira::view
