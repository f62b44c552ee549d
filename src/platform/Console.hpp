#pragma once
// The console every module prints to. Lines go to standard output and, while a test
// captures them, into a buffer it can read back.

#include <functional>
#include <string>
#include <vector>

namespace kovira::platform {

class Console {
public:
    /// Writes one message (a newline is added).
    void print(const std::string& text);
    /// Reports a failure caught at a callback boundary: "<where>: <message>".
    void error(const std::string& where, const std::string& message);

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
    bool capturing_ = false;
    bool echo_ = true;
    std::vector<std::string> captured_;
    std::function<void(const std::string&)> sink_;
};

}  // namespace kovira::platform
