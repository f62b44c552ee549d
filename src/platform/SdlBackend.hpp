#pragma once
// The window back end: a resizable SDL window with a renderer, mouse and touch screen
// delivered as touches, window changes as application events, and frames paced to the
// content frame rate by the real clock.
//
// The game draws exactly the picture the headless back end draws for the same device
// profile: a render target of the profile's pixels (turned to the content's
// orientation), with the content letterboxed in it as on that device. Each frame that
// picture is scaled uniformly into the window, centred, with black beyond and linear
// filtering, so a resize, full screen or a screen of another density never changes
// the layout, the metrics or the sheet variant, and never cuts anything off. Touches
// map back through the same transform. A window exactly the picture's size is drawn
// into directly (the same picture, one full-screen copy a frame less).
//
// Game controllers (gamepads) are read through SDL's game controller API, plugged in
// and out while the game runs: each one is opened when SDL reports it, its buttons and
// sticks are delivered as pad input, and its arrival or departure as a pad connected or
// disconnected. A machine where the controller subsystem will not start simply has no
// gamepads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Platform.hpp"

struct SDL_Window;
struct SDL_Texture;
struct SDL_Rect;
union SDL_Event;

namespace kovira::platform {

/// How the window opens.
struct WindowOptions {
    std::string title = "Kovira";
    int width = 960;  ///< window size in screen points; landscape, as the game is shown
    int height = 640;
    bool fullscreen = false;  ///< full screen at the desktop's resolution (F11 toggles)
};

/// Thrown when SDL cannot give a window or a renderer.
class WindowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SdlBackend : public Backend {
  public:
    /// Opens the window and its renderer (accelerated when the machine has one, software
    /// otherwise); throws WindowError when neither works. Only video is initialised.
    explicit SdlBackend(WindowOptions options = {});
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    const char* name() const override { return "sdl"; }
    /// Milliseconds since the window opened, from the high-resolution counter.
    double clockMs() const override;
    void start(Platform& p) override;
    /// Window, mouse and touch events, then the input source, then the letterbox clear.
    void pollEvents(Platform& p) override;
    /// Presents the frame, then waits until the next frame is due.
    void finishFrame(Platform& p) override;
    /// The device profile's pixels as shown (the picture's size); the window's drawable
    /// size only where the renderer cannot draw into a texture.
    std::pair<int, int> screenPixels(const Platform& p) const override;
    /// Where the picture stands in the window's drawable, in drawable pixels.
    SDL_Rect pictureRect(const Platform& p) const;
    /// The window's size in screen points when it last was not full screen (what a
    /// later start opens with).
    std::pair<int, int> windowedSize() const { return windowedSize_; }
    SDL_Renderer* renderer() const override { return renderer_; }
    /// Hands the address to the desktop's opener (SDL_OpenURL).
    bool openUrl(const std::string& url, std::string& error) override;
    /// The window itself.
    SDL_Window* window() const { return window_; }

    /// Called at every Input stage after the window's own events (the runner's script).
    void setInputSource(std::function<void(Platform&)> source) { input_ = std::move(source); }

    /// How many game controllers are open now.
    std::size_t padCount() const { return pads_.size(); }

    /// Switches between a window and full screen.
    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    /// The renderer SDL chose ("opengl", "software" …), whether it is accelerated and
    /// has vsync, and the video driver ("x11", "wayland" …).
    std::string rendererDescription() const;

  private:
    void handle(Platform& p, const SDL_Event& e);
    void handleWindowEvent(Platform& p, const SDL_Event& e);
    void handlePad(Platform& p, const SDL_Event& e);
    void suspend(Platform& p);
    void resume(Platform& p);
    /// Ends every touch in progress with the phase cancelled (focus lost, suspend).
    void cancelTouches(Platform& p);
    /// Where a touch comes from: (touch device, finger), or the mouse.
    using TouchSource = std::pair<std::int64_t, std::int64_t>;
    void touch(Platform& p, TouchPhase phase, TouchSource source, double px, double py);
    /// A point in window coordinates (screen points) in drawable pixels.
    std::pair<double, double> windowToPixels(double x, double y) const;
    /// A point in drawable pixels in picture pixels.
    std::pair<double, double> drawableToPicture(const Platform& p, double x, double y) const;
    /// The drawable's size in pixels.
    std::pair<int, int> drawableSize() const;
    /// Points the renderer at the picture (made or remade at the profile's size) and
    /// clears it: black, with the content area shaded.
    void beginPicture(Platform& p);
    /// Puts the picture into the window.
    void showPicture(const Platform& p);
    void pace(const Platform& p);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;
    std::pair<int, int> pictureSize_{0, 0};
    bool usePicture_ = true;  ///< false where the renderer has no render targets
    bool direct_ = false;     ///< this frame draws straight into a window of the picture's size
    std::pair<int, int> windowedSize_{0, 0};
    bool fullscreen_ = false;
    bool suspended_ = false;
    std::uint64_t counterStart_ = 0;
    double counterPerMs_ = 1;
    std::optional<double> nextFrameDue_;  ///< ms on this back end's clock
    struct ActiveTouch {
        std::uint64_t id;
        double px, py;  ///< last position, drawable pixels
    };
    /// Touches in progress by source; every press gets a fresh id.
    std::map<TouchSource, ActiveTouch> active_;
    std::uint64_t nextTouchId_ = 1;
    std::function<void(Platform&)> input_;
    bool padsStarted_ = false;
    /// Open game controllers by joystick instance id (SDL_GameController*).
    std::map<std::int32_t, void*> pads_;
};

}  // namespace kovira::platform
