#pragma once
// The headphones splash: the first scene, a picture of headphones that fades in
// (0.2–2.2 s after STAGE.ready), stays, fades out (2.4–3.4 s) and then asks the stage
// for the title scene, once.
//
// Modules: "com.kovira.scene.bestExperience" (the scene: the description
// {headphones = "~vHeadphones"}, whose loading subscribes its STAGE listener) and
// "com.kovira.scene.bestExperience.vHeadphones" (the view).

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::scene::bestExperience {

/// The scene module's value: subscribes the scene's STAGE listener (STAGE.ready starts
/// the two tweens, STAGE.change unsubscribes it) and gives the description.
Value makeScene(core::Runtime& rt);

/// The view: a group of two "headphones" frames anchored at their right edge at x 0,
/// the second mirrored, so they meet at the group's centre; the group is anchored at
/// its centre, placed at the middle of the screen (`_orient`, `_x` 0.5, `_y` 0.5) and
/// keeps its scale as `fullScale`.
platform::DisplayObjectRef vHeadphones(core::Runtime& rt);

/// One "headphones" frame of the global sheet (`_C.SPRITES`); null while the sheet is
/// missing or lacks it.
platform::DisplayObjectRef headphonesFrame(core::Runtime& rt);

/// Adds both modules to the table.
void addModules(core::ModuleTable& table);

}  // namespace kovira::scene::bestExperience
