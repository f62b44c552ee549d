#pragma once
// The title's cloud layer: an empty group, its origin at the top centre of the screen
// (`_x` 0.5, `_y` 0, `_orient`), drawn under everything (z −2), filled with clouds by
// its controller ("~cBackgroundParticles") in the frame loop "title".

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

/// A new cloud group (see the file comment).
platform::GroupRef vBackgroundParticles(core::Runtime& rt);

/// The module value of "com.kovira.scene.title.vBackgroundParticles": a constructor
/// without arguments giving the group.
Value makeBackgroundParticlesView(core::Runtime& rt);

}  // namespace kovira::scene::title
