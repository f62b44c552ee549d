#pragma once
// The title's dot pattern: an n × n grid of "img/dotPattern.png" tiles, 64 × 64 content
// units each and anchored at their top-left corner, n = screenWidth / 64 rounded up
// (tile (i, j), from 1, at x 64 (j − 1), y 64 (i − 1)). The grid's group anchors its
// children at their centre and is centred on the screen in either orientation (`_x`
// 0.5, `_y` 0.5, `_orient`) at z −1: square and as wide as the screen's long side, it
// covers the screen both ways. No controller.

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

/// Side of one tile, content units.
inline constexpr double kDotTile = 64;

/// Tiles per side for a screen width: width / 64 rounded up (at least 1).
int dotTilesPerSide(double screenWidth);

/// A new dot pattern group (see the file comment).
platform::GroupRef vBackgroundPattern(core::Runtime& rt);

/// The module value of "com.kovira.scene.title.vBackgroundPattern": a constructor
/// without arguments giving the group.
Value makeBackgroundPatternView(core::Runtime& rt);

}  // namespace kovira::scene::title
