#pragma once
// A script of timed input for a run (the runner's --script): application events and
// touches, each at a frame or at a time on the platform clock.
//
// The file is JSON lines: one object per line; blank lines and lines whose first
// non-blank character is '#' are skipped. Each object has
//   - exactly one of "frame" (a whole number >= 0: the frame, counting from 0, at whose
//     Input stage the entry is delivered) or "time" (ms >= 0: delivered at the Input
//     stage of the first frame whose time has reached it);
//   - exactly one of "app" ("suspend", "resume" or "exit"; start is the platform's own),
//     "touch" ("began", "moved", "ended" or "cancelled") with "x" and "y" in content
//     units and an optional "id" (a whole number >= 0, default 1), "key" (a key
//     press by its lower-case name, as the window reports it: "r", "keypad 8" …), or
//     "pad" (a gamepad: a button pressed, "a", "b", "start", "dpleft" …; a stick moved,
//     "leftx", "lefty", "rightx", "righty" with "value" −1 … 1, y down; a trigger,
//     "lefttrigger", "righttrigger" with "value" 0 … 1; or "connected", "disconnected").
// Any other key is an error, so that a misspelt key does not pass unnoticed. Entries due
// in the same frame are delivered in file order.
//
//   {"frame": 120, "app": "suspend"}
//   {"time": 2000, "touch": "began", "x": 240, "y": 160, "id": 1}
//   {"frame": 300, "key": "keypad 8"}
//   {"frame": 310, "pad": "leftx", "value": 1.0}

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.hpp"

namespace kovira::app {

/// A script that cannot be read or has a malformed line; the message names the line.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// One timed input.
struct ScriptEntry {
    std::optional<std::uint64_t> frame;  ///< due at this frame's Input stage
    std::optional<double> timeMs;        ///< or once the clock has reached this
    std::optional<platform::AppEvent> app;
    std::optional<platform::TouchInput> touch;
    std::optional<std::string> key;  ///< a key press by name ("r" …)
    std::optional<platform::PadInput> pad;
    int line = 0;  ///< line in the file, counting from 1
};

class Script {
  public:
    /// Parses script text; throws ScriptError "line N: …" for the first bad line.
    static Script parse(std::string_view text);
    /// Reads and parses a script file; throws ScriptError when it cannot be read.
    static Script load(const std::filesystem::path& file);

    /// Delivers, in file order, every entry due at the platform's current frame and time
    /// that has not been delivered yet. Called at the Input stage.
    void feed(platform::Platform& p);
    /// True once every entry has been delivered.
    bool finished() const { return delivered_ == entries_.size(); }
    const std::vector<ScriptEntry>& entries() const { return entries_; }

  private:
    std::vector<ScriptEntry> entries_;
    std::vector<bool> done_;
    std::size_t delivered_ = 0;
};

}  // namespace kovira::app
