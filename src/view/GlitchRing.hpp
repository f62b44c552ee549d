#pragma once
// A glitch ring: eight faint coloured lights on the ring's circle, at the panels' places,
// that flash behind the light ring when a disc strikes (the ring's controller tweens
// them). It is a centred group, oriented by the stage at the screen centre.

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::view {

/// Alpha of each light of a glitch ring.
constexpr double kGlitchLightAlpha = 0.2;

/// Eight "whiteLight" frames on a circle of radius R′ = screenHeight / 2 − 22, light i
/// at 22.5° + 45° × (i − 1) clockwise from twelve o'clock and turned by that angle like
/// panel i, at alpha 0.2, tinted `rgb`, scaled by 132 × (R′ / 158) / (width / scale)
/// (`width` is a panel's width before scaling in content units, `scale` the content
/// scale), so a light is as wide as a panel of that ring. The group anchors its
/// children at its centre and asks the stage to centre it (`_orient`, `_x` = `_y` =
/// 0.5). Throws std::invalid_argument when `width` is not positive.
platform::GroupRef newGlitchRing(core::Runtime& rt, double width, platform::Color rgb);

/// The module value of "com.kovira.view.GlitchRing": `new` (width, rgb list).
Value makeGlitchRing(core::Runtime& rt);

}  // namespace kovira::view
