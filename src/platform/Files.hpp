#pragma once
// Saving a file so that a crash or a power cut never leaves it half written, and keeping
// an unreadable one aside instead of overwriting it.

#include <filesystem>
#include <string>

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

}  // namespace kovira::platform
