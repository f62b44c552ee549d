#pragma once
// Saving a file so that a crash or a power cut never leaves it half written, and keeping
// an unreadable one aside instead of overwriting it.

#include <filesystem>
#include <string>
#include <vector>

namespace kovira::platform {

/// Replaces `target` with `text` in one step: writes `temp` (a name in the same folder
/// that nothing else writes) and flushes it to the disk, renames it over `target` and
/// flushes the folder. Gives "" when done; otherwise what failed ("could not write
/// <temp>: <reason>" or "could not replace <target>: <reason>"), the temporary file gone.
std::string replaceFile(const std::filesystem::path& target, const std::filesystem::path& temp,
                        const std::string& text);

/// Renames `file` to `<base>.unreadable-N`, with the first N from 1 not taken; the new
/// path, or empty when it could not be moved.
std::filesystem::path moveAside(const std::filesystem::path& file, const std::filesystem::path& base);

/// Removes the temporary files that saves of `fileName` in `folder` left behind when
/// their process was killed mid-save: "<fileName>.<pid>.tmp" and
/// "<fileName>.<pid>-<n>.tmp" whose process is no longer running and that are older than
/// the file itself (a save under way in another copy of the game is left alone). Gives
/// the files removed.
std::vector<std::filesystem::path> removeStaleTemps(const std::filesystem::path& folder,
                                                    const std::string& fileName);

}  // namespace kovira::platform
