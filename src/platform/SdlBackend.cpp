#include "platform/SdlBackend.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__unix__)
#include <time.h>
#endif

namespace kovira::platform {

namespace {

// The mouse is one more touch source, kept apart from every (device, finger) pair.
constexpr std::pair<std::int64_t, std::int64_t> kMouseSource{-2, -2};

// The pacer sleeps to this many ms before the frame is due and spins the rest: a
// timed sleep wakes a few hundredths of a ms late, and a spin of this length costs
// about 0.6 % of a core at 60 frames a second.
constexpr double kSpinMs = 0.1;

// The content area is filled with this until the display tree draws over it, so the
// letterbox (black) stays visible.
constexpr Uint8 kContentShade[3] = {10, 10, 16};
// Threads of Mesa's software OpenGL (where the player has not chosen a count).
constexpr int kSoftwareGlThreads = 4;

std::string sdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

/// Sleeps `ms` milliseconds (nothing when not above 0), to within the system's timer
/// precision: clock_nanosleep to an absolute time on the monotonic clock where there is
/// one, so that interruptions neither shorten nor lengthen the sleep.
void sleepFor(double ms) {
    if (ms <= 0) return;
#if defined(__unix__)
    timespec due{};
    if (clock_gettime(CLOCK_MONOTONIC, &due) == 0) {
        const auto ns = static_cast<long long>(ms * 1e6);
        due.tv_sec += static_cast<time_t>(ns / 1000000000LL);
        due.tv_nsec += static_cast<long>(ns % 1000000000LL);
        if (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        return;
    }
#endif
    // SDL_Delay counts whole ms and may oversleep by a scheduler tick: sleep the whole
    // ms below the wait and leave the rest to the spin.
    if (ms >= 1) SDL_Delay(static_cast<Uint32>(ms));
}

}  // namespace

SdlBackend::SdlBackend(WindowOptions options) {
    // The runner installs its own SIGINT/SIGTERM handlers, which deliver the exit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Touch screens are read as fingers; the mouse events SDL makes from them would
    // deliver every touch twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The click that brings the window to the front is a touch like any other.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The desktop matches the window to the menu entry (com.kovira.Kovira.desktop, its
    // icon) by the window's class on X11 and its app id on Wayland, which SDL reads from
    // these variables; one the player set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", "com.kovira.Kovira", 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "com.kovira.Kovira", 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "Kovira");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw WindowError(sdlError("cannot start video"));
    // Without a display SDL falls back to drivers that show nothing; a game running
    // unseen is no use unless someone asked for exactly that (tests, SDL_VIDEODRIVER).
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw WindowError("no display to open a window on");
    }

    counterStart_ = SDL_GetPerformanceCounter();
    counterPerMs_ = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(1, options.width), std::max(1, options.height), flags);
    if (!window_) {
        std::string message = sdlError("cannot open a window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw WindowError(message);
    }
    fullscreen_ = options.fullscreen;

    // Mesa's software OpenGL starts a rasterising thread per core (up to 16) and wakes
    // them all for every frame; the game's frames need a few: four keep the busiest
    // screen at 60 fps, and the rest would only spend CPU waking up. A count the player
    // set stays; the setting is taken back once the renderer exists, so that programs
    // the game starts (a browser) do not inherit it.
    const bool capThreads = !SDL_getenv("LP_NUM_THREADS");
    if (capThreads) setenv("LP_NUM_THREADS", std::to_string(kSoftwareGlThreads).c_str(), 0);
    // Vsync only spares tearing; frames are paced by the clock either way, so a renderer
    // without it (or a software one) is just as good.
    for (Uint32 rflags : {Uint32{SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC},
                          Uint32{SDL_RENDERER_ACCELERATED}, Uint32{SDL_RENDERER_SOFTWARE}}) {
        renderer_ = SDL_CreateRenderer(window_, -1, rflags);
        if (renderer_) break;
    }
    if (capThreads) unsetenv("LP_NUM_THREADS");
    if (!renderer_) {
        std::string message = sdlError("cannot create a renderer");
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw WindowError(message);
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    usePicture_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    SDL_GetWindowSize(window_, &windowedSize_.first, &windowedSize_.second);
    if (options.fullscreen) windowedSize_ = {std::max(1, options.width), std::max(1, options.height)};
    // Gamepads are a bonus: without the subsystem the game is played as before. The
    // controllers plugged in already are reported as added at the first events.
    padsStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlBackend::~SdlBackend() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
    pads_.clear();
    if (padsStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

double SdlBackend::clockMs() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - counterStart_) / counterPerMs_;
}

void SdlBackend::start(Platform&) { nextFrameDue_.reset(); }

std::string SdlBackend::rendererDescription() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0) return "unknown";
    std::string text = info.name ? info.name : "unknown";
    text += (info.flags & SDL_RENDERER_ACCELERATED) ? ", accelerated" : ", software";
    if (info.flags & SDL_RENDERER_PRESENTVSYNC) text += ", vsync";
    const char* driver = SDL_GetCurrentVideoDriver();
    text += std::string(" on ") + (driver ? driver : "an unknown video driver");
    return text;
}

void SdlBackend::setFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
}

void SdlBackend::pollEvents(Platform& p) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(p, e);
    if (input_) input_(p);
    beginPicture(p);
}

void SdlBackend::handle(Platform& p, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            p.deliverAppEvent(AppEvent::Exit);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            suspend(p);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            resume(p);
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(p, e);
            break;
        case SDL_KEYDOWN:
            if (!e.key.repeat) {
                std::string name = SDL_GetKeyName(e.key.keysym.sym);
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (!name.empty()) p.deliverKey(name);
            }
            if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) setFullscreen(!fullscreen_);
            // F10 turns the device between portrait and landscape (for a stage that
            // follows the device; the window itself stays as it is).
            if (e.key.keysym.sym == SDLK_F10 && !e.key.repeat)
                p.setDeviceOrientation(p.deviceOrientation() == DeviceOrientation::Portrait
                                           ? DeviceOrientation::LandscapeRight
                                           : DeviceOrientation::Portrait);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                auto [dx, dy] = windowToPixels(e.button.x, e.button.y);
                auto [px, py] = drawableToPicture(p, dx, dy);
                touch(p, TouchPhase::Began, kMouseSource, px, py);
            }
            break;
        case SDL_MOUSEMOTION:
            // Moves count only while the button is held, as a finger on glass.
            if (e.motion.which != SDL_TOUCH_MOUSEID && active_.count(kMouseSource)) {
                auto [dx, dy] = windowToPixels(e.motion.x, e.motion.y);
                auto [px, py] = drawableToPicture(p, dx, dy);
                touch(p, TouchPhase::Moved, kMouseSource, px, py);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                auto [dx, dy] = windowToPixels(e.button.x, e.button.y);
                auto [px, py] = drawableToPicture(p, dx, dy);
                touch(p, TouchPhase::Ended, kMouseSource, px, py);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERAXISMOTION:
            handlePad(p, e);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are fractions of the window.
            auto [w, h] = drawableSize();
            TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                               : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                        : TouchPhase::Moved;
            auto [px, py] = drawableToPicture(p, e.tfinger.x * w, e.tfinger.y * h);
            touch(p, phase, {e.tfinger.touchId, e.tfinger.fingerId}, px, py);
            break;
        }
        default:
            break;
    }
}

void SdlBackend::handlePad(Platform& p, const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // The event names a device index; the controller is known by its joystick's
            // instance id from here on. A device reported twice is opened once.
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (!pad) return;
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            if (pads_.count(id)) {
                SDL_GameControllerClose(pad);
                return;
            }
            pads_[id] = pad;
            p.deliverPad({PadInput::Kind::Connected, {}, 0});
            return;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = pads_.find(e.cdevice.which);
            if (it == pads_.end()) return;
            SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
            pads_.erase(it);
            p.deliverPad({PadInput::Kind::Disconnected, {}, 0});
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            const char* name =
                SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(e.cbutton.button));
            if (name && pads_.count(e.cbutton.which)) p.deliverPad({PadInput::Kind::Button, name, 1});
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const char* name =
                SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(e.caxis.axis));
            if (!name || !pads_.count(e.caxis.which)) return;
            // −32768 … 32767 to −1 … 1: the full push reads 1 either way.
            const double value = std::clamp(e.caxis.value / 32767.0, -1.0, 1.0);
            p.deliverPad({PadInput::Kind::Axis, name, value});
            return;
        }
        default:
            return;
    }
}

void SdlBackend::handleWindowEvent(Platform& p, const SDL_Event& e) {
    switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            p.deliverAppEvent(AppEvent::Exit);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            suspend(p);
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            // X11 reports the window hidden and shown again while it opens; by the time
            // the events are read the window is shown, and that is what counts.
            if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) suspend(p);
            break;
        // Coming back from minimised, a window manager may report any of these.
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) resume(p);
            break;
        // A desktop player who turns to another window has left the game, as a phone
        // call would take them away: the run pauses and "Ready?" waits for their return.
        case SDL_WINDOWEVENT_FOCUS_LOST:
            suspend(p);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) resume(p);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)))
                SDL_GetWindowSize(window_, &windowedSize_.first, &windowedSize_.second);
            break;
        default:
            break;
    }
}

void SdlBackend::suspend(Platform& p) {
    if (suspended_) return;
    suspended_ = true;
    cancelTouches(p);
    p.deliverAppEvent(AppEvent::Suspend);
}

void SdlBackend::resume(Platform& p) {
    if (!suspended_) return;
    suspended_ = false;
    p.deliverAppEvent(AppEvent::Resume);
}

void SdlBackend::cancelTouches(Platform& p) {
    auto active = std::move(active_);
    active_.clear();
    for (const auto& [source, t] : active) {
        auto [x, y] = p.pixelsToContent(t.px, t.py);
        p.deliverTouch({TouchPhase::Cancelled, x, y, t.id});
    }
}

void SdlBackend::touch(Platform& p, TouchPhase phase, TouchSource source, double px, double py) {
    auto it = active_.find(source);
    std::uint64_t id;
    if (phase == TouchPhase::Began) {
        // A press whose release was lost (focus games of the window manager) starts over.
        if (it != active_.end()) active_.erase(it);
        id = nextTouchId_++;
        active_[source] = {id, px, py};
    } else {
        if (it == active_.end()) return;  // a move or release of a press cancelled earlier
        id = it->second.id;
        if (phase == TouchPhase::Moved) {
            it->second.px = px;
            it->second.py = py;
        } else {
            active_.erase(it);
        }
    }
    auto [x, y] = p.pixelsToContent(px, py);
    p.deliverTouch({phase, x, y, id});
}

std::pair<double, double> SdlBackend::windowToPixels(double x, double y) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    auto [dw, dh] = drawableSize();
    return {x * dw / std::max(1, ww), y * dh / std::max(1, wh)};
}

std::pair<int, int> SdlBackend::drawableSize() const {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0)
        SDL_GetWindowSize(window_, &w, &h);
    return {std::max(1, w), std::max(1, h)};
}

std::pair<int, int> SdlBackend::screenPixels(const Platform& p) const {
    return usePicture_ ? shownDevicePixels(p) : drawableSize();
}

SDL_Rect SdlBackend::pictureRect(const Platform& p) const {
    auto [dw, dh] = drawableSize();
    if (!usePicture_) return SDL_Rect{0, 0, dw, dh};
    auto [pw, ph] = shownDevicePixels(p);
    const double k = std::min(static_cast<double>(dw) / pw, static_cast<double>(dh) / ph);
    const int w = std::max(1, static_cast<int>(std::lround(pw * k)));
    const int h = std::max(1, static_cast<int>(std::lround(ph * k)));
    return SDL_Rect{(dw - w) / 2, (dh - h) / 2, w, h};
}

std::pair<double, double> SdlBackend::drawableToPicture(const Platform& p, double x, double y) const {
    if (!usePicture_) return {x, y};
    const SDL_Rect r = pictureRect(p);
    auto [pw, ph] = shownDevicePixels(p);
    return {(x - r.x) * pw / r.w, (y - r.y) * ph / r.h};
}

void SdlBackend::beginPicture(Platform& p) {
    SDL_SetRenderTarget(renderer_, nullptr);
    // A window exactly the picture's size shows it pixel for pixel: drawn straight into
    // the window, it is the same picture without a full-screen copy a frame.
    direct_ = usePicture_ && drawableSize() == shownDevicePixels(p);
    if (usePicture_ && !direct_) {
        const auto size = shownDevicePixels(p);
        if (!picture_ || size != pictureSize_) {
            if (picture_) SDL_DestroyTexture(picture_);
            picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                         size.first, size.second);
            pictureSize_ = size;
            if (picture_) {
                SDL_SetTextureScaleMode(picture_, SDL_ScaleModeLinear);
                SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
            } else {
                // Drawing straight into the window still works; only the layout follows
                // the window's size then.
                p.console().print(sdlError("window: no picture texture, drawing into the window"));
                usePicture_ = false;
            }
        }
        if (picture_) SDL_SetRenderTarget(renderer_, picture_);
    }
    // Whatever the last frame's drawing left set, this frame starts on the whole target.
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
    // Edges rounded to whole pixels, so that no renderer leaves a seam of black inside.
    double k = 1.0 / p.contentScaleX();  // device pixels per content unit
    int left = static_cast<int>(std::lround(-p.screenOriginX() * k));
    int top = static_cast<int>(std::lround(-p.screenOriginY() * k));
    int right = static_cast<int>(std::lround((p.contentWidth() - p.screenOriginX()) * k));
    int bottom = static_cast<int>(std::lround((p.contentHeight() - p.screenOriginY()) * k));
    SDL_Rect content{left, top, right - left, bottom - top};
    int targetW = 0, targetH = 0;
    SDL_GetRendererOutputSize(renderer_, &targetW, &targetH);
    if (SDL_Texture* target = SDL_GetRenderTarget(renderer_))
        SDL_QueryTexture(target, nullptr, nullptr, &targetW, &targetH);
    // Content that covers the whole target is one clear; a fill costs a software
    // rasteriser a blended pass over every pixel.
    if (left <= 0 && top <= 0 && right >= targetW && bottom >= targetH) {
        SDL_SetRenderDrawColor(renderer_, kContentShade[0], kContentShade[1], kContentShade[2], 255);
        SDL_RenderClear(renderer_);
        return;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, kContentShade[0], kContentShade[1], kContentShade[2], 255);
    SDL_RenderFillRect(renderer_, &content);
}

void SdlBackend::showPicture(const Platform& p) {
    if (!usePicture_ || !picture_ || direct_) return;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect r = pictureRect(p);
    SDL_RenderCopy(renderer_, picture_, nullptr, &r);
}

void SdlBackend::finishFrame(Platform& p) {
    showPicture(p);
    pace(p);
    // Nothing is shown while minimised or hidden, and some drivers block a vsynced
    // present of an invisible window; the frames go on at their pace all the same.
    if (!suspended_) SDL_RenderPresent(renderer_);
}

void SdlBackend::pace(const Platform& p) {
    double frame = p.frameMs();
    double now = clockMs();
    if (!nextFrameDue_) {
        nextFrameDue_ = now + frame;
    } else {
        *nextFrameDue_ += frame;
        // More than a frame late (a stall, a dragged window): start the beat afresh
        // rather than rush frames to catch up.
        if (now > *nextFrameDue_ + frame) nextFrameDue_ = now;
    }
    const double due = *nextFrameDue_;
    sleepFor(due - now - kSpinMs);
    while (clockMs() < due) std::this_thread::yield();
}

}  // namespace kovira::platform

namespace kovira::platform {

bool SdlBackend::openUrl(const std::string& url, std::string& error) {
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    error = SDL_GetError();
    return false;
}

}  // namespace kovira::platform
