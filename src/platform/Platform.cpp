/*
 * Drives the frame loop and routes events between a back end and the rest of the program. A frame
 * polls the back end, drains the queues, fires timers and enter-frame listeners, runs the hooks of
 * each stage, then lets the back end present. Callbacks run through protect, so one that throws is
 * reported and the loop goes on. Listener and hook ids come from one shared counter, and the
 * scoped handles reach the platform through a weak token, so they may outlive it. Conversions
 * between pixels and content units rest on a single letterbox factor, computed afresh from the
 * current screen and content sizes.
 */
#include "platform/Platform.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Browser.hpp"
#include "platform/Downloads.hpp"
#include "platform/Services.hpp"
#include "platform/physics/World.hpp"

namespace kovira::platform {

const char* appEventName(AppEvent e) {
    switch (e) {
        case AppEvent::Start:
            return "applicationStart";
        case AppEvent::Suspend:
            return "applicationSuspend";
        case AppEvent::Resume:
            return "applicationResume";
        case AppEvent::Exit:
            return "applicationExit";
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return "application";
}

const char* touchPhaseName(TouchPhase p) {
    switch (p) {
        case TouchPhase::Began:
            return "began";
        case TouchPhase::Moved:
            return "moved";
        case TouchPhase::Ended:
            return "ended";
        case TouchPhase::Cancelled:
            return "cancelled";
    }
    return "began";
}

// Swaps the profile's sides when their orientation differs from the content's: 640x1136 under
// 480x320 content gives 1136x640. Square content counts as portrait. Each side is at least 1, so
// callers never get an empty picture.
std::pair<int, int> shownDevicePixels(const Platform& p) {
    int a = p.device().pixelWidth, b = p.device().pixelHeight;
    const bool landscape = p.contentWidth() > p.contentHeight();
    if ((a > b) != landscape) std::swap(a, b);
    return {std::max(1, a), std::max(1, b)};
}

// The content size is held twice: content_ keeps the starting settings, while contentW_ and
// contentH_ are the live size that setContentSize changes.
Platform::Platform(std::unique_ptr<Backend> backend, DeviceProfile device, ContentSettings content)
    : backend_(std::move(backend)),
      device_(std::move(device)),
      content_(content),
      contentW_(content.width),
      contentH_(content.height) {}

// Attachments go first, newest to oldest, while every member is still alive, so one may use an
// older one or drop its scoped handles as it dies. Downloads and physics are reset by hand
// because, left to member order, they would outlive the timers, the listener lists and the
// main-thread queue.
Platform::~Platform() {
    while (!attachments_.empty()) attachments_.pop_back();
    downloads_.reset();
    physics_.reset();
}

Services& Platform::services() {
    if (!services_) services_ = std::make_unique<Services>(*this);
    return *services_;
}

Browser& Platform::browser() {
    if (!browser_) browser_ = std::make_unique<Browser>(*this);
    return *browser_;
}

// A null args becomes an empty table, so the observer can read it without a check.
void Platform::reportCall(const std::string& service, const std::string& operation, const TableRef& args) {
    if (callObserver_) callObserver_(service, operation, args ? args : Table::make());
}

Downloads& Platform::downloads() {
    if (!downloads_) downloads_ = std::make_unique<Downloads>(*this);
    return *downloads_;
}

physics::World& Platform::physics() {
    if (!physics_) physics_ = std::make_unique<physics::World>(*this);
    return *physics_;
}

TimerHandle Platform::setTimer(double delayMs, Timers::Callback fn, int repeat) {
    return timers_.add(now(), delayMs, std::move(fn), repeat);
}

// The closure holds the token weakly and looks the platform up when the handle ends; once the
// platform is gone the lock fails and nothing is cancelled.
Scoped Platform::startTimer(double delayMs, Timers::Callback fn, int repeat) {
    const TimerHandle h = setTimer(delayMs, std::move(fn), repeat);
    return Scoped(h.id, [weak = std::weak_ptr<Platform*>(self_), h] {
        if (auto self = weak.lock()) (*self)->cancelTimer(h);
    });
}

// Shared by the on… methods below: each registers through its add… method, then passes the new id
// with the matching remove… method. The two must belong to the same list, or the handle would
// remove nothing.
Scoped Platform::scoped(std::uint64_t id, void (Platform::*remove)(ListenerId)) {
    return Scoped(id, [weak = std::weak_ptr<Platform*>(self_), id, remove] {
        if (auto self = weak.lock()) ((*self)->*remove)(ListenerId{id});
    });
}

Scoped Platform::onEnterFrame(std::function<void(double)> fn) {
    return scoped(addEnterFrame(std::move(fn)).id, &Platform::removeEnterFrame);
}
Scoped Platform::onFrameStage(FrameStage stage, std::function<void()> fn) {
    return scoped(addFrameHook(stage, std::move(fn)).id, &Platform::removeFrameHook);
}
Scoped Platform::onAppEvent(std::function<void(AppEvent)> fn) {
    return scoped(addAppListener(std::move(fn)).id, &Platform::removeAppListener);
}
Scoped Platform::onOrientation(std::function<void(DeviceOrientation)> fn) {
    return scoped(addOrientationListener(std::move(fn)).id, &Platform::removeOrientationListener);
}
Scoped Platform::onKey(std::function<void(const std::string&)> fn) {
    return scoped(addKeyListener(std::move(fn)).id, &Platform::removeKeyListener);
}

Scoped Platform::onPad(std::function<void(const PadInput&)> fn) {
    return scoped(addPadListener(std::move(fn)).id, &Platform::removePadListener);
}

ListenerId Platform::addEnterFrame(std::function<void(double)> fn) {
    ListenerId id{nextId_++};
    enterFrame_.push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removeEnterFrame(ListenerId id) {
    std::erase_if(enterFrame_, [&](const EnterFrame& e) { return e.id == id.id; });
}

ListenerId Platform::addFrameHook(FrameStage stage, std::function<void()> fn) {
    ListenerId id{nextId_++};
    hooks_[static_cast<std::size_t>(stage)].push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removeFrameHook(ListenerId id) {
    // The id doesn't tell its stage, so every stage's list is searched; ids are unique across
    // lists, so at most one hook goes.
    for (auto& list : hooks_) std::erase_if(list, [&](const Hook& h) { return h.id == id.id; });
}

ListenerId Platform::addAppListener(std::function<void(AppEvent)> fn) {
    ListenerId id{nextId_++};
    appListeners_.push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removeAppListener(ListenerId id) {
    std::erase_if(appListeners_, [&](const AppListener& l) { return l.id == id.id; });
}

void Platform::deliverAppEvent(AppEvent e) {
    if (e == AppEvent::Exit) {
        if (exitDelivered_) return;
        // Set before the listeners run, so a listener that calls finish() returns at the check
        // above instead of delivering Exit again.
        exitDelivered_ = true;
    }
    // Iterates over a copy, so listeners may add or remove others meanwhile. One removed during
    // the delivery still hears this event; one added waits for the next.
    auto listeners = appListeners_;
    for (const auto& l : listeners) protect(appEventName(e), [&] { l.fn(e); });
    if (e == AppEvent::Exit) exitRequested_ = true;
}

const char* orientationName(DeviceOrientation o) {
    switch (o) {
        case DeviceOrientation::Portrait:
            return "portrait";
        case DeviceOrientation::PortraitUpsideDown:
            return "portraitUpsideDown";
        case DeviceOrientation::LandscapeLeft:
            return "landscapeLeft";
        case DeviceOrientation::LandscapeRight:
            return "landscapeRight";
        case DeviceOrientation::FaceUp:
            return "faceUp";
        case DeviceOrientation::FaceDown:
            return "faceDown";
        case DeviceOrientation::Unknown:
            break;
    }
    return "unknown";
}

void Platform::setDeviceOrientation(DeviceOrientation o) {
    // Stored first, so listeners that ask deviceOrientation() see the new value. Setting the same
    // orientation again still notifies them.
    orientation_ = o;
    auto listeners = orientationListeners_;
    for (const auto& l : listeners) protect("orientation", [&] { l.fn(o); });
}

ListenerId Platform::addOrientationListener(std::function<void(DeviceOrientation)> fn) {
    ListenerId id{nextId_++};
    orientationListeners_.push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removeOrientationListener(ListenerId id) {
    std::erase_if(orientationListeners_, [&](const OrientationListener& l) { return l.id == id.id; });
}

ListenerId Platform::addKeyListener(std::function<void(const std::string&)> fn) {
    ListenerId id{nextId_++};
    keyListeners_.push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removeKeyListener(ListenerId id) {
    std::erase_if(keyListeners_, [&](const KeyListener& l) { return l.id == id.id; });
}

void Platform::deliverKey(const std::string& key) {
    ++keyPresses_;
    auto listeners = keyListeners_;
    for (const auto& l : listeners) protect("key", [&] { l.fn(key); });
}

ListenerId Platform::addPadListener(std::function<void(const PadInput&)> fn) {
    ListenerId id{nextId_++};
    padListeners_.push_back({id.id, std::move(fn)});
    return id;
}

void Platform::removePadListener(ListenerId id) {
    std::erase_if(padListeners_, [&](const PadListener& l) { return l.id == id.id; });
}

// Pad listeners hear every input first; then a button with a key is sent on as a key press. For
// "b" they get the button, and key listeners get "escape" while keyFromPad() returns "b". An axis,
// or a button such as "x" that has no key, stops before that.
void Platform::deliverPad(const PadInput& input) {
    auto listeners = padListeners_;
    for (const auto& l : listeners) protect("pad", [&] { l.fn(input); });
    if (input.kind != PadInput::Kind::Button) return;
    const std::string key = padButtonKey(input.name);
    if (key.empty()) return;
    keyFromPad_ = input.name;
    deliverKey(key);
    // Reached even if a key listener throws, since protect catches it; otherwise later keyboard
    // presses would seem to come from the pad.
    keyFromPad_.clear();
}

std::string padButtonKey(const std::string& button) {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"a", "return"},          {"b", "escape"},           {"start", "escape"}, {"back", "o"},
        {"dpleft", "left"},       {"dpright", "right"},      {"dpup", "up"},      {"dpdown", "down"},
        {"leftshoulder", "left"}, {"rightshoulder", "right"}};
    for (const auto& [name, key] : kKeys)
        if (button == name) return key;
    return {};
}

void Platform::deliverTouch(const TouchInput& t) {
    if (touchHandler_) protect("touch", [&] { touchHandler_(t); });
}

// Inverts the letterbox: divides by pixels per unit, then shifts by the visible corner. With
// 320x480 content on a 640x1136 screen the factor is 2 and the corner (0, -44), so pixel (0, 88)
// maps to (0, 0).
std::pair<double, double> Platform::pixelsToContent(double px, double py) const {
    double k = letterboxFactor();
    return {px / k + screenOriginX(), py / k + screenOriginY()};
}

void Platform::postAppEvent(AppEvent e) { queuedAppEvents_.push_back(e); }

void Platform::postToMainThread(std::function<void()> fn) {
    std::lock_guard lock(mainThreadMutex_);
    mainThreadQueue_.push_back(std::move(fn));
}

void Platform::drainMainThread() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mainThreadMutex_);
        // Takes the whole batch under the lock and runs it unlocked, so a job may call
        // postToMainThread without deadlock; what it posts runs next frame.
        work.swap(mainThreadQueue_);
    }
    for (auto& fn : work) protect("main thread", fn);
}

void Platform::runEnterFrame() {
    // Listeners added during this pass start next frame; removed ones are skipped.
    std::vector<std::uint64_t> ids;
    ids.reserve(enterFrame_.size());
    for (const auto& e : enterFrame_) ids.push_back(e.id);
    // One time for the whole pass, so every listener sees the same value.
    double t = now();
    for (auto id : ids) {
        auto it = std::find_if(enterFrame_.begin(), enterFrame_.end(),
                               [&](const EnterFrame& e) { return e.id == id; });
        if (it == enterFrame_.end()) continue;
        // Copied because a listener may remove itself or add others, which would destroy or move
        // the stored function while it runs.
        auto fn = it->fn;
        protect("enterFrame", [&] { fn(t); });
    }
}

void Platform::runFrame() {
    auto runHooks = [&](FrameStage stage) {
        // A copy, so a hook may add or remove hooks; changes to this stage's list count from its
        // next run.
        auto hooks = hooks_[static_cast<std::size_t>(stage)];
        for (const auto& h : hooks) protect("frame", h.fn);
    };

    protect("input", [&] { backend_->pollEvents(*this); });
    // Emptied before delivery, so an event posted by a listener waits for the next frame instead
    // of growing the list being walked.
    auto queued = std::move(queuedAppEvents_);
    queuedAppEvents_.clear();
    for (auto e : queued) deliverAppEvent(e);
    runHooks(FrameStage::Input);

    drainMainThread();
    runHooks(FrameStage::MainThread);

    timers_.fire(now(), [&](const std::function<void()>& call) { protect("timer", call); });
    runHooks(FrameStage::Timers);

    runEnterFrame();
    runHooks(FrameStage::EnterFrame);
    runHooks(FrameStage::Tweens);
    runHooks(FrameStage::Physics);
    runHooks(FrameStage::Draw);

    protect("present", [&] { backend_->finishFrame(*this); });
    // Counted last, so frame() stays the same through all stages and finishFrame.
    ++frame_;
}

// The start block runs once, however often run is called, and even when `frames` is 0. The limit
// counts this call's frames alone. An exit request is looked at between frames, so the current one
// completes; the request is not reset, so a later call runs no more frames.
void Platform::run(std::optional<std::uint64_t> frames) {
    if (!started_) {
        started_ = true;
        protect("start", [&] { backend_->start(*this); });
        deliverAppEvent(AppEvent::Start);
    }
    std::uint64_t ran = 0;
    while (!exitRequested_ && (!frames || ran < *frames)) {
        runFrame();
        ++ran;
    }
    // Does nothing if Exit already went out, for instance as a queued event during the last frame.
    if (exitRequested_) deliverAppEvent(AppEvent::Exit);
}

void Platform::protect(const std::string& where, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        console_.error(where, e.what());
    } catch (...) {
        console_.error(where, "unknown failure");
    }
}

void Platform::setContentSize(double w, double h) {
    contentW_ = w;
    contentH_ = h;
}

// Device pixels per content unit, the smaller of the two ratios, so the whole content fits:
// 640/320 = 2 and 1136/480 = 2.37 give 2. The content size must not be zero.
double Platform::letterboxFactor() const {
    auto [pw, ph] = backend_->screenPixels(*this);
    return std::min(pw / contentW_, ph / contentH_);
}

// Both axes share one factor, which keeps the content's proportions.
double Platform::contentScaleX() const { return 1.0 / letterboxFactor(); }
double Platform::contentScaleY() const { return 1.0 / letterboxFactor(); }

double Platform::screenOriginX() const {
    return -(backend_->screenPixels(*this).first / letterboxFactor() - contentW_) / 2.0;
}

// Half the spare height, negated: 1136/2 = 568 visible units less 480 leaves 88, so the top edge
// is at -44. The axis that sets the factor has its origin at 0.
double Platform::screenOriginY() const {
    return -(backend_->screenPixels(*this).second / letterboxFactor() - contentH_) / 2.0;
}

}  // namespace kovira::platform
