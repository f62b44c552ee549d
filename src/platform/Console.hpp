#pragma once
// The console every module prints to. Every message reaches the console copy (the
// sink) and, while a test captures them, a buffer it can read back. Standard output
// shows what a player should read (warnings, errors, the exit line: `notice` and
// `error`); the developers' lines (`print`) join it only when the console is verbose.

#include <functional>
#include <string>
#include <vector>

namespace kovira::platform {

class Console {
  public:
    /// Writes one message meant for developers (a newline is added).
    void print(const std::string& text);
    /// Writes one message a player should read: a warning, or the exit line.
    void notice(const std::string& text);
    /// Reports a failure caught at a callback boundary: "<where>: <message>" (a notice).
    void error(const std::string& where, const std::string& message);

    /// Whether developers' lines reach standard output too (off at first).
    void setVerbose(bool verbose) { verbose_ = verbose; }
    bool verbose() const { return verbose_; }

    /// Starts keeping every printed message; `echo` false keeps them off stdout.
    void capture(bool echo = false);
    /// Everything printed since capture() was called.
    const std::vector<std::string>& captured() const { return captured_; }
    /// All captured messages joined with newlines.
    std::string capturedText() const;
    void clearCaptured() { captured_.clear(); }

    /// Extra sink (the runner's console log); called for every message.
    void setSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

  private:
    void write(const std::string& text, bool toTerminal);

    bool capturing_ = false;
    bool echo_ = true;
    bool verbose_ = false;
    std::vector<std::string> captured_;
    std::function<void(const std::string&)> sink_;
};

}  // namespace kovira::platform
