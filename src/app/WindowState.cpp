/*
 * Keeps the window's size and full-screen flag in a small JSON file. Loading answers a missing
 * file, broken JSON and a size out of range in the same way, with no state, so the caller needs
 * one fallback only.
 */
#include "app/WindowState.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Files.hpp"
#include "value/Json.hpp"

namespace kovira::app {

namespace {

constexpr const char* kFileName = "window.json";
// Sizes outside these are a broken file, not a window anyone had.

}  // namespace

std::optional<WindowState> loadWindowState(const std::filesystem::path& documents) {
    std::ifstream in(documents / kFileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const Value v = parseJson(text.str());
        const auto w = v.get("width").number(), h = v.get("height").number();
        // Both sides must be present and from 100 to 16384 inclusive; testing before the casts
        // keeps huge numbers out of int.
        if (!w || !h || *w < kSmallestWindow || *h < kSmallestWindow || *w > kLargestWindow || *h > kLargestWindow)
            return std::nullopt;
        WindowState s;
        s.width = static_cast<int>(*w);
        s.height = static_cast<int>(*h);
        // A missing flag counts as windowed.
        s.fullscreen = v.get("fullscreen") == Value(true);
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool saveWindowState(const std::filesystem::path& documents, const WindowState& state) {
    // The process id gives two running copies different temporary files.
    const auto temp = documents / (std::string(kFileName) + "." + std::to_string(::getpid()) + ".tmp");
    const std::string text = writeJson(Value(Table::record(
                                 {{"width", state.width}, {"height", state.height}, {"fullscreen", state.fullscreen}}))) +
                             "\n";
    return platform::replaceFile(documents / kFileName, temp, text).empty();
}

}  // namespace kovira::app
