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

/// The calibration click track: kClickBeats clicks kClickBeatSeconds apart (120 a
/// minute), the first kClickLeadSeconds into the file (the mixer's fade-in from
/// silence never touches it). The game's calibration screen counts beats by the same
/// figures.
inline constexpr int kClickBeats = 20;
inline constexpr double kClickBeatSeconds = 0.5;
inline constexpr double kClickLeadSeconds = 0.25;

/// Renders every effect of the game: "Throb067.mp3" (button), "Throb009.mp3"
/// (close), "Throb068.mp3" (match), "achievement.mp3" and the calibration click
/// track "calibrate_click.mp3".
std::vector<Effect> renderEffects();

}  // namespace kovira::tools
