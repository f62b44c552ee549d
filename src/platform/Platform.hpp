#pragma once
// The engine stand-in: clock, timers, frame and application events, device facts and
// the frame loop. Back ends (a real SDL window, or headless with a virtual clock) plug
// in below it; subsystems (display, tweens, physics, audio) plug into the frame order.
//
// The frame order, fixed for every back end:
//   1. Input       — the back end's events: application events, touches
//   2. MainThread  — work handed back from other threads (downloads, decoded audio)
//   3. Timers      — timers due at this frame's time
//   4. EnterFrame  — per-frame listeners, in the order they were added
//   5. Tweens      — property tweens and their completions
//   6. Physics     — one world step, then collision events
//   7. Draw        — the display tree drawn and presented (captures taken here)
// After the last stage the back end paces the frame (window) or advances its virtual
// clock by exactly 1000/60 ms (headless).

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/Console.hpp"
#include "platform/DeviceProfile.hpp"
#include "platform/Scoped.hpp"
#include "platform/Timers.hpp"
#include "value/Value.hpp"

struct SDL_Renderer;

namespace kovira::platform {

namespace physics {
class World;
}
class Browser;
class Downloads;
class Services;

class Platform;

/// The content settings fixed before any module runs.
struct ContentSettings {
    double width = 320;  ///< content units, portrait terms
    double height = 480;
    int fps = 60;
    int audioRate = 44100;
};

enum class AppEvent { Start, Suspend, Resume, Exit };
/// "applicationStart", "applicationSuspend", "applicationResume", "applicationExit".
const char* appEventName(AppEvent e);

enum class FrameStage { Input, MainThread, Timers, EnterFrame, Tweens, Physics, Draw };
constexpr std::size_t kFrameStageCount = 7;

/// Names a listener or hook so that it can be removed; ids are never reused.
struct ListenerId {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ListenerId&) const = default;
};

/// How the device is held, as the device reports it.
enum class DeviceOrientation {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown
};
/// "unknown", "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp", "faceDown".
const char* orientationName(DeviceOrientation o);

enum class TouchPhase { Began, Moved, Ended, Cancelled };
/// "began", "moved", "ended", "cancelled".
const char* touchPhaseName(TouchPhase p);

/// One touch (or mouse) input, already in content units.
struct TouchInput {
    TouchPhase phase = TouchPhase::Began;
    double x = 0, y = 0;
    std::uint64_t id = 0;  ///< stays the same from began to ended
};

/// One input of a game controller (gamepad): a button pressed, a stick or trigger moved,
/// or a controller connected or disconnected. Names are the controller API's own:
/// buttons "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick",
/// "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright"; axes "leftx",
/// "lefty", "rightx", "righty" (−1 … 1, y down) and "lefttrigger", "righttrigger" (0 … 1).
struct PadInput {
    enum class Kind { Button, Axis, Connected, Disconnected };
    Kind kind = Kind::Button;
    std::string name;  ///< the button or axis (empty for Connected and Disconnected)
    double value = 0;  ///< an axis's position
};

/// The key a gamepad button stands for, so that a button takes the path its key takes
/// (A is Enter, B and Start are Escape, Back is O — the options —, the d-pad and the
/// shoulders are the arrows); "" for a button that stands for none.
std::string padButtonKey(const std::string& button);

/// What a back end does each frame.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    /// Milliseconds since the program started, as this back end counts them.
    virtual double clockMs() const = 0;
    /// Called once before the first frame.
    virtual void start(Platform&) {}
    /// Frame stage Input: deliver pending window, input and application events.
    virtual void pollEvents(Platform&) = 0;
    /// After the Draw stage: present, then pace (window) or advance the clock (headless).
    virtual void finishFrame(Platform&) = 0;
    /// Screen size in pixels as it is shown now: the window's drawable size, or headless
    /// the profile's device pixels turned to the content's orientation (a device is held
    /// the way the game is shown).
    virtual std::pair<int, int> screenPixels(const Platform&) const = 0;
    /// The renderer for the Draw stage: the window's, or headless an offscreen software
    /// one; absent when the back end cannot draw.
    virtual SDL_Renderer* renderer() const { return nullptr; }
    /// Opens an address in the system's browser; false (with `error` set) when the
    /// system could not. The headless back end opens nothing and reports success: the
    /// address is only recorded.
    virtual bool openUrl(const std::string& url, std::string& error) {
        (void)url, (void)error;
        return true;
    }
};

/// The device's screen in pixels as the content is shown: the profile's pixels, turned
/// to landscape when the content is (a device is held the way the game is shown). Both
/// back ends draw exactly this picture; the window then scales it into itself.
std::pair<int, int> shownDevicePixels(const Platform& p);

/// What the runner's trace hears of every call that reaches a platform bridge: the
/// service ("browser", "analytics", "gameNetwork", "ads", "share", "audio" …), the
/// operation and its arguments by name.
using CallObserver =
    std::function<void(const std::string& service, const std::string& operation, const TableRef& args)>;

class Platform {
  public:
    Platform(std::unique_ptr<Backend> backend, DeviceProfile device, ContentSettings content = {});
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // --- time -------------------------------------------------------------------------
    /// Milliseconds since the program started.
    double now() const { return backend_->clockMs(); }
    /// Frames run so far (the frame being run counts from 0).
    std::uint64_t frame() const { return frame_; }
    /// Milliseconds one frame lasts at the content frame rate.
    double frameMs() const { return 1000.0 / content_.fps; }

    // --- timers -----------------------------------------------------------------------
    /// A delayed call (see Timers::add); `repeat` 0 repeats until cancelled.
    TimerHandle setTimer(double delayMs, Timers::Callback fn, int repeat = 1);
    bool cancelTimer(TimerHandle h) { return timers_.cancel(h); }
    Timers& timers() { return timers_; }
    /// The same timer held by a handle that cancels it; `handle.id()` is its TimerHandle.
    [[nodiscard]] Scoped startTimer(double delayMs, Timers::Callback fn, int repeat = 1);

    // --- frame and application events -------------------------------------------------
    /// A per-frame listener, called with this frame's time in ms.
    ListenerId addEnterFrame(std::function<void(double now)> fn);
    void removeEnterFrame(ListenerId id);
    /// A hook run at a stage of every frame (subsystems use this).
    ListenerId addFrameHook(FrameStage stage, std::function<void()> fn);
    void removeFrameHook(ListenerId id);

    /// Application-event listeners; every one is called for each event.
    ListenerId addAppListener(std::function<void(AppEvent)> fn);
    void removeAppListener(ListenerId id);
    /// Delivers an application event now (back ends call this from pollEvents).
    void deliverAppEvent(AppEvent e);
    /// Queues an application event for the next Input stage (scripts, signals).
    void postAppEvent(AppEvent e);

    /// How the device is held now (Unknown until the device reports a rotation).
    DeviceOrientation deviceOrientation() const { return orientation_; }
    /// The device turns: the orientation listeners hear it now (tests, scripts and the
    /// window's rotate key stand in for a real device).
    void setDeviceOrientation(DeviceOrientation o);
    /// Orientation listeners, called on every setDeviceOrientation.
    ListenerId addOrientationListener(std::function<void(DeviceOrientation)> fn);
    void removeOrientationListener(ListenerId id);

    /// The handler of touch input (the display tree's hit testing installs it).
    void setTouchHandler(std::function<void(const TouchInput&)> fn) { touchHandler_ = std::move(fn); }
    /// Delivers a touch now (back ends and scripts call this at the Input stage).
    void deliverTouch(const TouchInput& t);
    /// Key presses by lower-case key name ("r", "f11" …): the window's keyboard, and
    /// scripts. Listeners are called at the Input stage.
    ListenerId addKeyListener(std::function<void(const std::string& key)> fn);
    void removeKeyListener(ListenerId id);
    void deliverKey(const std::string& key);
    /// Gamepad input: the window's game controllers, and scripts. Listeners are called
    /// at the Input stage; a button that stands for a key (padButtonKey) is then
    /// delivered as that key press too.
    ListenerId addPadListener(std::function<void(const PadInput&)> fn);
    void removePadListener(ListenerId id);
    void deliverPad(const PadInput& input);
    /// How many key presses have been delivered, the one being delivered included.
    std::uint64_t keyPresses() const { return keyPresses_; }
    /// While a gamepad button's key is being delivered, that button ("b", "start" …);
    /// "" for a key from the keyboard or a script.
    const std::string& keyFromPad() const { return keyFromPad_; }

    /// The listeners and hooks above held by handles that remove them.
    [[nodiscard]] Scoped onEnterFrame(std::function<void(double now)> fn);
    [[nodiscard]] Scoped onFrameStage(FrameStage stage, std::function<void()> fn);
    [[nodiscard]] Scoped onAppEvent(std::function<void(AppEvent)> fn);
    [[nodiscard]] Scoped onOrientation(std::function<void(DeviceOrientation)> fn);
    [[nodiscard]] Scoped onKey(std::function<void(const std::string& key)> fn);
    [[nodiscard]] Scoped onPad(std::function<void(const PadInput&)> fn);

    /// Maps a point in screen pixels (the orientation shown) to content units.
    std::pair<double, double> pixelsToContent(double px, double py) const;

    /// Hands work to the main thread; safe from any thread. Run at the MainThread stage.
    void postToMainThread(std::function<void()> fn);

    // --- running ----------------------------------------------------------------------
    /// Runs one frame through every stage.
    void runFrame();
    /// Runs frames until exit is requested or `frames` have run. Delivers the start
    /// event before the first frame, and the exit event when the run ended because
    /// exit was requested (window closed, signal). May be called again to go on.
    void run(std::optional<std::uint64_t> frames = std::nullopt);
    /// Delivers the exit event unless it has been delivered (the runner calls this when
    /// a limited run is over).
    void finish() { deliverAppEvent(AppEvent::Exit); }
    /// Ends the run after the current frame; the exit event is delivered first.
    void requestExit() { exitRequested_ = true; }
    bool exitRequested() const { return exitRequested_; }

    /// Calls `fn`; an exception is reported on the console with `where` and the
    /// message, and the program goes on. Every callback the platform makes goes
    /// through here.
    void protect(const std::string& where, const std::function<void()>& fn);

    // --- device facts -----------------------------------------------------------------
    const DeviceProfile& device() const { return device_; }
    const ContentSettings& content() const { return content_; }
    Console& console() { return console_; }
    Backend& backend() { return *backend_; }
    /// The physics world, made (stopped, no gravity) on first use.
    physics::World& physics();
    /// The web download service, started on first use.
    Downloads& downloads();
    /// The downloads if any was ever asked for, else null (nothing is started).
    Downloads* startedDownloads() { return downloads_.get(); }
    /// The bridges to the game network, analytics and adverts.
    Services& services();
    /// Opens links in the system's browser.
    Browser& browser();

    /// The documents directory (the game's saved files; the local game service keeps
    /// its file there). Empty until the game sets it: files are then kept nowhere.
    const std::filesystem::path& documentsDirectory() const { return documents_; }
    void setDocumentsDirectory(std::filesystem::path dir) { documents_ = std::move(dir); }

    /// Reports a call made to a platform bridge to the observer (the runner's trace).
    /// Bridges call this on every device profile, whatever they do with the call.
    void reportCall(const std::string& service, const std::string& operation, const TableRef& args);
    void setCallObserver(CallObserver observer) { callObserver_ = std::move(observer); }

    /// Content size now, in content units (width and height swap when the stage turns
    /// the content to landscape).
    double contentWidth() const { return contentW_; }
    double contentHeight() const { return contentH_; }
    void setContentSize(double w, double h);
    /// Content units per device pixel along x under letterbox scaling.
    double contentScaleX() const;
    double contentScaleY() const;
    /// Top-left corner of the visible screen in content units (negative under letterbox).
    double screenOriginX() const;
    double screenOriginY() const;

    // --- attached subsystems ------------------------------------------------------------
    /// The subsystem of type T attached to this platform (the display tree, tweens …),
    /// made as `T(Platform&)` on first use and destroyed with the platform, newest
    /// first and before the back end.
    template <class T>
    T& attachment() {
        const std::type_index key(typeid(T));
        for (auto& [k, p] : attachments_)
            if (k == key) return *static_cast<T*>(p.get());
        auto made = std::make_shared<T>(*this);
        attachments_.emplace_back(key, made);
        return *made;
    }

  private:
    struct Hook {
        std::uint64_t id;
        std::function<void()> fn;
    };
    struct EnterFrame {
        std::uint64_t id;
        std::function<void(double)> fn;
    };
    struct AppListener {
        std::uint64_t id;
        std::function<void(AppEvent)> fn;
    };
    /// A handle that calls `remove(id)` unless this platform is gone by then.
    Scoped scoped(std::uint64_t id, void (Platform::*remove)(ListenerId));
    void drainMainThread();
    void runEnterFrame();
    double letterboxFactor() const;  // device pixels per content unit

    std::unique_ptr<Backend> backend_;
    std::unique_ptr<physics::World> physics_;
    std::unique_ptr<Downloads> downloads_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<Browser> browser_;
    CallObserver callObserver_;
    std::filesystem::path documents_;
    DeviceProfile device_;
    ContentSettings content_;
    double contentW_, contentH_;
    Console console_;
    Timers timers_;
    std::uint64_t nextId_ = 1;
    std::uint64_t frame_ = 0;
    std::array<std::vector<Hook>, kFrameStageCount> hooks_;
    std::vector<EnterFrame> enterFrame_;
    std::vector<AppListener> appListeners_;
    std::vector<AppEvent> queuedAppEvents_;
    struct OrientationListener {
        std::uint64_t id;
        std::function<void(DeviceOrientation)> fn;
    };
    std::vector<OrientationListener> orientationListeners_;
    DeviceOrientation orientation_ = DeviceOrientation::Unknown;
    std::function<void(const TouchInput&)> touchHandler_;
    struct KeyListener {
        std::uint64_t id;
        std::function<void(const std::string&)> fn;
    };
    std::vector<KeyListener> keyListeners_;
    struct PadListener {
        std::uint64_t id;
        std::function<void(const PadInput&)> fn;
    };
    std::vector<PadListener> padListeners_;
    std::uint64_t keyPresses_ = 0;
    std::string keyFromPad_;
    std::mutex mainThreadMutex_;
    std::vector<std::function<void()>> mainThreadQueue_;
    std::atomic<bool> exitRequested_{false};
    bool exitDelivered_ = false;
    bool started_ = false;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> attachments_;  // dies before the token
    // Handles hold this weakly: one that outlives the platform ends nothing.
    std::shared_ptr<Platform*> self_ = std::make_shared<Platform*>(this);
};

}  // namespace kovira::platform
