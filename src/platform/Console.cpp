/*
 * Passes each message, in a fixed order, to the capture buffer, standard output and the sink. The
 * printing methods share one writer and differ in whether they ask for the terminal, which `echo_`
 * can still withhold.
 */
#include "platform/Console.hpp"

#include <cstdio>

namespace kovira::platform {

void Console::print(const std::string& text) { write(text, verbose_); }

void Console::notice(const std::string& text) { write(text, true); }

void Console::write(const std::string& text, bool toTerminal) {
    if (capturing_) captured_.push_back(text);
    if (echo_ && toTerminal) {
        // Written by length, so a null byte inside the text does not cut it short.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (sink_) sink_(text);
}

void Console::error(const std::string& where, const std::string& message) { notice(where + ": " + message); }

void Console::capture(bool echo) {
    capturing_ = true;
    echo_ = echo;
    captured_.clear();
}

std::string Console::capturedText() const {
    std::string out;
    for (const auto& line : captured_) {
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace kovira::platform
