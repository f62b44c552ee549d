#pragma once
// The sound of each track: key, chords, instruments and energy, from the calm
// first track to the driving last one, and the title music.

#include "Composer.hpp"

namespace kovira::tools {

/// The title music's name ("music/exposure.mp3") and tempo in quarter notes per minute.
inline constexpr const char* kTitleName = "exposure";
inline constexpr double kTitleBpm = 100.0;

/// The style of the named track at the given tempo. The six tracks and the title
/// have their own; any other name gets a mid-energy style seeded by the name.
Style styleFor(const std::string& name, double bpm);

}  // namespace kovira::tools
