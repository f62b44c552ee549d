#pragma once
// The interface effects: short synthesised sounds for buttons, closing a menu,
// a matched disc, and an unlocked achievement.

#include <string>
#include <vector>

#include "Dsp.hpp"

namespace kovira::tools {

/// One effect: its file name (in "sfx/") and its rendered, mastered sound.
struct Effect {
    std::string file;
    Bus sound;
};

/// Renders every effect of the game: "Throb067.mp3" (button), "Throb009.mp3"
/// (close), "Throb068.mp3" (match) and "achievement.mp3".
std::vector<Effect> renderEffects();

}  // namespace kovira::tools
