/*
 * Reads and writes the window's saved state and ties the full-screen option to the real window.
 * The window is the authority: the option adopts its state at the start and follows it each frame,
 * while a changed option is only a request that the window may turn down. The state saved after
 * such a request is therefore read back from the window.
 */
#include "app/WindowState.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/Options.hpp"
#include "platform/Files.hpp"
#include "platform/Platform.hpp"
#include "value/Json.hpp"

namespace kovira::app {

namespace {

constexpr const char* kFileName = "window.json";
// Sizes outside these are a broken file, not a window anyone had.

}  // namespace

std::optional<WindowState> loadWindowState(const std::filesystem::path& documents, std::string* problem) {
    const auto file = documents / kFileName;
    // Temporary names carry the process id, so one left by a run that died mid-save would not
    // normally be overwritten by a later run's save.
    platform::removeStaleTemps(documents, kFileName);
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::string why;
    try {
        const Value v = parseJson(text.str());
        const auto w = v.get("width").number(), h = v.get("height").number();
        // The range is checked on the doubles before the casts, since converting a double that
        // does not fit an int is undefined. A fraction is cut off: 960.7 gives 960.
        if (w && h && *w >= kSmallestWindow && *h >= kSmallestWindow && *w <= kLargestWindow &&
            *h <= kLargestWindow) {
            WindowState s;
            s.width = static_cast<int>(*w);
            s.height = static_cast<int>(*h);
            // A missing or non-boolean flag means windowed; it does not make the file count as
            // broken.
            s.fullscreen = v.get("fullscreen") == Value(true);
            return s;
        }
        why = "holds no window size from " + std::to_string(kSmallestWindow) + " to " +
              std::to_string(kLargestWindow);
    } catch (const std::exception&) {
        why = "does not decode";
    }
    const auto aside = platform::moveAside(file, documents / "window");
    if (problem)
        *problem = "kovira: " + file.string() + " " + why +
                   (aside.empty() ? "; it could not be moved aside" : "; kept it as " + aside.string()) +
                   " and opened the window at its default size";
    return std::nullopt;
}

bool saveWindowState(const std::filesystem::path& documents, const WindowState& state) {
    const auto temp = documents / (std::string(kFileName) + "." + std::to_string(::getpid()) + ".tmp");
    const std::string text =
        writeJson(Value(Table::record(
            {{"width", state.width}, {"height", state.height}, {"fullscreen", state.fullscreen}}))) +
        "\n";
    return platform::replaceFile(documents / kFileName, temp, text).empty();
}

FullScreenWindow stateOnlyWindow(const std::optional<WindowState>& saved) {
    // The three functions share this one state, so a switch made through one is seen by the others
    // for as long as any of them lives.
    auto state = std::make_shared<WindowState>(saved.value_or(WindowState{}));
    return {[state] { return state->fullscreen; }, [state](bool on) { state->fullscreen = on; },
            [state] { return std::pair<int, int>(state->width, state->height); }};
}

platform::Scoped keepFullScreen(core::OptionsStore& options, platform::Platform& platform,
                                const std::filesystem::path& documents, FullScreenWindow window) {
    auto shared = std::make_shared<FullScreenWindow>(std::move(window));
    // Done before the listener below is added, so taking over the window's state at the start
    // neither switches the window nor saves the file.
    options.update([&](core::Options& o) { o.fullScreen = shared->fullscreen(); });
    auto changed = std::make_shared<platform::Scoped>(
        options.listen([shared, documents, &platform](const core::Options& now, const core::Options& before) {
            // The second test ends the round trip: when the frame step copies the window's state
            // into the option, the two already agree and nothing is switched again.
            if (now.fullScreen == before.fullScreen || now.fullScreen == shared->fullscreen()) return;
            shared->setFullscreen(now.fullScreen);
            const auto [w, h] = shared->windowedSize();
            if (!saveWindowState(documents, {w, h, shared->fullscreen()}))
                platform.console().notice("kovira: could not save the window's state in " +
                                          documents.string());
        }));
    auto followed = std::make_shared<platform::Scoped>(
        platform.onFrameStage(platform::FrameStage::Input, [shared, &options] {
            const bool on = shared->fullscreen();
            if (options.get().fullScreen != on) options.update([on](core::Options& o) { o.fullScreen = on; });
        }));
    // The closure owns both subscriptions, and ending the handle ends them. They refer to
    // `options` and `platform` directly, so both must outlive the handle.
    return platform::Scoped(0, [changed, followed] {
        followed->reset();
        changed->reset();
    });
}

}  // namespace kovira::app
