#pragma once
// The game-over screen's buttons ("com.kovira.gameOver.vRetryButton", "…vMenuButton",
// "…vShareButton"). Each is a group of a sprite of the global sheet and its label in
// the font `chalet`, fitted to a share of the sprite's width (the localiser's
// `maxWidth`):
//   vRetryButton  "tryAgainButtonRect", "TRY AGAIN" 24 / 27 (small screens), 0.8 × width;
//                 it has no touch of its own, so a tap on it reaches the backdrop.
//   vMenuButton   "sideButton" mirrored, sticking out of the left screen edge,
//                 "MENU" 12 / 18, 0.7 × width.
//   vShareButton  "sideButton", sticking out of the right screen edge, "SHARE" 12 / 18,
//                 0.6 × width.
// The side buttons hold a transparent hit-testable rectangle of 1.4 × the sprite's
// width by 1.8 × its height centred on the sprite, so a finger need not be exact. On
// small screens their sprite is enlarged: xScale × 1.2, and yScale the same value
// (negative, like xScale, for the mirrored one).
// The group's origin is the point on the screen edge the button sticks out from; the
// screen's description places it there.

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::scene::gameOver {

/// Content units from the top of the screen to the side buttons' middle.
constexpr double kSideButtonTop = 36;

platform::GroupRef vRetryButton(core::Runtime& rt);
platform::GroupRef vMenuButton(core::Runtime& rt);
platform::GroupRef vShareButton(core::Runtime& rt);

/// Adds the three view modules.
void addButtonModules(core::ModuleTable& table);

}  // namespace kovira::scene::gameOver
