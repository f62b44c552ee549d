#pragma once
// The window's size and full-screen state between starts: "window.json" in the
// documents folder, apart from the data file (it is the desktop's, not the game's).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/Scoped.hpp"

namespace kovira::core {
class OptionsStore;
}
namespace kovira::platform {
class Platform;
}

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

/// The window as the full-screen option sees it; a window's back end, or a stand-in
/// where there is none (headless).
struct FullScreenWindow {
    std::function<bool()> fullscreen;
    std::function<void(bool)> setFullscreen;
    /// The size outside full screen, screen points (what window.json keeps).
    std::function<std::pair<int, int>()> windowedSize;
};

/// A window that is only its saved state (`saved`, or the defaults): headless runs.
FullScreenWindow stateOnlyWindow(const std::optional<WindowState>& saved);

/// Keeps the options' full screen and the window as one, until the handle ends. The
/// option starts as the window is; a change of the option (the options overlay)
/// switches the window as F11 does and saves window.json at once; a switch by F11, or
/// one the window refused, reaches the option at the next frame.
[[nodiscard]] platform::Scoped keepFullScreen(core::OptionsStore& options, platform::Platform& platform,
                                              const std::filesystem::path& documents,
                                              FullScreenWindow window);

}  // namespace kovira::app
