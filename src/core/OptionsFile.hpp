#pragma once
// The player's options on disk: options.json in the documents folder, written so that a
// crash mid-save never leaves it half written, and read so that a broken file is kept
// aside (with a console line) and its good values carried on. Full screen is not kept
// here: the window state (window.json) holds it.

#include <filesystem>

#include "core/Options.hpp"

namespace kovira::core {

class Runtime;

/// The options file of a documents folder.
std::filesystem::path optionsFilePath(const Runtime& rt);

/// Reads the options file: its values, the defaults for the ones it lacks. Temporary
/// files of saves that never finished are removed first. A file that does not decode,
/// or holds a value of the wrong kind or out of range, is kept aside as
/// options.json.unreadable-N and replaced by what could be read of it.
Options readOptionsFile(Runtime& rt);

/// Writes the options file in one step; false (with a console line) when it could not.
bool writeOptionsFile(Runtime& rt, const Options& options);

/// Reads the file into rt.options() and saves every later change: the handle ends the
/// saving.
[[nodiscard]] platform::Scoped keepOptions(Runtime& rt);

}  // namespace kovira::core
