/*
 * Drives one calibration screen from fade-in to close. `create` opens it, and the end of the fade
 * attaches the input handlers and starts a round; each frame then adds an estimate of the track's
 * start and animates the circle until `finishRound` judges the taps. From there the player starts
 * another round, saves or closes. `clicking_` decides whether taps count and blocks a second
 * round, while `closing_` shuts off everything once closing begins. Callbacks hold the controller
 * weakly, and its subscriptions live in Scoped members that `close` resets.
 */
#include "scene/calibrate/cCalibrate.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Transition.hpp"
#include "platform/KeyFocus.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "util/Audio.hpp"

namespace kovira::scene::calibrate {

namespace {

bool phaseIs(const TableRef& event, const char* phase) {
    return event && event->get("phase") == Value(phase);
}

void playSound(core::Runtime& rt, const char* constant) {
    if (auto audio = rt.module<util::Audio>("Audio")) audio->playSFX(rt.constant(constant));
}

// Scale of the circle `sinceBeat` ms after a click: up at once, back over 300 ms.
double pulse(double sinceBeat) {
    // The extra size falls off with the square of the time left: 150 ms after the click x is 0.5,
    // so a quarter of it remains.
    if (sinceBeat < 0 || sinceBeat >= 300) return 1;
    const double x = 1 - sinceBeat / 300;
    return 1 + (CalibrateView::kPulseScale - 1) * x * x;
}

}  // namespace

std::shared_ptr<cCalibrate> cCalibrate::create(core::Runtime& rt, const ObjectRef& view) {
    // A null view fails the cast too, so it throws the same way as a view of the wrong type.
    auto screen = std::dynamic_pointer_cast<CalibrateView>(view);
    if (!screen) throw std::invalid_argument("cCalibrate needs the calibration screen's view");
    // Opening is a separate step because `open` calls `shared_from_this`, which needs a shared_ptr
    // to own the controller already; that is not yet so inside the constructor.
    std::shared_ptr<cCalibrate> controller(new cCalibrate(rt, screen));
    controller->open();
    return controller;
}

cCalibrate::~cCalibrate() {
    // A screen removed with the scene stops its clicks; the music it paused plays on.
    if (auto audio = rt_.module<util::Audio>("Audio")) {
        // After `close` both channel numbers are 0, so nothing is stopped or resumed a second
        // time. The click sound is disposed of here only, after its channel has been stopped.
        if (channel_) audio->channels().stop(channel_);
        if (pausedMusic_) audio->channels().resume(pausedMusic_);
        if (click_) audio->dispose(*click_);
    }
}

void cCalibrate::open() {
    // The keys are the screen's from the start: an Escape during the fade-in closes
    // nothing under it.
    keyClaim_ = platform::KeyFocus::of(rt_.platform()).claim();
    auto view = view_.lock();
    if (auto audio = rt_.module<util::Audio>("Audio")) {
        const int music = audio->currentBackgroundChannel();
        // The channel is remembered only if this call really paused it, so music that was not
        // playing on arrival is not started on leaving.
        if (audio->channels().isChannelPlaying(music) && audio->channels().pause(music) > 0)
            pausedMusic_ = music;
        click_ = audio->loadSound(kClickFile);
    }
    std::weak_ptr<cCalibrate> weak = std::static_pointer_cast<cCalibrate>(shared_from_this());
    rt_.module<display::Transition>("Transition")
        ->from(Value(std::static_pointer_cast<Object>(view)),
               Table::record({{"alpha", 0}, {"onComplete", Value::function([weak](const Args&) {
                                                 if (auto self = weak.lock()) {
                                                     self->listen();
                                                     self->startRound();
                                                 }
                                                 return Value();
                                             })}}));
}

void cCalibrate::listen() {
    auto view = view_.lock();
    if (!view || closing_) return;
    std::weak_ptr<cCalibrate> weak = std::static_pointer_cast<cCalibrate>(shared_from_this());
    // The helper captures by reference because it is used only within this call. The handler it
    // registers outlives the call and so copies the action, the phase and the weak pointer.
    auto onTouch = [&](const platform::DisplayObjectRef& object, void (cCalibrate::*act)(),
                       const char* phase) {
        if (!object) return;
        handlers_.push_back(object->on("touch", [weak, act, phase](const TableRef& event) {
            if (auto self = weak.lock(); self && phaseIs(event, phase)) ((*self).*act)();
            return true;
        }));
    };
    // A tap counts when the finger comes down, as a fling starts.
    onTouch(view->dimmer(), &cCalibrate::tap, "began");
    onTouch(view->save(), &cCalibrate::save, "ended");
    onTouch(view->again(), &cCalibrate::startRound, "ended");
    onTouch(view->cancel(), &cCalibrate::close, "ended");
    keys_ = rt_.platform().onKey([weak](const std::string& key) {
        auto self = weak.lock();
        if (!self || (key != "space" && key != "escape")) return;
        auto& focus = platform::KeyFocus::of(self->rt_.platform());
        // Keys are ignored while the focus is not with this screen's claim. The key is taken
        // before acting on it, because `close` gives the claim up.
        if (!focus.isFor(self->keyClaim_.id())) return;
        focus.take();
        if (key == "space") self->tap();
        if (key == "escape") self->close();
    });
}

std::optional<util::ClickTrack> cCalibrate::track() const {
    const auto origin = util::median(origins_);
    if (!origin) return std::nullopt;
    // With a median origin of 10000, the first click falls at 10250 and the twentieth at 10250 +
    // 19 × 500 = 19750.
    return util::ClickTrack{*origin + kFirstClickMs, kBeatMs, kBeats, rt_.platform().frameMs()};
}

void cCalibrate::startRound() {
    auto view = view_.lock();
    auto audio = rt_.module<util::Audio>("Audio");
    // TRY AGAIN can arrive while a round is running or the screen is closing; a second start would
    // wipe the taps and play the track twice.
    if (!view || closing_ || clicking_ || !audio) return;
    taps_.clear();
    origins_.clear();
    verdict_.reset();
    view->result()->isVisible = view->figure()->isVisible = false;
    // A failed round leaves this text at title size, so it is set back for the next result.
    view->result()->set("size", Value(CalibrateView::kTextSize));
    view->save()->isVisible = view->again()->isVisible = view->cancel()->isVisible = false;
    view->circle()->isVisible = true;
    // The clicks play whatever the effects setting: calibrating in silence means nothing.
    channel_ = click_ ? audio->channels().play(click_->handle()) : 0;
    // Without a channel no frame ever runs, so the round is finished at once. With no origins
    // there is no track to judge against, and the verdict is a default one.
    if (!channel_) {
        rt_.warn(std::string("Calibration: cannot play ") + kClickFile);
        finishRound();
        return;
    }
    clicking_ = true;
    std::weak_ptr<cCalibrate> weak = std::static_pointer_cast<cCalibrate>(shared_from_this());
    frames_ = rt_.platform().onEnterFrame([weak](double now) {
        if (auto self = weak.lock()) self->frame(now);
    });
}

void cCalibrate::frame(double now) {
    auto audio = rt_.module<util::Audio>("Audio");
    auto view = view_.lock();
    if (!audio || !view) return;
    auto& channels = audio->channels();
    const double position = channels.isChannelActive(channel_) ? channels.getPosition(channel_) : 0;
    // A position of 0 means the mixer has not reported progress yet and would put the start at the
    // current frame. At 5200 with a position of 200, the estimate is 5000.
    if (position > 0) origins_.push_back(now - position);
    const auto placed = track();
    if (placed) {
        const double since = now - placed->firstBeatMs;
        // 1150 ms after the first click is beat 2, 150 ms in. Before the first click the beat is
        // negative and the circle keeps its normal size.
        const double beat = std::floor(since / kBeatMs);
        const double scale = beat >= 0 && beat < kBeats ? pulse(since - beat * kBeatMs) : 1;
        view->circle()->xScale = view->circle()->yScale = scale;
    }
    // Done half a beat after the last click, or when the track has stopped.
    const bool over = placed && now > placed->firstBeatMs + (kBeats - 0.5) * kBeatMs;
    // A stopped channel ends the round only after some position was seen; otherwise a channel slow
    // to become active would end it on its first frame.
    if (over || (!channels.isChannelActive(channel_) && !origins_.empty())) finishRound();
}

void cCalibrate::finishRound() {
    frames_.reset();
    clicking_ = false;
    if (channel_)
        if (auto audio = rt_.module<util::Audio>("Audio")) audio->channels().stop(channel_);
    channel_ = 0;
    // The track comes from the collected origins, so it can still be worked out after the channel
    // has stopped. Taps are judged only now, against the median of the whole round.
    const auto placed = track();
    verdict_ = placed ? util::judgeTaps(taps_, *placed) : util::CalibrationVerdict{};
    auto view = view_.lock();
    if (!view) return;
    view->circle()->xScale = view->circle()->yScale = 1;
    view->circle()->isVisible = false;
    view->result()->isVisible = true;
    if (verdict_->offsetMs) {
        char figure[32];
        // Rounded before printing so the figure matches what `save` stores: `std::round` takes
        // 12.5 to 13, while "%.0f" alone would normally print 12. The sign is always shown, as in
        // "+13 ms".
        std::snprintf(figure, sizeof figure, "%+.0f ms", std::round(*verdict_->offsetMs));
        view->result()->set("text", Value("OFFSET"));
        view->figure()->set("text", Value(figure));
        view->figure()->isVisible = true;
        view->save()->isVisible = true;
    } else {
        // Too few taps, or too uneven to trust: no figure at all.
        view->result()->set("text", Value("TRY AGAIN"));
        view->result()->set("size", Value(CalibrateView::kTitleSize));
    }
    view->again()->isVisible = view->cancel()->isVisible = true;
}

void cCalibrate::tap() {
    // Taps before the clicks start or after they end are dropped. Times are kept raw, since the
    // track's placement may still shift.
    if (clicking_) taps_.push_back(rt_.platform().now());
}

void cCalibrate::save() {
    // Nothing is stored without a figure, so a failed round leaves the offset in use as it was.
    if (!verdict_ || !verdict_->offsetMs || closing_) return;
    const double ms = std::round(*verdict_->offsetMs);
    // Whoever keeps and applies the options hears the change in this frame.
    rt_.options().update([ms](core::Options& o) { o.audioOffsetMs = ms; });
    close();
}

void cCalibrate::close() {
    if (closing_) return;
    // Set before anything is released, so a repeated close, a save or a new round finds the screen
    // already closing.
    closing_ = true;
    frames_.reset();
    keys_.reset();
    keyClaim_.reset();
    handlers_.clear();
    if (auto audio = rt_.module<util::Audio>("Audio")) {
        if (channel_) audio->channels().stop(channel_);
        if (pausedMusic_) audio->channels().resume(pausedMusic_);
    }
    // Cleared so that the destructor, which runs later, does not stop or resume these channels
    // again.
    channel_ = pausedMusic_ = 0;
    playSound(rt_, "CLOSE_SFX");
    auto view = view_.lock();
    if (!view) return;
    rt_.module<display::Transition>("Transition")->fadeOutAndRemove(view, weak_from_this());
}

Value makeCalibrateController(core::Runtime& rt) {
    // Called without an argument, this passes a null view and `create` throws.
    return Value::function([&rt](const Args& a) {
        return Value(cCalibrate::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::calibrate
