#pragma once
// The window's size and full-screen state between starts: "window.json" in the
// documents folder, apart from the data file (it is the desktop's, not the game's).

#include <filesystem>
#include <optional>
#include <string>

namespace kovira::app {

/// The window sizes the game opens, either side, screen points.
inline constexpr int kSmallestWindow = 100, kLargestWindow = 16384;

struct WindowState {
    int width = 960;  ///< screen points, outside full screen
    int height = 640;
    bool fullscreen = false;
};

/// The state saved in `documents`; absent when there is none or it does not read as
/// one (a broken file is no reason to refuse the window: the defaults serve). A broken
/// file is kept aside as "window.unreadable-N", and `problem` (when given) says so for
/// the console; the next save writes a good file in its place.
std::optional<WindowState> loadWindowState(const std::filesystem::path& documents,
                                           std::string* problem = nullptr);

/// Saves the state by a temporary file and a rename, so a crash mid-write leaves the
/// old file; false when it cannot be written.
bool saveWindowState(const std::filesystem::path& documents, const WindowState& state);

}  // namespace kovira::app
