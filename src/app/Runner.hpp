#pragma once
// The command line of `kovira`: reads the flags, builds the platform (a window or
// headless), boots the game on it and runs it until exit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ResourceSearch.hpp"
#include "app/Script.hpp"
#include "platform/DeviceProfile.hpp"

namespace kovira::app {

/// Everything the flags decide.
struct RunnerOptions {
    bool headless = false;
    platform::DeviceProfile device = platform::desktopProfile();
    /// Frames to run; absent runs until exit (window closed, a signal, the script).
    std::optional<std::uint64_t> frames;
    bool fullscreen = false;
    /// --window-size WxH: the window's size in screen points (else the size it had when
    /// the game last ended, else 960 x 640).
    std::optional<std::pair<int, int>> windowSize;
    /// --audio-offset MS: the beat clock counts this much behind the music.
    std::optional<double> audioOffsetMs;
    bool stats = false;    ///< print the measured frame times at exit
    bool verbose = false;  ///< developers' console lines on standard output too
    std::filesystem::path documentsDir;
    std::filesystem::path resourceDir;
    std::optional<std::filesystem::path> traceFile;
    std::optional<std::filesystem::path> consoleFile;
    std::optional<std::filesystem::path> scriptFile;
    Script script;  ///< the parsed --script, empty without one
    /// --screenshot FRAME:FILE (repeatable): the screen written at that frame's Draw.
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> screenshots;
    /// --song NAME: start on the game scene with that track instead of the splash.
    std::optional<std::string> song;
    /// --autoplay: a scripted player flings the discs (see app::Autoplayer).
    bool autoplay = false;
    /// --autoplay-miss-at MS: the autoplayer's deliberate wrong fling at the first disc
    /// after MS ms of each run.
    std::optional<double> autoplayMissAtMs;
    /// The autoplayer presses the fling keys instead of dragging (--autoplay-keys).
    bool autoplayKeys = false;
};

/// What the command line asks for: options to run with, the help text, the version, or
/// an error.
struct ParsedArguments {
    std::optional<RunnerOptions> options;
    bool help = false;
    bool version = false;
    std::string error;  ///< set when neither options, help nor version: what was wrong
    int exitCode = 2;   ///< the process's exit code for the error: 2 for bad flags, 1 for missing resources
};

/// Reads an environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process environment.
std::optional<std::string> processEnvironment(const std::string& name);

/// Parses the flags (without the program name). Reads the script file and finds the
/// resource directory (app/ResourceSearch, relative to `executable` when no folder is
/// named); creates nothing.
ParsedArguments parseArguments(const std::vector<std::string>& args,
                               const EnvironmentLookup& env = processEnvironment,
                               const std::filesystem::path& executable = executablePath());

/// The --help text.
std::string usage();

/// Builds the platform and the game and runs them; gives the process exit code (0 after
/// a clean exit, 2 for outputs that cannot be written, 1 for a window or start-up that
/// fails).
int runGame(const RunnerOptions& options);

/// The whole program: parse, then run; errors on stderr with exit code 2 (1 when the
/// resources are missing).
int runMain(int argc, char** argv);

}  // namespace kovira::app
