/*
 * Connects the options overlay's rows to the stored options. create() claims the keys, fills the
 * rows and subscribes to option changes; touch handlers are attached in listen(), once the fade-in
 * has completed. A tap on a setting or a step key goes through act() to a change method, which
 * updates rt.options() and leaves the redrawing to the change listener, which calls refresh(). The
 * callbacks hold the controller weakly, and closing_ shuts out input from the moment close()
 * begins.
 */
#include "scene/options/cOptions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "controller/BeatManager.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "platform/KeyFocus.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/options/vOptions.hpp"
#include "util/Audio.hpp"

namespace kovira::scene::options {

namespace {

// A tap counts at its release: the touch's other phases and a missing event give false, so one tap
// changes a setting once.
bool ended(const TableRef& event) { return event && event->get("phase") == Value("ended"); }

void playSound(core::Runtime& rt, const char* constant) {
    if (auto audio = rt.module<util::Audio>("Audio")) audio->playSFX(rt.constant(constant));
}

std::string onOff(bool on) { return on ? "ON" : "OFF"; }

// Rounds instead of truncating: 0.29 * 100 falls just under 29 in floating point and would
// otherwise read 28 %.
std::string percent(double gain) { return std::to_string(static_cast<int>(std::lround(gain * 100))) + " %"; }

// The plus sign is written too, so 25 reads "+25 ms" and -20 reads "-20 ms".
std::string milliseconds(double ms) {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%+.0f ms", std::round(ms));
    return figure;
}

// Works in whole steps so that repeated presses gather no float error, and a gain off the grid
// lands on it: 0.84 up is round(8.4 + 1) = 9, so 0.9. From 1.0 up the result would be 1.1, which
// the clamp holds at 1.0.
double steppedGain(double gain, int direction) {
    return std::clamp(std::round(gain / cOptions::kVolumeStep + direction) * cOptions::kVolumeStep, 0.0, 1.0);
}

}  // namespace

std::shared_ptr<cOptions> cOptions::create(core::Runtime& rt, const ObjectRef& view) {
    auto overlay = std::dynamic_pointer_cast<OptionsView>(view);
    if (!overlay) throw std::invalid_argument("cOptions needs the options overlay's view");
    std::shared_ptr<cOptions> controller(new cOptions(rt, overlay));
    // open() needs shared_from_this(), which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor.
    controller->open();
    return controller;
}

cOptions::~cOptions() = default;

// Going up takes the grid line at or below the figure and adds one, going down the line at or
// above it and subtracts one. With a step of 5, 23 up is floor(4.6) + 1 = 5, so 25, and 23 down is
// ceil(4.6) - 1 = 4, so 20. Without the 1e-9, 24.9999999999 would step up to 25 and seem not to
// move.
double cOptions::steppedOffset(double inUse, int direction) {
    const double step = core::kAudioOffsetStep;
    // A figure a hair off the grid (the device's buffer, a float) still steps to its neighbour.
    const double grid = direction > 0 ? std::floor(inUse / step + 1e-9) : std::ceil(inUse / step - 1e-9);
    return std::clamp((grid + direction) * step, core::kAudioOffsetMin, core::kAudioOffsetMax);
}

double cOptions::offsetInUse() const {
    if (const auto& elsewhere = rt_.options().audioOffsetSetElsewhere()) return *elsewhere;
    // The test is whether a figure is stored, not whether it is nonzero, so a player's own 0 wins
    // over the clock's figure.
    if (const auto& own = rt_.options().get().audioOffsetMs) return *own;
    auto clock = rt_.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    return clock ? clock->audioOffset() : 0;
}

void cOptions::open() {
    keyClaim_ = platform::KeyFocus::of(rt_.platform()).claim();
    // The rows are filled before the fade starts, since the view is built with blank figures.
    refresh();
    std::weak_ptr<cOptions> weak = std::static_pointer_cast<cOptions>(shared_from_this());
    // The controller owns this subscription; a strong capture would let the subscription keep its
    // own owner alive.
    optionsChanged_ = rt_.options().listen([weak](const core::Options&, const core::Options&) {
        if (auto self = weak.lock()) self->refresh();
    });
    // Escape answers from the first frame, so that it never falls through to the screen
    // under the overlay; touches wait for the fade.
    keys_ = rt_.platform().onKey([weak](const std::string& key) {
        auto self = weak.lock();
        if (!self || self->closing_) return;
        auto& focus = platform::KeyFocus::of(self->rt_.platform());
        // With another claim in front, such as a screen opened over the overlay, the key is left
        // alone.
        if (!focus.isFor(self->keyClaim_.id())) return;
        if (key == "escape") {
            focus.take();
            self->close();
        } else if (self->listening()) {
            focus.take();
            self->onKey(key);
        }
    });
    auto view = view_.lock();
    rt_.module<display::Transition>("Transition")
        ->from(Value(std::static_pointer_cast<Object>(view)),
               Table::record({{"alpha", 0}, {"onComplete", Value::function([weak](const Args&) {
                                                 if (auto self = weak.lock()) self->listen();
                                                 return Value();
                                             })}}));
}

void cOptions::listen() {
    auto view = view_.lock();
    // Escape works during the fade-in, so the fade can complete on an overlay that is already
    // closing. Handlers attached then would stay, because close() has cleared the list and does
    // not run twice.
    if (!view || closing_) return;
    std::weak_ptr<cOptions> weak = std::static_pointer_cast<cOptions>(shared_from_this());
    // Attaches a handler that runs the change through act(). With a null change the handler only
    // swallows the touch, so a tap between a stepped row's buttons does not reach the dimmer and
    // close the overlay.
    auto onTap = [&](const platform::DisplayObjectRef& object, void (cOptions::*change)(int), int direction) {
        if (!object) return;
        handlers_.push_back(object->on("touch", [weak, change, direction](const TableRef& event) {
            if (auto self = weak.lock(); self && change && ended(event)) self->act(change, direction);
            return true;  // a touch on a row is the row's, whatever it does
        }));
    };
    handlers_.push_back(view->dimmer()->on("touch", [weak](const TableRef& event) {
        if (auto self = weak.lock(); self && ended(event)) self->close();
        return true;
    }));
    onTap(view->aid().area, &cOptions::toggleAid, 0);
    onTap(view->offset().area, nullptr, 0);
    // A step button is a group; its handler goes on the rectangle stored in its "area" field.
    onTap(view->offset().minus->get("area").object<platform::DisplayObject>(), &cOptions::stepOffset, -1);
    onTap(view->offset().plus->get("area").object<platform::DisplayObject>(), &cOptions::stepOffset, 1);
    onTap(view->calibrate().area, &cOptions::calibrate, 0);
    onTap(view->music().area, nullptr, 0);
    onTap(view->music().minus->get("area").object<platform::DisplayObject>(), &cOptions::stepMusic, -1);
    onTap(view->music().plus->get("area").object<platform::DisplayObject>(), &cOptions::stepMusic, 1);
    onTap(view->effects().area, nullptr, 0);
    onTap(view->effects().minus->get("area").object<platform::DisplayObject>(), &cOptions::stepEffects, -1);
    onTap(view->effects().plus->get("area").object<platform::DisplayObject>(), &cOptions::stepEffects, 1);
    onTap(view->shake().area, &cOptions::toggleShake, 0);
    onTap(view->fullScreen().area, &cOptions::toggleFullScreen, 0);
}

// Rereads all the options whichever one changed, and sets only the texts that differ.
void cOptions::refresh() {
    auto view = view_.lock();
    if (!view) return;
    const core::Options& o = rt_.options().get();
    auto show = [](const OptionsView::Row& row, const std::string& text) {
        if (row.value->get("text") != Value(text)) row.value->set("text", Value(text));
    };
    show(view->aid(), onOff(o.colourBlindAid));
    show(view->offset(), milliseconds(offsetInUse()));
    show(view->music(), percent(o.musicVolume));
    show(view->effects(), percent(o.effectsVolume));
    show(view->shake(), onOff(o.screenShake));
    show(view->fullScreen(), onOff(o.fullScreen));
    const bool elsewhere = rt_.options().audioOffsetSetElsewhere().has_value();
    // Dimming is for the eye only; the buttons still take taps, and stepOffset() tests the same
    // condition to ignore them.
    view->offset().minus->alpha = view->offset().plus->alpha = elsewhere ? OptionsView::kDimmedAlpha : 1;
    const Value note(elsewhere ? "SET ELSEWHERE" : " ");
    if (view->calibrate().label->get("text") != note) view->calibrate().label->set("text", note);
}

// The one gate for touches and keys, so neither can change a setting during the fade-out.
void cOptions::act(void (cOptions::*change)(int), int direction) {
    if (closing_) return;
    (this->*change)(direction);
}

// The unused int gives the toggles the same signature as the steppers, so that one member pointer
// type fits both.
void cOptions::toggleAid(int) {
    rt_.options().update([](core::Options& o) { o.colourBlindAid = !o.colourBlindAid; });
    playSound(rt_, "BUTTON_SFX");
}

void cOptions::toggleShake(int) {
    rt_.options().update([](core::Options& o) { o.screenShake = !o.screenShake; });
    playSound(rt_, "BUTTON_SFX");
}

void cOptions::toggleFullScreen(int) {
    rt_.options().update([](core::Options& o) { o.fullScreen = !o.fullScreen; });
    playSound(rt_, "BUTTON_SFX");
}

void cOptions::stepOffset(int direction) {
    // A figure decided elsewhere is not the player's to step.
    if (rt_.options().audioOffsetSetElsewhere()) return;
    // Stores the stepped figure as the player's own. With nothing stored and the clock at 23, a
    // step up saves 25, and offsetInUse() returns that from then on.
    const double next = steppedOffset(offsetInUse(), direction);
    rt_.options().update([next](core::Options& o) { o.audioOffsetMs = next; });
    playSound(rt_, "BUTTON_SFX");
}

void cOptions::stepMusic(int direction) {
    rt_.options().update(
        [direction](core::Options& o) { o.musicVolume = steppedGain(o.musicVolume, direction); });
    playSound(rt_, "BUTTON_SFX");
}

void cOptions::stepEffects(int direction) {
    rt_.options().update(
        [direction](core::Options& o) { o.effectsVolume = steppedGain(o.effectsVolume, direction); });
    // Played after the update; before it, the sound would still have the old volume.
    playSound(rt_, "BUTTON_SFX");
}

// Leaves the overlay open beneath, its listener still active, so an offset saved there shows up in
// the row.
void cOptions::calibrate(int) {
    playSound(rt_, "BUTTON_SFX");
    scene::calibrate::openCalibration(rt_);
}

void cOptions::onKey(const std::string& key) {
    auto view = view_.lock();
    if (!view) return;
    // The rows top first, with what Left / Right and Enter do on each.
    struct Keys {
        void (cOptions::*step)(int);
        void (cOptions::*enter)(int);
    };
    // The order must match the rows in moveFocus(), as focus_ indexes both. A null entry means the
    // key does nothing on that row; on a toggle Left and Right both flip it, whatever the
    // direction.
    const Keys rows[kRows] = {{&cOptions::toggleAid, &cOptions::toggleAid},
                              {&cOptions::stepOffset, nullptr},
                              {nullptr, &cOptions::calibrate},
                              {&cOptions::stepMusic, nullptr},
                              {&cOptions::stepEffects, nullptr},
                              {&cOptions::toggleShake, &cOptions::toggleShake},
                              {&cOptions::toggleFullScreen, &cOptions::toggleFullScreen}};
    if (key == "up" || key == "down") {
        const int step = key == "up" ? -1 : 1;
        // The first arrow, up or down, goes to row 1. After that the rows wrap: down from 7 is (6
        // + 1 + 7) % 7 + 1 = 1, up from 1 is (0 - 1 + 7) % 7 + 1 = 7. Adding kRows keeps the
        // remainder from going negative.
        moveFocus(focus_ == 0 ? 1 : (focus_ - 1 + step + kRows) % kRows + 1);
        return;
    }
    if (focus_ == 0) return;
    const Keys& row = rows[focus_ - 1];
    if ((key == "left" || key == "right") && row.step) act(row.step, key == "left" ? -1 : 1);
    if ((key == "return" || key == "keypad enter" || key == "space") && row.enter) act(row.enter, 0);
}

void cOptions::moveFocus(int row) {
    auto view = view_.lock();
    auto display = rt_.module<display::Display>("Display");
    if (!view || !display || row < 1 || row > kRows) return;
    const OptionsView::Row* rows[kRows] = {&view->aid(),       &view->offset(),  &view->calibrate(),
                                           &view->music(),     &view->effects(), &view->shake(),
                                           &view->fullScreen()};
    const OptionsView::Row& r = *rows[row - 1];
    focus_ = row;
    // A thin line under the row's name, or under CALIBRATE on its row (made at the first
    // key, so an overlay used by touch alone has none).
    const auto& under = row == 3 ? r.value : r.label;
    // The overlay stands at the content's origin, so content bounds are its own frame.
    const platform::Bounds b = under->contentBounds();
    // The line is created inside the view and held here weakly; if it has gone, the next move
    // makes another.
    auto cursor = cursor_.lock();
    if (!cursor) {
        cursor = display->newRect({Value(std::static_pointer_cast<Object>(view)), 0, 0, 1, kCursorHeight});
        if (!cursor) return;
        display::setFillColor(
            *cursor, {OptionsView::kValueColor[0], OptionsView::kValueColor[1], OptionsView::kValueColor[2]});
        cursor_ = cursor;
    }
    // At least 20 units wide, so a name 12 units wide still gets a visible line.
    cursor->set("width", std::max(b.width(), 20.0));
    cursor->x = (b.xMin + b.xMax) / 2;
    cursor->y = b.yMax + kCursorGap;
}

// Sets closing_ first, so a second tap or Escape does nothing. Handlers, keys and claim go before
// the fade rather than after it, which frees the keys for the screen beneath at once.
void cOptions::close() {
    if (closing_) return;
    closing_ = true;
    handlers_.clear();
    keys_.reset();
    keyClaim_.reset();
    optionsChanged_.reset();
    playSound(rt_, "CLOSE_SFX");
    auto view = view_.lock();
    if (!view) return;
    rt_.module<display::Transition>("Transition")->fadeOutAndRemove(view, weak_from_this());
}

// Called without an argument it passes a null view, which create() refuses by throwing. The
// function keeps a reference to rt, so rt must outlive it.
Value makeOptionsController(core::Runtime& rt) {
    return Value::function([&rt](const Args& a) {
        return Value(cOptions::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::options
