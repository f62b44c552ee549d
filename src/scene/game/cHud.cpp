/*
 * Runs the energy bars, the run clock and the best time of a game run, and decides when the run
 * ends. Events arrive in handle: GAME init or replay calls startRun, which grows the bars, and the
 * end of that growth calls beginClock, which starts the per-frame update and joins the LIGHT
 * events. From then on frames drain the energy and correct hits refill it, both through update,
 * which copies the level to the bars and the music volume. An empty level sends GAME.over, which
 * comes back through handle to endRun, where score and unlock are stored. Callbacks hold the HUD
 * weakly, so none of them keeps it alive.
 */
#include "scene/game/cHud.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/BitmapText.hpp"
#include "display/Colors.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"
#include "util/Loop.hpp"

namespace kovira::scene::game {

// --- the numeric core ----------------------------------------------------------------

Difficulty difficultyFor(const std::string& track) {
    // Later tracks drain faster and their rate starts higher.
    static const std::pair<const char*, Difficulty> table[] = {
        {"density", {-0.00035, 0.00003}},   {"flux", {-0.00042, 0.000035}},
        {"intensity", {-0.00049, 0.00004}}, {"spectrum", {-0.00055, 0.000045}},
        {"radiance", {-0.00065, 0.00005}},  {"luminance", {-0.0007, 0.00006}},
    };
    // Drain is negative and base positive, and Energy::frame adds the one and subtracts the other,
    // so both lower the level. For "density" that is at least 0.00035 + 0.00003 = 0.00038 of a
    // full bar on the first frame.
    for (const auto& [name, d] : table)
        if (track == name) return d;
    // An unknown name, the empty one included, throws out of startRun before the new run's energy
    // is set.
    throw std::invalid_argument("No difficulty for track " + track);
}

// The refill is inversely proportional to the time since the last hit, so quick hits give more.
// The lower bound on the interval caps the refill and covers zero and negative intervals. NaN
// needs its own test because std::max with NaN as first argument returns NaN.
double refillAmount(double intervalMs) {
    const double interval = std::isnan(intervalMs) ? hud::kFrameMs : std::max(intervalMs, hud::kFrameMs);
    return hud::kRefillNumerator / (interval * hud::kFloor);
}

void Energy::start(const Difficulty& d) {
    drain = d.drain;
    base = d.base;
    rate = base;
    level = 1;
}

// The rate grows before it is subtracted, so the loss gets larger from frame to frame until a hit
// resets it.
void Energy::frame() {
    rate *= hud::kRateGrowth;
    level = level + drain - rate;
}

// A hit puts the rate back to its base, undoing the growth since the last one, and leaves the
// drain out of this step. The level is not capped here; musicVolume, pulseWidth and shakeAmplitude
// limit what they make of it.
void Energy::hit(double x) {
    rate = base;
    level = level + x - base;
}

// Plays a run without a single hit on a local Energy and counts its frames. The frame limit makes
// the loop end even for values that never drain.
int framesToEmpty(const Difficulty& d) {
    Energy e;
    e.start(d);
    int frames = 0;
    // The rate grows geometrically, so any track empties within a few hundred frames.
    while (!e.empty() && frames < 100000) {
        e.frame();
        ++frames;
    }
    return frames;
}

double musicVolume(double yScale) {
    if (yScale > hud::kMaxVolume) return hud::kMaxVolume;
    if (yScale > hud::kMinVolume) return yScale;
    return hud::kMinVolume;
}

// The cube keeps low bars near the smallest pulse: 0 gives 1.1, 0.5 gives 1.225 and 1 gives 2.1,
// before the cap.
double pulseWidth(double yScale) { return std::min(1.1 + yScale * yScale * yScale, hud::kMaxPulse); }

double shakeAmplitude(double yScale) { return std::min(3 * yScale, hud::kMaxShake); }

std::optional<std::string> unlockedBy(const std::string& track, double elapsed, double best,
                                      const std::vector<std::string>& songs, double unlockTime) {
    // Only the run that crosses the threshold unlocks. With a threshold of 3000, a best of 2500
    // and a run of 3100 open the next song; with a best of 3200 the same run opens nothing. The
    // last song and an unlisted one have no successor and give no result either.
    if (!(best < unlockTime && elapsed >= unlockTime)) return std::nullopt;
    auto it = std::find(songs.begin(), songs.end(), track);
    if (it == songs.end() || std::next(it) == songs.end()) return std::nullopt;
    return *std::next(it);
}

bool opensByUnlock(const std::string& track, const std::vector<std::string>& songs) {
    const auto it = std::find(songs.begin(), songs.end(), track);
    // A track that is not in the list counts as one that has to be unlocked.
    return it == songs.end() || it - songs.begin() >= kAlwaysOpenTracks;
}

// --- audio ---------------------------------------------------------------------------

HudAudio runtimeAudio(core::Runtime& rt) {
    // Both callbacks keep a reference to the runtime, which must outlive them. They look the audio
    // module up on each call and do nothing while there is none.
    HudAudio a;
    a.playSFX = [&rt](const std::string& path) {
        // Spoken over the run: the music makes room for it.
        if (auto audio = rt.module<util::Audio>("Audio"))
            audio->playSFX(Value(path), Table::record({{"voice", true}}));
    };
    a.setMusicVolume = [&rt](double volume) {
        if (auto audio = rt.module<util::Audio>("Audio"))
            audio->channels().setVolume(volume, audio->currentBackgroundChannel());
    };
    return a;
}

// --- the controller ------------------------------------------------------------------

namespace {

// Throws for a missing part, so a HUD that was built has all four objects and the later code uses
// them without null checks.
platform::DisplayObjectRef element(const Value& collection, const char* name) {
    auto o = collection.get(name).object<platform::DisplayObject>();
    if (!o) throw std::invalid_argument(std::string("HUD view without ") + name);
    return o;
}

// A bitmap text keeps the colour for the glyphs of its later texts too (they would come
// untinted); every other object keeps its fill through a change of text anyway.
void tint(platform::DisplayObject& object, const Args& rgb) {
    if (auto* bitmap = dynamic_cast<display::BitmapText*>(&object))
        bitmap->keepFillColor(display::normalizeColor(rgb));
    else
        display::setFillColor(object, rgb);
}

// The glyphs of a bitmap text's later texts come untinted again.
void untint(platform::DisplayObject& object) {
    if (auto* bitmap = dynamic_cast<display::BitmapText*>(&object)) bitmap->keepFillColor(std::nullopt);
}

// Reads through `event` without a check; handle has turned null away before the first call.
bool isPhase(const TableRef& event, const char* name, const char* phase) {
    return event->get("name") == Value(name) && event->get("phase") == Value(phase);
}

}  // namespace

cHud::cHud(core::Runtime& rt, const platform::GroupRef& view, HudAudio audio)
    : rt_(rt), view_(view), audio_(std::move(audio)) {
    if (!view_) throw std::invalid_argument("HUD view missing");
    const Value collection = view_->get("collection");
    time_ = element(collection, "time");
    bestTime_ = element(collection, "bestTime");
    leftBar_ = element(collection, "leftBar");
    rightBar_ = element(collection, "rightBar");
    // Both modules are kept as weak references and locked again at each use, so the HUD does not
    // prolong their lives.
    dispatcher_ = rt.module<events::Dispatcher>("Dispatcher");
    loop_ = rt.module<util::Loop>("Loop");
    if (!dispatcher_.lock() || !loop_.lock())
        throw std::logic_error("The HUD needs the dispatcher and the frame loops");
}

std::shared_ptr<events::Dispatcher> cHud::dispatcher() const {
    auto d = dispatcher_.lock();
    if (!d) throw std::logic_error("HUD: the dispatcher is gone");
    return d;
}

std::shared_ptr<util::Loop> cHud::loop() const {
    auto l = loop_.lock();
    if (!l) throw std::logic_error("HUD: the frame loops are gone");
    return l;
}

std::shared_ptr<cHud> cHud::create(core::Runtime& rt, const platform::GroupRef& view, HudAudio audio) {
    // subscribe needs shared_from_this, which works only once a shared_ptr owns the object, so it
    // is called here and not in the constructor.
    std::shared_ptr<cHud> hud(new cHud(rt, view, std::move(audio)));
    hud->subscribe();
    return hud;
}

std::shared_ptr<cHud> cHud::create(core::Runtime& rt, const platform::GroupRef& view) {
    return create(rt, view, runtimeAudio(rt));
}

// Normally done at STAGE.change already. The display tree that keeps the HUD may outlive
// the runtime: the handles reach only the loop and the dispatcher, held weakly.
cHud::~cHud() = default;

void cHud::subscribe() {
    // The `this->` is needed: the new local variable already hides the method of the same name in
    // its own initialiser.
    auto dispatcher = this->dispatcher();
    std::weak_ptr<cHud> weak = std::static_pointer_cast<cHud>(shared_from_this());
    auto on = [&](const Value& target) {
        subscriptions_.push_back(dispatcher->connect(target, [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->handle(event);
        }));
    };
    // LIGHT is left out here. beginClock joins it when the first run's clock starts, so hits
    // before that do not reach the HUD.
    on(Value(events::group(rt_, "GAME")));
    on(Value(events::group(rt_, "BEAT")));
    // The stage's group exists once its plug-in is loaded; its name is fixed.
    on(Value("stageEvent"));
}

void cHud::unsubscribeAll() {
    subscriptions_.clear();
    // The flag describes an entry of the list just cleared and has to change with it, or
    // beginClock would take LIGHT for still connected.
    lightSubscribed_ = false;
}

void cHud::handle(const TableRef& event) {
    if (!event) return;
    if (isPhase(event, "lightEvent", "correct")) return correctHit(event);
    if (isPhase(event, "beatEvent", "count")) {
        if (event->get("quarter") == Value(true)) pulse();
        return;
    }
    if (isPhase(event, "gameEvent", "init") || isPhase(event, "gameEvent", "replay")) return startRun(event);
    if (isPhase(event, "gameEvent", "over")) return endRun();
    // Example: last hit at 10000, a pause of 4000, next hit at 14500. The last hit moves to 14000,
    // so the interval is 500 and not 4500, and the refill is as large as without the pause.
    if (isPhase(event, "gameEvent", "resume")) {
        // The pause is not an interval between hits; the run's clock keeps it.
        lastHitTime_ += event->get("pauseDuration").number().value_or(0);
        return;
    }
    if (isPhase(event, "stageEvent", "ready")) {
        firstHitPending_ = true;
        // Only an explicit false selects the turned layout; an event without the field gets the
        // default one.
        place(event->get("isDefaultOrientation") != Value(false));
        return;
    }
    if (isPhase(event, "stageEvent", "orientation")) {
        place(event->get("isDefaultOrientation") != Value(false));
        return;
    }
    if (isPhase(event, "stageEvent", "change")) {
        unsubscribeAll();
        frameUpdate_.reset();
        running_ = false;
    }
}

// In the turned layout the axes swap roles: x is measured from the screen's top and bottom, y from
// its left and right. With left and top at 0 the clock sits at (25, 10) by default and at (15, 25)
// when turned. The screen metrics are read afresh on each call.
void cHud::place(bool isDefaultOrientation) {
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double left = metrics.screenLeft, right = metrics.screenRight;
    const double top = metrics.screenTop, bottom = metrics.screenBottom;
    const double centerY = metrics.centerY;
    if (isDefaultOrientation) {
        time_->set("x", left + 25);
        time_->set("y", top + 10);
        bestTime_->set("x", right - 25);
        bestTime_->set("y", top + 10);
        for (auto* bar : {&leftBar_, &rightBar_}) {
            (*bar)->rotation = 0;
            (*bar)->y = centerY;
        }
        leftBar_->x = left - 2;
        rightBar_->x = right + 2;
    } else {
        time_->set("x", top + 15);
        time_->set("y", left + 25);
        bestTime_->set("x", bottom - 15);
        bestTime_->set("y", left + 25);
        for (auto* bar : {&leftBar_, &rightBar_}) {
            (*bar)->rotation = 90;
            (*bar)->x = centerY;
        }
        leftBar_->y = left;
        rightBar_->y = right;
    }
}

std::string cHud::track() const {
    Value song = rt_.module<core::Data>("Data")->get("currentSong");
    return song.isText() ? song.asText() : std::string();
}

TableRef cHud::trackColor() const {
    // During and after a run the name fixed by startRun counts; before the first run the stored
    // current song stands in.
    const std::string name = track_.empty() ? track() : track_;
    return rt_.lookup("COLORS").get(name).table();
}

// `bar_` is the colour wanted now and `barsTinted_` the one last painted; the fill is set only
// when they differ.
void cHud::tintBars() {
    // Once faded back to white the colour stays the same frame after frame.
    if (std::equal(std::begin(bar_), std::end(bar_), std::begin(barsTinted_))) return;
    std::copy(std::begin(bar_), std::end(bar_), std::begin(barsTinted_));
    for (const auto& bar : {leftBar_, rightBar_}) display::setFillColor(*bar, {bar_[0], bar_[1], bar_[2]});
}

void cHud::startRun(const TableRef& event) {
    auto transition = rt_.module<display::Transition>("Transition");
    bestBeaten_ = false;
    // Without these, a replay during the fade-out would have two tweens on the view's alpha, and
    // one during the growth would let the old growth start the new run's clock.
    transition->cancel(viewFade_);
    transition->cancel(grow_);
    // A new run's clock starts at the end of the growth; until then it is not running.
    frameUpdate_.reset();
    running_ = false;
    elapsed_ = 0;

    leftBar_->yScale = rightBar_->yScale = 0.001;
    time_->set("alpha", 0);
    tintBars();

    // Fixed for the whole run, so that endRun stores the score under the track that was played
    // even if the current song changes meanwhile.
    track_ = track();
    energy_.start(difficultyFor(track_));
    // The start of the run stands in for a previous hit, which gives the first refill an interval
    // to be measured from.
    lastHitTime_ = event->get("time").number().value_or(rt_.platform().now());
    bar_[0] = bar_[1] = bar_[2] = 1;

    leftBar_->isVisible = rightBar_->isVisible = true;
    viewFade_ = transition->to(Value(view_), Table::record({{"alpha", 1}, {"time", hud::kFadeMs}}));

    bestTime_->set("alpha", 1);
    // The colour goes before the text is set, because a kept colour applies to the glyphs of later
    // texts.
    untint(*time_);
    time_->set("text", timeText(0));
    auto data = rt_.module<core::Data>("Data");
    // No stored score counts as 0 and shows as an empty best time. The clock then passes it at
    // once, and clockStep leaves the voice out for that case.
    best_ = data->get("scores." + track_).number().value_or(0);
    bestTime_->set("text", best_ == 0 ? std::string() : timeText(best_));

    std::weak_ptr<cHud> weak = std::static_pointer_cast<cHud>(shared_from_this());
    auto params = Table::record({{"yScale", leftBar_->get("startScale").number().value_or(1)},
                                 {"time", hud::kGrowMs},
                                 {"transition", "outQuad"},
                                 {"onComplete", Value::function([weak](const Args&) {
                                      if (auto self = weak.lock()) self->beginClock();
                                      return Value();
                                  })}});
    // As a list tween: only the first bar's tween completes, and its handle stops the
    // growth's completion when the run ends first.
    grow_ = transition->to(Value(leftBar_), params);
    // Left in place, the callback would run beginClock a second time when the right bar finishes.
    params->set("onComplete", Value());
    transition->to(Value(rightBar_), params);
}

// Called when the bars have grown. The start time is set before the frame update is registered,
// since clockStep subtracts it. The handle in `frameUpdate_` keeps the update going until it is
// reset.
void cHud::beginClock() {
    grow_ = Value();
    runStart_ = rt_.platform().now();
    running_ = true;
    std::weak_ptr<cHud> weakSelf = std::static_pointer_cast<cHud>(shared_from_this());
    frameUpdate_ = loop()->hold(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->update(std::nullopt);
        },
        "game");
    // A replay comes through here again with LIGHT still connected; a second connection would
    // count each hit twice.
    if (!lightSubscribed_) {
        auto dispatcher = this->dispatcher();
        std::weak_ptr<cHud> weak = std::static_pointer_cast<cHud>(shared_from_this());
        Value target(events::group(rt_, "LIGHT"));
        subscriptions_.push_back(dispatcher->connect(target, [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->handle(event);
        }));
        lightSubscribed_ = true;
    }
}

// Ends the run for any GAME.over, whether update sent it or another part of the game did. The
// fade, the frame update and a growth still under way are dealt with first, because the return for
// a run without a new best skips the rest.
void cHud::endRun() {
    auto transition = rt_.module<display::Transition>("Transition");
    transition->cancel(viewFade_);
    viewFade_ = transition->to(
        Value(view_), Table::record({{"alpha", 0}, {"time", hud::kFadeMs}, {"transition", "inOutQuad"}}));
    frameUpdate_.reset();
    // A run ended while its bars were still growing never starts its clock.
    transition->cancel(grow_);
    grow_ = Value();
    running_ = false;

    auto data = rt_.module<core::Data>("Data");
    const std::string name = track_.empty() ? track() : track_;
    const double best = data->get("scores." + name).number().value_or(0);
    // A tie stores nothing. Neither does a run that ended before its clock started, with 0
    // elapsed, nor a second GAME.over, which finds its own time already stored.
    if (!(elapsed_ > best)) return;
    std::vector<std::string> songs;
    if (auto list = data->get("songs").table())
        for (const auto& s : list->items()) songs.push_back(s.toString());
    // The clock counts hundredths of a second, so the fallback of 3000 is 30 seconds.
    const double unlockTime = rt_.constant("UNLOCK_TIME").number().value_or(3000);
    if (auto next = unlockedBy(name, elapsed_, best, songs, unlockTime)) data->set("unlocked", *next);
    data->set("scores." + name, elapsed_);
    data->save();
}

void cHud::correctHit(const TableRef& event) {
    // The first correct hit after STAGE.ready refills nothing and leaves `lastHitTime_` alone, so
    // the second hit is measured from the start of the run. It still shakes the screen. A replay
    // does not set the flag again.
    if (firstHitPending_) {
        firstHitPending_ = false;
    } else {
        const double time = event->get("time").number().value_or(rt_.platform().now());
        const double interval = time - lastHitTime_;
        lastHitTime_ = time;
        // The colour table counts from 1, `bar_` from 0. A hit without a usable colour leaves the
        // bars as they are, and a channel that is not a number becomes 1.
        if (auto rgb = event->get("color").get("rgb").table(); rgb && rgb->length() >= 3)
            for (std::size_t i = 0; i < 3; ++i) bar_[i] = rgb->at(i + 1).number().value_or(1);
        update(refillAmount(interval));
    }
    shake();
}

// One step of the HUD: a hit passes its refill, a frame passes none and drains. The clock goes
// first so that `elapsed_` is up to date if this step ends the run, since endRun reads it while
// GAME.over is being sent.
void cHud::update(std::optional<double> refill) {
    if (running_) clockStep();

    // Painted before the fade, so a hit's colour shows at full strength once. Each later step
    // moves all channels towards 1, which is white, and stops there.
    tintBars();
    for (double& c : bar_) c = std::min(c + hud::kColorFadeStep, 1.0);

    if (refill)
        energy_.hit(*refill);
    else
        energy_.frame();

    leftBar_->yScale = rightBar_->yScale = energy_.level;

    // While the clock is not running, a hit may still change energy and bars, but it can neither
    // end a run nor touch the music volume.
    if (!running_) return;
    if (energy_.empty()) {
        leftBar_->isVisible = rightBar_->isVisible = false;
        auto over = events::phase(rt_, "GAME", "over");
        dispatcher()->send(over);
        // GAME.over has been handled (this HUD's end of the run included); the music is
        // the scene's now.
        return;
    }
    if (audio_.setMusicVolume) audio_.setMusicVolume(musicVolume(leftBar_->yScale));
}

void cHud::clockStep() {
    // Tenths of the millisecond difference: 12340 ms become 1234 hundredths, or 12.34 s. It is
    // computed from the start time instead of summed up, so uneven frames add no drift.
    elapsed_ = (rt_.platform().now() - runStart_) * 0.1;
    time_->set("text", timeText(elapsed_));
    // Happens once a run; startRun clears the flag. The best time is dimmed and the clock swells
    // even when there was no earlier best.
    if (!bestBeaten_ && elapsed_ > best_) {
        bestBeaten_ = true;
        bestTime_->set("alpha", 0.25);
        if (best_ > 0 && audio_.playSFX) {
            Value language = rt_.module<core::Data>("Data")->get("language");
            audio_.playSFX("sfx/excellent_" + language.toString() + ".mp3");
        }
        auto transition = rt_.module<display::Transition>("Transition");
        // The scale is read before the swell starts, so the second tween returns to exactly this
        // value: from 1 to 1.1 in 200 ms, then back to 1 in 100 ms.
        const double sx = time_->get("xScale").number().value_or(1);
        const double sy = time_->get("yScale").number().value_or(1);
        // The completion callback holds text and transition weakly, and the way back is dropped if
        // either is gone by then.
        std::weak_ptr<platform::DisplayObject> text = time_;
        std::weak_ptr<display::Transition> tr = transition;
        transition->to(Value(time_),
                       Table::record({{"xScale", sx * 1.1},
                                      {"yScale", sy * 1.1},
                                      {"time", 200},
                                      {"transition", "inOutQuad"},
                                      {"onComplete", Value::function([text, tr, sx, sy](const Args&) {
                                           auto t = text.lock();
                                           auto x = tr.lock();
                                           if (t && x)
                                               x->to(Value(t), Table::record({{"xScale", sx},
                                                                              {"yScale", sy},
                                                                              {"time", 100},
                                                                              {"transition", "inOutQuad"}}));
                                           return Value();
                                       })}}));
        // From now on every text of the clock shows in the track's colour.
        if (auto color = trackColor())
            if (auto rgb = color->get("rgb").table(); rgb && rgb->length() >= 3)
                tint(*time_, {rgb->at(1), rgb->at(2), rgb->at(3)});
    }
}

// Widens both bars at once, by an amount that follows the energy level, and lets them ease back to
// width 1. Setting the width directly makes the jump fall on the beat itself.
void cHud::pulse() {
    const double w = pulseWidth(leftBar_->yScale);
    auto transition = rt_.module<display::Transition>("Transition");
    for (const auto& bar : {leftBar_, rightBar_}) {
        bar->xScale = w;
        transition->to(Value(bar),
                       Table::record({{"xScale", 1}, {"time", hud::kPulseMs}, {"transition", "inQuad"}}));
    }
}

// Climbs from the view to the ancestor directly below the root, so the shake moves everything in
// that branch and not just the HUD. In root > scene > view this is the scene; a view directly
// under the root is returned itself.
platform::DisplayObjectRef cHud::shakeTarget() const {
    platform::DisplayObjectRef node = view_;
    while (true) {
        auto parent = node->parent();
        if (!parent || !parent->parent()) return node;
        node = parent;
    }
}

void cHud::shake() {
    if (!rt_.options().get().screenShake) return;
    // Rounded down to whole units: a bar at 0.3 gives 0.9 and so 0, which leaves the target in
    // place.
    const int a = static_cast<int>(std::floor(shakeAmplitude(leftBar_->yScale)));
    auto target = shakeTarget();
    auto steps = Table::make();
    // Steps 0 and 2 go to a random offset, steps 1 and 3 back to (0, 0), so the target ends at its
    // origin. With 1 to 20 ms a step the whole shake lasts at most 80 ms.
    for (int i = 0; i < 4; ++i) {
        const bool away = i % 2 == 0;
        const int x = away ? rt_.randomInt(-a, a) : 0;
        const int y = away ? rt_.randomInt(-a, a) : 0;
        steps->push(Value(Table::record({{"x", x}, {"y", y}, {"time", rt_.randomInt(1, 20)}})));
    }
    rt_.module<display::Transition>("Transition")->timeline(target, steps);
}

// The returned function keeps a reference to the runtime, which must outlive it. A call without
// arguments, or with something that is not a group, passes a null view on and gets the
// constructor's exception.
Value makeHudController(core::Runtime& rt) {
    return Value::function([&rt](const Args& a) {
        auto view = a.empty() ? nullptr : a[0].object<platform::Group>();
        return Value(cHud::create(rt, view));
    });
}

}  // namespace kovira::scene::game
