#pragma once
// What the runner asks of the game: build it on a platform with these options.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.hpp"
#include "value/Value.hpp"

namespace kovira::app {

struct BootOptions {
    std::filesystem::path resourceDir;   ///< img/, sfx/, music/, model/
    std::filesystem::path documentsDir;  ///< the data file and downloads
    /// Called with every event record the dispatcher sends (the runner's --trace).
    std::function<void(const TableRef& event)> trace;
    /// A track name: start on the game scene with it instead of the splash (--song).
    std::string song;
    /// --audio-offset MS: how much later the beat clock counts than the music it
    /// stands for (else the setting `audioOffsetMs`, else the sound device's buffer).
    std::optional<double> audioOffsetMs;
    /// Plug-ins of the framework's set that start-up does not load itself (Objectives),
    /// by name with their options: loaded after start-up's own and before the data
    /// store's defaults are registered, so that their defaults are registered too.
    std::vector<std::pair<std::string, Value>> plugins;
};

/// A running game: owns the framework runtime built on the platform.
class Game {
  public:
    virtual ~Game() = default;
    /// Why start-up could not complete (empty while it did or is still to come). A game
    /// that failed has asked the platform to exit and saves nothing on the way out.
    virtual std::string startFailure() const { return {}; }
    /// Whether the data could not be saved at exit (a full or read-only folder): what
    /// changed since the last good save is lost.
    virtual bool exitSaveFailed() const { return false; }
};

/// Runs start-up on the platform (installs the application-event listener); the
/// game proper begins when the platform delivers the start event.
std::unique_ptr<Game> boot(platform::Platform& platform, const BootOptions& options);

}  // namespace kovira::app
