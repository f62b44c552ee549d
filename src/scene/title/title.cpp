/*
 * Runs the title screen from two event streams, "STAGE" and "navRing", both of which reach the
 * scene through handlers it hands out by key. The stage's "ready" event brings the collection of
 * built entries; later steps look entries up there by name and leave out what is absent. PLAY and
 * the way back are chains of tweens in which the end of one starts the next. Those chains hold the
 * scene weakly and stop once `left_` is set, so nothing of theirs goes on after the change of
 * scene.
 */
#include "scene/title/title.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "io/Dropbox.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/title/vSoundTrackButton.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"
#include "util/Loop.hpp"

namespace kovira::scene::title {

namespace {

// Both the dispatcher event and the key under which `get` gives its handler, so the two stay in
// step through this one constant.
constexpr const char* kNavRingEvent = "navRing";

// An event without the field counts as the default orientation; only a value that is present and
// false selects the other one.
bool defaultOrientation(const TableRef& event) {
    const Value v = event->get("isDefaultOrientation");
    return v.isNil() || v.truthy();
}

// With two or more arguments the event is the second, with one it is the first, and with none the
// result is null, which both handlers turn away.
TableRef eventRecordOf(const Args& a) {
    return a.size() > 1 ? a[1].table() : a.empty() ? nullptr : a[0].table();
}

}  // namespace

std::shared_ptr<TitleScene> TitleScene::create(core::Runtime& rt) {
    std::shared_ptr<TitleScene> scene(new TitleScene(rt));
    const Value stage = rt.constant("STAGE");
    if (!stage.isTable()) throw std::logic_error("The title scene needs the stage's events (STAGE)");
    std::weak_ptr<TitleScene> weak = scene;
    // The scene stores this function itself, so a strong capture would be a cycle that kept the
    // scene alive after its subscriptions are dropped. The same holds for the handler below.
    scene->stageFn_ = Value::function([weak](const Args& a) {
        if (auto self = weak.lock()) self->onStage(eventRecordOf(a));
        return Value();
    });
    scene->navRingFn_ = Value::function([weak](const Args& a) {
        if (auto self = weak.lock()) self->onNavRing(eventRecordOf(a));
        return Value();
    });
    // The scene itself listens (operations `stageEvent` and `navRing`), so the
    // subscriptions keep it for as long as the title shows.
    auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
    scene->stageSubscription_ = dispatcher->connect(stage, Value(scene));
    scene->navRingSubscription_ = dispatcher->connect(Value(kNavRingEvent), Value(scene));
    return scene;
}

Value TitleScene::get(const std::string& key) const {
    if (key == "stageEvent") return stageFn_;
    if (key == kNavRingEvent) return navRingFn_;
    return Object::get(key);
}

// Names such as "levelRing" and "logo" are the ones the code below asks `entry` for, so a key
// renamed here must be renamed there too.
TableRef TitleScene::description() {
    return Table::record({{"navRing", "~vNavRing"},
                          {"dots", "~vBackgroundPattern"},
                          {"particles", "~vBackgroundParticles"},
                          {"logo", "~vLogo"},
                          {"soundtrackButton", Table::record({{"class", "~vSoundTrackButton"}})},
                          {"levelRing", "~vLevelRing"},
                          {"levelSelectText", "~vLevelSelect"},
                          {"optionsGear", "~vOptionsGear"}});
}

// Gives nil before "ready" has stored the collection and after the collection is gone, so callers
// test the result before using it.
Value TitleScene::entry(const char* name) const {
    auto collection = collection_.lock();
    return collection ? collection->get(name) : Value();
}

// --- STAGE -------------------------------------------------------------------------------

void TitleScene::onStage(const TableRef& event) {
    // After `leave` has run, `left_` turns away further stage events, so a second "change" cannot
    // repeat it.
    if (left_ || !event) return;
    const Value phase = event->get("phase");
    if (phase == Value("ready")) return ready(event);
    if (phase == Value("orientation")) return scaleButton(defaultOrientation(event));
    if (phase == Value("change")) return leave();
}

void TitleScene::ready(const TableRef& event) {
    // Must come before the first `entry` call below, which would otherwise find nothing. The
    // reference is weak: the scene does not keep the entries alive.
    collection_ = event->get("collection").table();

    // A touch anywhere on the screen reaches the scene's root group (whose listeners
    // hear only touches that hit something in it): a transparent area behind it all.
    if (auto root = entry("stage").object<platform::Group>()) {
        if (auto display = rt_.module<display::Display>("Display")) {
            const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
            // Twice the longer side, laid around the centre, covers the screen whichever way it is
            // turned: 320 × 480 gives a side of 960, reaching 480 units each way.
            const double side = 2 * std::max(metrics.screenWidth, metrics.screenHeight);
            auto area = display->newRect({metrics.centerX, metrics.centerY, side, side});
            // Alpha 0 keeps the area unseen; `isHitTestable` is what lets an unseen object still
            // be hit by touches.
            area->alpha = 0;
            area->isHitTestable = true;
            // Below the clouds at −2 and the dots at −1; the insertion at index 1 likewise puts it
            // at the back of the group.
            area->set("z", -100);
            area->set("name", "touchArea");
            root->insert(1, area);
        }
    }

    if (auto audio = rt_.module<util::Audio>("Audio")) audio->crossFadeBackground(Value(kMusic));

    scaleButton(defaultOrientation(event));
    if (const Value button = entry("soundtrackButton"); !button.isNil()) {
        std::weak_ptr<SoundTrackButton> weakButton = button.object<SoundTrackButton>();
        // `from` starts at the given alpha 0 and ends at the alpha the button has now. The button
        // becomes touchable 700 + 800 = 1500 ms after "ready", unless it is gone by then.
        rt_.module<display::Transition>("Transition")
            ->from(button, Table::record({{"alpha", 0},
                                          {"delay", kButtonDelayMs},
                                          {"time", kButtonFadeMs},
                                          {"transition", "outQuad"},
                                          {"onComplete", Value::function([weakButton](const Args&) {
                                               if (auto b = weakButton.lock()) b->setTouchable(true);
                                               return Value();
                                           })}}));
    }

    if (rt_.constant("DROPBOX").truthy()) startChartDownloads();
}

void TitleScene::scaleButton(bool isDefaultOrientation) {
    if (auto button = entry("soundtrackButton").object<SoundTrackButton>())
        button->scaleFor(isDefaultOrientation);
}

void TitleScene::startChartDownloads() {
    // Start-up connected the client and published it as `Dropbox` (only with DROPBOX).
    downloadsStarted_ = true;
    // `downloadsStarted_` is already true here, so without a client it reports true while
    // `chartDownload_` stays null.
    auto dropbox = rt_.lookup("Dropbox").object<io::Dropbox>();
    if (!dropbox) {
        rt_.print("Chart download: the Dropbox client is not connected; the shipped charts are played");
        return;
    }
    chartDownload_ = ChartDownload::start(rt_, *dropbox);
}

void TitleScene::leave() {
    // Set first, because tweens already running may still finish, and their callbacks check this
    // flag before touching anything.
    left_ = true;
    // Without this reference, resetting the subscriptions could destroy the scene while the lines
    // below still use its members.
    auto keep = shared_from_this();  // the subscriptions owned the scene
    stageSubscription_.reset();
    navRingSubscription_.reset();
    if (auto loop = rt_.module<util::Loop>("Loop")) loop->kill(kLoopName);
    // Charts still coming hold the change; it is looked at again every 1000 ms.
    if (chartDownload_) chartDownload_->holdChange();
}

// --- navRing -----------------------------------------------------------------------------

void TitleScene::onNavRing(const TableRef& event) {
    if (left_ || !event) return;
    const Value value = event->get("value");
    if (value == Value("play")) return play();
    if (value == Value("levelSelect")) return levelSelect(event);
    if (value == Value("back")) return back();
}

// By the clock: the logo and the button are gone at 300 ms, the navigation ring at 100 + 600 = 700
// ms, and the level ring stands in place at 700 + 200 + 400 = 1300 ms.
void TitleScene::play() {
    auto transition = rt_.module<display::Transition>("Transition");
    for (const char* name : {"logo", "soundtrackButton"})
        if (const Value object = entry(name); !object.isNil())
            transition->to(object,
                           Table::record({{"alpha", 0}, {"time", kPlayFadeMs}, {"transition", "inQuad"}}));
    // Off at once, not at the end of the fade, so a button on its way out takes no taps; `back`
    // turns it on again.
    if (auto button = entry("soundtrackButton").object<SoundTrackButton>()) button->setTouchable(false);

    const Value ring = entry("navRing");
    if (ring.isNil()) return;
    std::weak_ptr<TitleScene> weak = std::static_pointer_cast<TitleScene>(shared_from_this());
    // On a screen 480 high a ring at y 240 sinks to 720. `back` later subtracts a screen height to
    // undo this, so the two distances must change together.
    transition->to(
        ring, Table::record(
                  {{"y", ring.get("y").number().value_or(0) + util::ScreenMetrics::read(rt_).screenHeight},
                   {"alpha", 0},
                   {"time", kRingOutMs},
                   {"delay", kRingOutDelayMs},
                   {"transition", "inQuad"},
                   {"onComplete", Value::function([weak](const Args&) {
                        auto self = weak.lock();
                        // The title may have been left while the ring was sinking; the chain then
                        // ends here.
                        if (!self || self->left_) return Value();
                        core::Runtime& rt = self->rt_;
                        auto transition = rt.module<display::Transition>("Transition");
                        if (auto nav = self->entry("navRing").object<Object>()) nav->set("isVisible", false);
                        const Value level = self->entry("levelRing");
                        if (auto o = level.object<Object>()) o->set("isVisible", true);
                        // Taken before the `from` tween below displaces the ring, since `back`
                        // needs the resting place both to aim its sinking and to restore y.
                        self->levelRingY_ = level.get("y").number().value_or(0);
                        // Looked up by name and called without arguments; an entry that offers no
                        // such function is still shown and animated.
                        if (const Value activate = level.get("activate"); activate.isFunction())
                            activate.call();
                        if (const Value text = self->entry("levelSelectText"); !text.isNil())
                            transition->to(text, Table::record({{"alpha", 1},
                                                                {"time", kSelectInMs},
                                                                {"delay", kSelectInDelayMs},
                                                                {"transition", "outQuad"}}));
                        // The ring's present y is the end of the tween and the given one its
                        // start: at rest at 240 on a screen 480 high, it rises from 480 to 240.
                        if (!level.isNil())
                            transition->from(
                                level,
                                Table::record({{"alpha", 0},
                                               {"y", level.get("y").number().value_or(0) +
                                                         util::ScreenMetrics::read(rt).screenHeight / 2},
                                               {"time", kLevelRingInMs},
                                               {"delay", kLevelRingInDelayMs},
                                               {"transition", "outQuad"}}));
                        return Value();
                    })}}));
}

void TitleScene::back() {
    // PLAY's animation the other way round: the level ring sinks and "LEVEL SELECT" fades,
    // then the navigation ring rises in and the logo and the button come back.
    auto transition = rt_.module<display::Transition>("Transition");
    const Value level = entry("levelRing");
    // Without a level ring there is nothing to sink, and the rest of the way back hangs on the end
    // of that tween, so nothing is started.
    if (!transition || level.isNil()) return;
    const Value text = entry("levelSelectText");
    if (!text.isNil()) {
        // PLAY's fade-in may still be running; left alone, it would drive the same alpha against
        // the new fade. The level ring is cancelled below for the same reason.
        transition->cancel(text);
        transition->to(text, Table::record({{"alpha", 0}, {"time", kSelectInMs}, {"transition", "inQuad"}}));
    }
    transition->cancel(level);
    const double h = util::ScreenMetrics::read(rt_).screenHeight;
    std::weak_ptr<TitleScene> weak = std::static_pointer_cast<TitleScene>(shared_from_this());
    // Aims from the stored place and not from the current y, because a cancelled rise may have
    // left the ring partway.
    transition->to(
        level,
        Table::record({{"alpha", 0},
                       {"y", levelRingY_ + h / 2},
                       {"time", kLevelRingInMs},
                       {"transition", "inQuad"},
                       {"onComplete", Value::function([weak, h](const Args&) {
                            auto self = weak.lock();
                            if (!self || self->left_) return Value();
                            auto transition = self->rt_.module<display::Transition>("Transition");
                            const Value level = self->entry("levelRing");
                            if (auto o = level.object<Object>()) {
                                // Puts the hidden ring back at its place and full alpha, because
                                // the next PLAY takes these as the end values of its `from` tween.
                                // Otherwise the ring would rise to half a screen too low and stay
                                // transparent.
                                o->set("isVisible", false);
                                o->set("y", self->levelRingY_);
                                o->set("alpha", 1);
                            }
                            const Value ring = self->entry("navRing");
                            if (ring.isNil() || !transition) return Value();
                            if (auto o = ring.object<Object>()) o->set("isVisible", true);
                            // Called while the ring is still a screen height down at alpha 0, so
                            // its restoring is not seen.
                            if (const Value comeBack = ring.get("comeBack"); comeBack.isFunction())
                                comeBack.call();
                            // Takes back the screen height PLAY added: from 720 on a screen 480
                            // high the ring returns to 240.
                            transition->to(
                                ring,
                                Table::record(
                                    {{"y", ring.get("y").number().value_or(0) - h},
                                     {"alpha", 1},
                                     {"time", kRingOutMs},
                                     {"transition", "outQuad"},
                                     {"onComplete", Value::function([weak](const Args&) {
                                          auto self = weak.lock();
                                          if (!self || self->left_) return Value();
                                          // Only at the end of the rise, so that a swipe cannot
                                          // turn the ring while it is still moving into place.
                                          if (const Value returned = self->entry("navRing").get("returned");
                                              returned.isFunction())
                                              returned.call();
                                          if (auto button =
                                                  self->entry("soundtrackButton").object<SoundTrackButton>())
                                              button->setTouchable(true);
                                          return Value();
                                      })}}));
                            // The delay of 600 − 300 = 300 ms makes these fades end together with
                            // the ring's rise, at 600 ms.
                            for (const char* name : {"logo", "soundtrackButton"})
                                if (const Value object = self->entry(name); !object.isNil())
                                    transition->to(object, Table::record({{"alpha", 1},
                                                                          {"time", kPlayFadeMs},
                                                                          {"delay", kRingOutMs - kPlayFadeMs},
                                                                          {"transition", "outQuad"}}));
                            return Value();
                        })}}));
}

void TitleScene::levelSelect(const TableRef& event) {
    auto keep = shared_from_this();
    // Dropped before the fade starts, so a further "levelSelect" or "back" cannot begin a second
    // animation. The STAGE subscription stays, since `leave` must still run at the change.
    navRingSubscription_.reset();
    Value root = event->get("target");
    // An event whose target is not a display object falls back to the scene's root group.
    if (!root.object<platform::DisplayObject>()) root = entry("stage");
    core::Runtime& rt = rt_;
    // Captures the runtime and not the scene, so the game scene is asked for even if this scene
    // has gone by the end of the fade.
    auto leaveForGame = Value::function([&rt](const Args&) {
        if (auto stage = plugin::stage::Stage::published(rt)) stage->renderScene("game");
        return Value();
    });
    // With nothing to fade there would be no `onComplete`, so the change is made directly.
    if (root.isNil()) {
        leaveForGame.call();
        return;
    }
    rt_.module<display::Transition>("Transition")
        ->to(root, Table::record({{"alpha", 0},
                                  {"time", kLeaveFadeMs},
                                  {"transition", "outQuad"},
                                  {"onComplete", leaveForGame}}));
}

// The pointer `create` returns may be dropped here because the subscriptions own the scene.
Value makeTitleScene(core::Runtime& rt) {
    TitleScene::create(rt);
    return Value(TitleScene::description());
}

}  // namespace kovira::scene::title
