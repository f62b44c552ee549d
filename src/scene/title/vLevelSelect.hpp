#pragma once
// The "LEVEL SELECT" title above the level ring: hidden (alpha 0) until the title scene
// fades it in after PLAY, and kept fitted to the screen by its controller
// (cLevelSelect.hpp).
//
// The view ("com.kovira.scene.title.vLevelSelect", a constructor without arguments)
// is a group holding one text "LEVEL SELECT" in `chalet`, size 50, grey 0.9, centred
// at the group's origin, that the localiser shrinks to 60 % of screenWidth on screen
// (`maxWidth`). The group anchors its children at their bottom centre, keeps
// `startScale`, starts at alpha 0, and is placed by the stage (`_orient` true, `_x` 0.5,
// `_y` 0.32, `_screenY` "top": centred, its bottom edge 32 % of the screen height below
// the top). Fields: `text` is the text object. It asks for its controller
// (`_controller` true: "com.kovira.scene.title.cLevelSelect").

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

/// Builds the view (see the file comment). Throws std::logic_error without the display
/// framework.
platform::GroupRef newLevelSelectView(core::Runtime& rt);

/// The module value of "com.kovira.scene.title.vLevelSelect".
Value makeLevelSelectView(core::Runtime& rt);

}  // namespace kovira::scene::title
