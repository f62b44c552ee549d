#pragma once
// The HUD's view: two thin energy bars at the left and right edges of the screen, the
// best time of the track at the top right and the run's time at the top left. The
// run's time stays invisible during the run; the game-over screen and the share
// message read its text.
//
// The view is a group whose `collection` holds the elements by name (`time`,
// `bestTime`, `leftBar`, `rightBar`, and `stage` = the group itself) and which asks
// for its controller (`_controller` true: "com.kovira.scene.game.cHud", called with
// the view). Until the HUD is placed (STAGE.ready) the bars stand at the default
// orientation's table positions, hidden at yScale 0.001 with their full height kept
// as `startScale` 1.

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::game {

namespace hudView {
constexpr double kBarWidth = 8;          ///< content units
constexpr double kBarHeightShare = 0.7;  ///< of `screenHeight`
constexpr double kHiddenScale = 0.001;   ///< the bars' yScale before a run
}  // namespace hudView

/// Builds the HUD view in the runtime's display framework (the "display" group must
/// be loaded: `Display`, `DisplayMethods`, `Transition`). Sizes follow `SMALLSCREEN`;
/// the best time takes the colour of the stored `currentSong` (white when none).
platform::GroupRef newHudView(core::Runtime& rt);

/// The module value of "com.kovira.scene.game.vHud": a constructor without arguments
/// giving the view.
Value makeHudView(core::Runtime& rt);

}  // namespace kovira::scene::game
