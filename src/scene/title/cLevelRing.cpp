/*
 * Turns taps, swipes and keys into changes of an offset and a ring position, and redraws the
 * labels and panel lights from them. Accepted input ends in `turn`, `choose` or `back`; `turn`
 * updates both numbers, lets `show` recolour the ring and starts a tween, and only the end of that
 * tween lets touches in again. Names and best times are read once, at construction, into two
 * arrays that the lock test and the labels share. `activate` has to run before the ring reacts to
 * input, because it sets the scene function that gates touches and keys alike.
 */
#include "scene/title/cLevelRing.hpp"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "controller/LightPanel.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/StageEvent.hpp"
#include "scene/game/cHud.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/vLevelRing.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace levelRing {

// Offsets run against the track numbers: k = 1 shows track 6 and k = 5 shows track 2, so a turn of
// +1 steps back one track.
int shownTrack(int k) { return k == 0 ? 1 : kTracks + 1 - k; }
int colorEntry(int k) { return k + 1; }
// The previous track sits one offset further on, so its colour is entry k + 2. At k = 5 that would
// be 7, past the last entry, and it wraps to 1, the colour of track 1.
int previousColorEntry(int k) { return k + 2 > kTracks ? 1 : k + 2; }
int nextColorEntry(int k) { return k == 0 ? kTracks : k; }
// Each place forward brings the next lower panel to the top: p = 0 gives panel 5, p = 1 panel 4, p
// = 4 panel 1 and p = 5 wraps to panel 8.
int topPanel(int p) { return ((kPanels - p + 4) % kPanels + kPanels) % kPanels + 1; }
int leftOf(int panel) { return panel <= 1 ? kPanels : panel - 1; }
int rightOf(int panel) { return panel >= kPanels ? 1 : panel + 1; }
int previousTrack(int t) { return t <= 1 ? kTracks : t - 1; }
int nextTrack(int t) { return t >= kTracks ? 1 : t + 1; }

bool isOpen(int t, const std::vector<double>& bests, double unlock) {
    if (t <= game::kAlwaysOpenTracks) return true;
    // The early return above keeps t − 2 from going negative before the cast to an unsigned index.
    // Track 3 reads bests[1], the time of track 2.
    const std::size_t before = static_cast<std::size_t>(t - 2);  // track t − 1, counted from 0
    return before < bests.size() && bests[before] >= unlock;
}

}  // namespace levelRing

namespace {

std::string upper(std::string text) {
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold
    // for bytes beyond ASCII, hence the inner cast.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A colour record's rgb as the colour arguments of a text.
Args rgbOf(const TableRef& color) {
    auto rgb = color ? color->get("rgb").table() : nullptr;
    // A missing record, or one with fewer than three parts, falls back to white instead of
    // failing.
    if (!rgb || rgb->length() < 3) return {1, 1, 1};
    return {rgb->at(1), rgb->at(2), rgb->at(3)};
}

void grey(platform::DisplayObject& text, double level) { display::setFillColor(text, {level, level, level}); }

}  // namespace

cLevelRing::cLevelRing(core::Runtime& rt, const std::shared_ptr<LevelRingView>& view)
    : rt_(rt), dispatcher_(rt.module<events::Dispatcher>("Dispatcher")), view_(view) {
    if (!dispatcher_.lock()) throw std::runtime_error("cLevelRing: the dispatcher is not loaded");
    if (!rt.lookup("COLORS").table()) throw std::runtime_error("cLevelRing: COLORS is not defined");
    // The member's default of 3000 stays when the constant is not a number.
    unlockTime_ = rt.constant("UNLOCK_TIME").number().value_or(unlockTime_);

    // The track list is a list once seeded; a record keyed "1" … "6" is read alike.
    auto data = rt.module<core::Data>("Data");
    const Value songs = data ? data->get("songs") : Value();
    const Value scores = data ? data->get("scores") : Value();
    // Both arrays get exactly one entry per track, "" or 0 where data is missing, so later code
    // can index them by t − 1 without a size check.
    for (int t = 1; t <= levelRing::kTracks; ++t) {
        Value name = songs.isTable() ? songs.asTable()->at(static_cast<std::size_t>(t)) : Value();
        if (name.isNil()) name = songs.get(std::to_string(t));
        names_.push_back(name.isText() ? name.asText() : "");
        // Scores are keyed by track name, not by number, so a track without a name counts as never
        // played.
        const double best = names_.back().empty() ? 0 : scores.get(names_.back()).number().value_or(0);
        // An infinite time would pass every unlock test and open the next track, so anything not
        // finite is stored as 0.
        bests_.push_back(std::isfinite(best) ? best : 0);
    }

    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    // Worked out once, from the view's width at creation. `place` rescales the view afterwards, so
    // the same sum done there would give a different offset.
    d_ = view->contentWidth() * 0.22 - (metrics.screenWidth - metrics.screenRight);
}

std::shared_ptr<cLevelRing> cLevelRing::create(core::Runtime& rt, const ObjectRef& view) {
    auto ring = std::dynamic_pointer_cast<LevelRingView>(view);
    if (!ring) throw std::invalid_argument("cLevelRing needs the level ring view");
    std::shared_ptr<cLevelRing> self(new cLevelRing(rt, ring));
    // Every handler below captures the controller weakly. touchFn_ is its own member, so a strong
    // capture there would be a cycle that keeps the controller alive for good.
    std::weak_ptr<cLevelRing> weak = self;
    // Called as scene.touch(scene, event): the event comes last.
    self->touchFn_ = Value::function([weak](const Args& a) -> Value {
        auto c = weak.lock();
        if (!c || a.empty()) return true;
        return c->touch(a.back().table());
    });
    self->listener_ = self->dispatcher_.lock()->connect(Value(kStageEvent), [weak](const TableRef& event) {
        if (auto c = weak.lock()) c->handle(event);
    });
    ring->set("activate", Value::function([weak](const Args&) {
                  if (auto c = weak.lock()) c->activate();
                  return Value();
              }));
    self->keys_ = rt.platform().onKey([weak](const std::string& key) {
        if (auto c = weak.lock()) c->onKey(key);
    });
    return self;
}

// The runtime may be gone by now (the display tree keeps the view); the handle reaches
// only the dispatcher, held weakly.
cLevelRing::~cLevelRing() = default;

std::string cLevelRing::trackName(int t) const {
    if (t < 1 || t > static_cast<int>(names_.size())) return "";
    return names_[static_cast<std::size_t>(t - 1)];
}

ObjectRef cLevelRing::currentScene() const {
    auto stage = plugin::stage::Stage::published(rt_);
    return stage ? stage->getCurrentScene() : nullptr;
}

// The scene is stored before the turn because both the start of `turn` and the end of its tween
// look it up to drop and restore the touch listener. `choose` and `back` clear the scene's `touch`
// function, so it is set afresh on each activation.
void cLevelRing::activate() {
    auto scene = currentScene();
    if (!scene) throw std::logic_error("cLevelRing.activate: there is no current scene");
    scene_ = scene;
    scene->set("touch", touchFn_);
    turn(0);
}

void cLevelRing::handle(const TableRef& event) {
    if (!event || event->get("name") != Value(kStageEvent)) return;
    const Value phase = event->get("phase");
    if (phase == Value("ready") || phase == Value("orientation")) {
        if (auto scene = currentScene()) scene_ = scene;
        // Only an explicit false selects the other orientation; a record without the field counts
        // as the default one.
        place(event->get("isDefaultOrientation") != Value(false));
    } else if (phase == Value("change")) {
        leave();
    }
}

// Positions and scale are derived from the stored start values, not from the current ones, so
// repeated calls do not add up.
void cLevelRing::place(bool isDefaultOrientation) {
    auto view = view_.lock();
    if (!view) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    auto field = [](const Object& o, const char* name) { return o.get(name).number().value_or(0); };
    const double b = rt_.constant("SMALLSCREEN").truthy() ? 4 : 0;
    const double scale = field(*view, "startScale") * (isDefaultOrientation ? 1 : 0.8);
    view->xScale = view->yScale = scale;
    const auto& panels = view->panelGroup();
    panels->y = field(*panels, "startY") + (isDefaultOrientation ? 0 : 20);
    view->buttonLabel()->set("size", isDefaultOrientation ? 40 : 42);
    view->trackLabel()->set("size", (isDefaultOrientation ? 14 : 18) + b);
    view->timeLabel()->set("size", (isDefaultOrientation ? 18 : 20) + b);
    // On a small screen b is 4, so the gap under the track label is 102 in the default
    // orientation; in the other it stays 146.
    view->timeLabel()->y = view->trackLabel()->y + (isDefaultOrientation ? 106 - b : 146);
    // Measured once everything else is in place: the ring rises as it shrinks.
    const double grown = (view->contentWidth() - field(*view, "startWidth")) * 0.09;
    if (isDefaultOrientation) {
        view->x = metrics.centerX;
        view->y = field(*view, "startY") + grown;
    } else {
        // The axes trade places here: the horizontal centre comes from centerY, and the vertical
        // place from the screen's right edge plus the offset kept since creation.
        view->x = metrics.centerY;
        view->y = metrics.screenRight + d_ + grown;
    }
}

TableRef cLevelRing::color(int entry) const {
    auto colors = rt_.lookup("COLORS").table();
    auto record = colors ? colors->at(static_cast<std::size_t>(entry)).table() : nullptr;
    if (!record) throw std::runtime_error("cLevelRing: COLORS has no entry " + std::to_string(entry));
    return record;
}

std::string cLevelRing::translated(const std::string& key) const {
    auto localizer = rt_.lookup("Localizer").object<plugin::Localizer>();
    return localizer ? localizer->entry(key).value_or(key) : key;
}

// `step` must be −1, 0 or 1, since the position wrap below jumps to an end value instead of taking
// a remainder. Touches are dropped first and return only when the tween ends, so no second swipe
// can start during a turn; keys wait too, because they ask `takesTouches`.
void cLevelRing::turn(int step) {
    using namespace levelRing;
    auto view = view_.lock();
    if (!view) return;
    unregisterTouch();
    const auto& panels = view->panelGroup();

    // C++ remainders keep the sign, so kTracks is added before the second modulo: from k = 0 a
    // step of −1 gives −1, then 5, which is track 2.
    k_ = ((k_ + step) % kTracks + kTracks) % kTracks;
    // The invisible wrap: the ring looks the same a whole turn further on.
    if (p_ + step > kPanels - 1) {
        // From p = 7 a turn of +1 takes a resting 315° to −45°, so the tween runs the last 45°
        // forward to 0° instead of 315° back.
        p_ = 0;
        panels->rotation -= 360;
    } else if (p_ + step < 0) {
        p_ = kPanels - 1;
        panels->rotation += 360;
    } else {
        p_ += step;
    }
    // The offset wraps at 6 and the position at 8, so no panel belongs to one track and the lights
    // must be set anew at each turn. This comes before the tween, so the panel moving to the top
    // already has its colour.
    show();

    auto transition = rt_.module<display::Transition>("Transition");
    if (!transition) throw std::logic_error("cLevelRing: the display framework (Transition) is not loaded");
    // A tween still under way would compete for the same rotation, and its end would let touches
    // in before this turn is over.
    transition->cancel(turning_);
    std::weak_ptr<cLevelRing> weak = std::static_pointer_cast<cLevelRing>(shared_from_this());
    turning_ = transition->to(Value(std::static_pointer_cast<Object>(panels)),
                              Table::record({{"rotation", restRotation()},
                                             {"time", kTurnMs},
                                             {"transition", "outQuad"},
                                             {"onComplete", Value::function([weak](const Args&) {
                                                  if (auto self = weak.lock()) {
                                                      self->turning_ = Value();
                                                      self->registerTouch();
                                                  }
                                                  return Value();
                                              })}}));
}

// Lights only the top panel and its two neighbours; the others keep the colour they had. With k =
// 1 and p = 1, track 6 is on panel 4 in entry 2, track 5 on panel 3 in entry 3 and track 1 on
// panel 5 in entry 1, if all are open.
void cLevelRing::show() {
    using namespace levelRing;
    auto view = view_.lock();
    if (!view) return;
    const int t = track();
    const int top = topPanel(p_);
    const TableRef own = color(colorEntry(k_));
    const TableRef black = rt_.lookup("COLORS").get("black").table();
    if (!black) throw std::runtime_error("cLevelRing: COLORS.black is not defined");
    auto light = [&](int panel, const TableRef& c) {
        if (auto p = view->panel(static_cast<std::size_t>(panel))) p->setPanelColor(c);
    };

    // "TRACK  1" … "TRACK  6" are entries of the translation model as they stand.
    const std::string trackLine = "TRACK  " + std::to_string(t);
    view->trackLabel()->set("text", trackLine);
    view->buttonLabel()->set("text", upper(trackName(t)));
    display::setFillColor(*view->timeLabel(), rgbOf(own));

    light(leftOf(top), isOpen(previousTrack(t)) ? color(previousColorEntry(k_)) : black);
    if (!isOpen(t)) {
        light(top, black);
        grey(*view->buttonLabel(), 0.35);
        grey(*view->trackLabel(), 0.4);
        // Shown once the track before the previous one has been survived long enough:
        // the player is then one track away from opening this one.
        const bool near = t >= 3 && bests_[static_cast<std::size_t>(t - 3)] >= unlockTime_;
        // For a locked track 4 the test reads track 2's time, and the line then names the time to
        // reach on track 3. The check for t >= 3 keeps the index from going below 0.
        view->timeLabel()->set("text", near ? translated("Unlock") + ": " + game::timeText(unlockTime_) : "");
    } else {
        light(top, own);
        display::setFillColor(*view->buttonLabel(), rgbOf(own));
        grey(*view->trackLabel(), LevelRingView::kTrackGrey);
        const double best = bests_[static_cast<std::size_t>(t - 1)];
        // A best time of 0 stands for none recorded, so the line stays empty.
        view->timeLabel()->set("text", best == 0 ? "" : translated("Best") + ": " + game::timeText(best));
    }
    light(rightOf(top), isOpen(nextTrack(t)) ? color(nextColorEntry(k_)) : black);
}

bool cLevelRing::touch(const TableRef& event) {
    auto scene = std::dynamic_pointer_cast<platform::DisplayObject>(scene_.lock());
    auto view = view_.lock();
    if (!scene || !view) return true;
    switch (followRingTouch(rt_, scene, *view->panelGroup(), restRotation(), event)) {
        case RingGesture::Tap:
            // An open track without a name is refused as well, since its name is what `choose`
            // stores as the current song.
            if (isOpen(track()) && !trackName(track()).empty()) choose();
            break;
        case RingGesture::TurnRight:
            turn(1);
            break;
        case RingGesture::TurnLeft:
            turn(-1);
            break;
        case RingGesture::None:
            break;
    }
    return true;
}

void cLevelRing::choose() {
    auto scene = scene_.lock();
    if (!scene) return;
    // No more touches: the title scene fades out into the game from here.
    scene->set("touch", Value());
    // Stored before the event goes out, so that a receiver of "navRing" already finds the chosen
    // song.
    if (auto data = rt_.module<core::Data>("Data")) data->set("currentSong", trackName(track()));
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("BUTTON_SFX"));
    if (auto dispatcher = dispatcher_.lock())
        dispatcher->send(
            Table::record({{"name", "navRing"}, {"value", "levelSelect"}, {"target", Value(scene)}}));
}

void cLevelRing::registerTouch() {
    // The scene as its own touch listener, held weakly: its `touch` function is looked up
    // at each touch, so clearing it stops the ring at once.
    listenToOwnTouch(std::dynamic_pointer_cast<platform::DisplayObject>(scene_.lock()));
}

// Both tests are needed. During a turn the function is still set but the listener is off; after a
// choice the listener may remain, but the function is gone.
bool cLevelRing::takesTouches() const {
    auto scene = std::dynamic_pointer_cast<platform::DisplayObject>(scene_.lock());
    return scene && hearsOwnTouch(*scene) && scene->get("touch") == touchFn_;
}

void cLevelRing::onKey(const std::string& key) {
    // Keys act whenever a touch would: after activation, between turns, before a choice.
    if (!takesTouches() || !nothingOverScene(rt_)) return;
    if (key == "left" || key == "right") return turn(key == "right" ? 1 : -1);
    if (key == "return" || key == "keypad enter" || key == "space") {
        if (isOpen(track()) && !trackName(track()).empty()) choose();
        return;
    }
    if (key == "escape" || key == "backspace") back();
}

void cLevelRing::back() {
    auto scene = scene_.lock();
    if (!scene) return;
    // `choose` clears only the function; here the listener goes too. `activate` restores both, the
    // listener at the end of its turn by 0.
    unregisterTouch();
    scene->set("touch", Value());
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("CLOSE_SFX"));
    if (auto dispatcher = dispatcher_.lock())
        dispatcher->send(Table::record({{"name", "navRing"}, {"value", "back"}, {"target", Value(scene)}}));
}

void cLevelRing::unregisterTouch() {
    stopOwnTouch(std::dynamic_pointer_cast<platform::DisplayObject>(scene_.lock()));
}

// The tween has to be cancelled along with the subscriptions, because its end would register
// touches again on the scene being left. Only `create` subscribes, so the ring gets no stage
// events or keys after this.
void cLevelRing::leave() {
    listener_.reset();
    keys_.reset();
    if (auto transition = rt_.module<display::Transition>("Transition")) transition->cancel(turning_);
    turning_ = Value();
    unregisterTouch();
}

Value makeLevelRingController(core::Runtime& rt) {
    // The function keeps a plain reference to the runtime, which must outlive it. A call without
    // arguments passes null, which `create` rejects by throwing.
    return Value::function([&rt](const Args& a) {
        return Value(cLevelRing::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
