#pragma once
// Start-up: the tables and constants the game shares, the framework and plug-ins
// loaded in order, and the reactions to the application's start, suspend, resume
// and exit. The game proper begins when the data store announces DATA.load.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Boot.hpp"
#include "app/Settings.hpp"
#include "core/Runtime.hpp"
#include "platform/Scoped.hpp"

namespace kovira::app {

/// The largest audio offset, either way, that --audio-offset or a setting may ask for, ms.
inline constexpr double kMaxAudioOffsetMs = 500;

class KoviraGame : public Game {
  public:
    KoviraGame(platform::Platform& platform, const BootOptions& options, core::ModuleTable modules);
    ~KoviraGame() override;

    core::Runtime& runtime() { return *runtime_; }
    const Settings& settings() const { return settings_; }
    /// True once DATA.load has started the game.
    bool started() const { return started_; }
    std::string startFailure() const override { return startFailure_; }
    bool exitSaveFailed() const override { return exitSaveFailed_; }

  private:
    void startUp();
    void onAppEvent(platform::AppEvent e);
    void startGame();
    /// Gives the beat clock its audio offset: --audio-offset, else the setting
    /// `audioOffsetMs`, else the player's stored offset, else the sound device's buffer.
    void applyAudioOffset();
    /// Applies the options the rest of the game does not read itself (the offset, the
    /// player's gains, full screen).
    void applyOptions(const core::Options& now, const core::Options* before);

    platform::Platform& platform_;
    BootOptions options_;
    Settings settings_;
    std::unique_ptr<core::Runtime> runtime_;
    platform::Scoped appListener_;
    platform::Scoped dataLoaded_;      // until the first DATA.load
    platform::Scoped optionsKept_;     // options.json follows every change of the options
    platform::Scoped optionsApplied_;  // a change of the options takes effect at once
    bool started_ = false;
    std::string startFailure_;
    bool exitSaveFailed_ = false;
    std::string startupLanguage_;
};

}  // namespace kovira::app
