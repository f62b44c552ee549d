/*
 * Drives the launch pad of a game scene: it keeps a disc at the centre, replaces it when it is
 * launched, and turns fired patterns into indicators that cross the band to their panels. Stage
 * "ready" supplies the panels and the first disc; the beat's "data" record supplies the tempo and
 * then opens the pattern subscription, since travel times are computed from that tempo. An
 * indicator moves by a routine in a named loop, which game events pause, resume or kill, and hands
 * its colour to its panel on arrival. Callbacks hold the controller weakly, so its owner must keep
 * it alive.
 */
#include "scene/game/cLightPad.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "controller/LightDisc.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "patterns/ColorManager.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/vLightPad.hpp"
#include "util/Loop.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::game {

// Counts a note's length in thirty-second notes, the unit that `tempoMs_` gives in milliseconds.
// The match is exact; an unknown name gives nullopt, which showIndicators turns into an exception.
std::optional<int> ticksPerNote(const std::string& beatLength) {
    static const std::pair<const char*, int> table[] = {{"whole", 32}, {"half", 16},     {"quarter", 8},
                                                        {"eighth", 4}, {"sixteenth", 2}, {"thirtysecond", 1}};
    for (const auto& [name, ticks] : table)
        if (beatLength == name) return ticks;
    return std::nullopt;
}

namespace {

// Indicators advance by a fixed step for each run of their routine, not by elapsed time, so
// durations are converted to frames of this length.
constexpr double kFrameMs = 1000.0 / 60;
// The colour symbol over an indicator, a share of its frame's size: about half a panel's,
// standing out of the narrow arc so that it can be told apart.
constexpr double kIndicatorSymbolScale = 0.7;
// The indicator's arc, from the top of its frame, as a share of the frame's height.
constexpr double kIndicatorArcShare = 0.3;

// Where an indicator's colour symbol rides, in the indicator's group: on its arc, which
// is drawn near the top of the frame; the image hangs from that edge turned half round,
// so the arc lies just short of the image's y in its container. The symbol stays in the
// group, unclipped, and stops at the band's edge, where the indicator sets its panel.
double symbolY(const platform::DisplayObject& container, const platform::DisplayObject& image, double h) {
    // With an image 100 high at yScale 1 and image.y 40, the arc is at 40 − 30 = 10. Adding
    // container.y turns that into the group's coordinates; once the arc passes h, the result stays
    // at container.y + h.
    const double y = image.y - kIndicatorArcShare * image.height() * std::abs(image.yScale);
    return container.y + std::min(y, h);
}

// A missing colour or `rgb` list gives the default Color, and a missing component counts as 1.
// Without `withAlpha` the result is opaque even for a colour whose own alpha is 0.
platform::Color tintOf(const TableRef& color, bool withAlpha) {
    const auto rgb = color ? color->get("rgb").table() : nullptr;
    if (!rgb) return {};
    auto part = [&](std::size_t i, double fallback) {
        return static_cast<float>(rgb->at(i).number().value_or(fallback));
    };
    return {part(1, 1), part(2, 1), part(3, 1), withAlpha ? part(4, 1) : 1.0f};
}

// Accepts a null record, so the handlers can test a phase without checking the event first.
bool hasPhase(const TableRef& e, const char* phase) { return e && e->get("phase") == Value(phase); }

}  // namespace

// Subscribing has to wait for `create`: `listen` uses shared_from_this, which needs a shared_ptr
// that already owns the controller.
cLightPad::cLightPad(core::Runtime& rt, const std::shared_ptr<LightPadView>& view) : rt_(rt), view_(view) {}

cLightPad::~cLightPad() = default;

// The returned handle is the subscription: resetting it disconnects, so the caller must store it.
// Without a dispatcher it is empty.
platform::Scoped cLightPad::listen(const char* name, void (cLightPad::*method)(const TableRef&)) {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) return {};
    // A strong pointer here would form a cycle: the controller holds the subscription, and the
    // subscription would hold the controller.
    std::weak_ptr<cLightPad> weak = std::static_pointer_cast<cLightPad>(shared_from_this());
    return dispatcher->connect(Value(name), [weak, method](const TableRef& e) {
        if (auto self = weak.lock()) ((*self).*method)(e);
    });
}

std::shared_ptr<cLightPad> cLightPad::create(core::Runtime& rt, const std::shared_ptr<LightPadView>& view) {
    auto controller = std::make_shared<cLightPad>(rt, view);
    // The pattern event is left out on purpose here; onBeat adds it once the tempo is known.
    controller->beatListener_ = controller->listen("beatEvent", &cLightPad::onBeat);
    controller->gameListener_ = controller->listen("gameEvent", &cLightPad::onGame);
    controller->stageListener_ = controller->listen("stageEvent", &cLightPad::onStage);
    return controller;
}

void cLightPad::subscribePattern() {
    // Beat, replay and resume each call this, possibly while the pad already listens; the guard
    // keeps the existing subscription.
    if (patternListener_) return;
    patternListener_ = listen("patternEvent", &cLightPad::onPattern);
}

void cLightPad::unsubscribePattern() { patternListener_.reset(); }

// Gives an empty Value when there is no transition module or no target; `cancel` accepts that as a
// handle.
Value cLightPad::tween(const platform::DisplayObjectRef& target, const TableRef& params) {
    auto transition = rt_.module<display::Transition>("Transition");
    return transition && target ? transition->to(Value(target), params) : Value();
}

void cLightPad::cancel(Value& handle) {
    if (auto transition = rt_.module<display::Transition>("Transition"); transition && handle.truthy())
        transition->cancel(handle);
    // The caller's handle is emptied even if nothing was cancelled, so a second cancel of the same
    // field has no effect.
    handle = Value();
}

bool cLightPad::isFirstTrack() const {
    auto data = rt_.module<core::Data>("Data");
    if (!data) return false;
    const Value current = data->get("currentSong");
    const Value songs = data->get("songs");
    // The first song is read from the list when `songs` is a table, otherwise through the key
    // "songs.1". The text check below keeps an absent current song from matching an absent first
    // one.
    const Value first = songs.table() ? songs.at(1) : data->get("songs.1");
    return current.isText() && current == first;
}

// --- discs --------------------------------------------------------------------------------------

void cLightPad::createDisc(std::optional<double> entranceMs, double delayMs) {
    // A given `entranceMs` marks the scene's first disc, which takes the first colour and may run
    // the tutorial. Discs made after a launch come without it and take their colour from
    // getColorForDisc. The new disc gets its listeners and its touch handling when the entrance
    // tween completes.
    auto view = view_.lock();
    auto colors = rt_.require("com.kovira.patterns.ColorManager").object<patterns::ColorManager>();
    auto discs = rt_.require("com.kovira.controller.LightDisc").object<controller::LightDiscModule>();
    if (!view || !colors || !discs) return;
    const bool tutorial = entranceMs.has_value() && isFirstTrack();
    const TableRef color = entranceMs ? colors->getFirstColor() : colors->getColorForDisc();

    // The event goes out before the disc is built: listeners get the colour, while `disc_` and
    // `wrapper_` still refer to the previous disc.
    auto created = events::phase(rt_, "DISC", "create");
    created->set("color", color);
    if (auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher")) dispatcher->send(created);

    // The rings show the new disc's colour at full opacity, whatever alpha the colour carries.
    for (const auto& ring : {view->topRing, view->bottomRing})
        if (ring) ring->fill = tintOf(color, false);

    auto disc = discs->create(color);
    auto wrapper = std::make_shared<platform::Group>();
    if (auto methods = rt_.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = wrapper;
        methods->inject(asObject);
    }
    wrapper->insert(disc);
    // The scale must be read before the shrink below and is stored on the wrapper, because touch
    // and replay need the resting size while tweens change xScale. A wrapper at 1 starts at 0.2
    // and grows back to 1.
    const double startScale = wrapper->xScale;
    wrapper->set("startScale", startScale);
    wrapper->xScale = wrapper->yScale = 0.2 * startScale;
    wrapper->alpha = 0;
    wrapper->set("z", 100);
    wrapper->set("_orient", true);
    wrapper->set("_x", 0.5);
    wrapper->set("_y", 0.5);
    wrapper->x = rt_.lookup("centerX").number().value_or(view->x);
    wrapper->y = rt_.lookup("centerY").number().value_or(view->y);
    // The wrapper goes into the view's parent, beside the pad, so the pad's own alpha and scale
    // tweens do not affect the disc.
    controller::insertIntoScene(rt_, view->parent(), wrapper);
    // From here on game over and replay act on this disc; the launched one is no longer reached
    // through these fields.
    disc_ = disc;
    wrapper_ = wrapper;
    wrapperStartScale_ = startScale;

    std::weak_ptr<cLightPad> weak = std::static_pointer_cast<cLightPad>(shared_from_this());
    std::weak_ptr<controller::LightDisc> weakDisc = disc;
    tween(wrapper, Table::record({{"alpha", 0.9},
                                  {"xScale", startScale},
                                  {"yScale", startScale},
                                  {"delay", delayMs},
                                  {"time", entranceMs.value_or(kEntranceMs)},
                                  {"transition", "outQuad"},
                                  {"onComplete", Value::function([weak, weakDisc, tutorial](const Args&) {
                                       auto self = weak.lock();
                                       auto d = weakDisc.lock();
                                       // If the run ended during the entrance, the disc stays
                                       // uninitialised and the replay tween finishes the job. The
                                       // `initialized` test keeps the two completions from setting
                                       // up one disc twice.
                                       if (self && d && !self->over_ && !d->initialized) {
                                           self->listenTo(d);
                                           d->init(tutorial);
                                       }
                                       return Value();
                                   })}}));
}

// The pad's listeners go on the disc before the disc's own touch handler (made by
// `init`), which ends the delivery of every touch: so the pad hears each phase.
void cLightPad::listenTo(const std::shared_ptr<controller::LightDisc>& disc) {
    // The pad listens to one disc at a time. A repeated call for the same disc returns early, so
    // its handlers are not registered again.
    if (!disc || listened_.lock() == disc) return;
    if (auto previous = listened_.lock()) stopListening(previous);
    std::weak_ptr<cLightPad> weak = std::static_pointer_cast<cLightPad>(shared_from_this());
    std::weak_ptr<controller::LightDisc> weakDisc = disc;
    touchId_ = disc->on("touch", [weak, weakDisc](const TableRef& e) {
        auto self = weak.lock();
        auto d = weakDisc.lock();
        if (!self || !d) return false;
        // The wrapper is scaled, not the disc, relative to the stored resting scale: at 0.5 a hold
        // grows it to 0.55 and a release brings it back to 0.5.
        auto wrapper = d->parent();
        if (!wrapper) return false;
        const double startScale = wrapper->get("startScale").number().value_or(1);
        if (hasPhase(e, "began"))
            self->tween(wrapper, Table::record({{"xScale", 1.1 * startScale},
                                                {"yScale", 1.1 * startScale},
                                                {"alpha", 1},
                                                {"time", kHoldMs},
                                                {"transition", "outQuad"}}));
        else if (hasPhase(e, "ended") || hasPhase(e, "cancelled"))
            self->tween(wrapper, Table::record({{"xScale", startScale},
                                                {"yScale", startScale},
                                                {"alpha", 0.9},
                                                {"time", kHoldMs},
                                                {"transition", "outQuad"}}));
        return false;  // the disc itself handles the touch
    });
    launchId_ = disc->on("launch", [weak, weakDisc](const TableRef&) {
        auto self = weak.lock();
        auto d = weakDisc.lock();
        if (!self || !d) return false;
        // The launched disc is dropped first, because the next one gets its listeners only after
        // its entrance; until then touches on the old disc would still tween its wrapper.
        self->stopListening(d);
        self->createDisc();
        return false;
    });
    listened_ = disc;
}

void cLightPad::stopListening(const std::shared_ptr<controller::LightDisc>& disc) {
    // A call for a disc other than the current one leaves the current listeners in place.
    if (!disc || listened_.lock() != disc) return;
    touchId_.reset();
    launchId_.reset();
    listened_.reset();
}

// --- indicators ---------------------------------------------------------------------------------

void cLightPad::showIndicators(const TableRef& fire) {
    // Builds one indicator for each panel with a colour and a group, from a record holding
    // `beatLength`, `panelData` and `isTutorial`. Both onPattern and the tutorial branch of onGame
    // come through here.
    auto view = view_.lock();
    auto loop = rt_.module<util::Loop>("Loop");
    if (!view || !loop || !fire) return;
    const std::string beatLength = fire->get("beatLength").text().value_or("");
    const auto ticks = ticksPerNote(beatLength);
    // Also thrown when `beatLength` is missing, as it then reads as an empty name. This happens
    // before anything is built, whereas missing panel data just ends the call.
    if (!ticks) throw std::invalid_argument("Indicators: unknown beatLength '" + beatLength + "'");
    const auto panelData = fire->get("panelData").table();
    if (!panelData) return;
    // With a tick of 62.5 ms a quarter note takes 8 × 62.5 = 500 ms, or 30 frames. The step is
    // then kIndicatorTravel / 30, and alpha climbs from 0.2 by 0.8 / 30 a frame to reach 1 at the
    // end.
    const double t = *ticks * tempoMs_;
    // A note shorter than a frame (no tick length yet) still takes one frame.
    const double n = std::max(t / kFrameMs, 1.0);
    const double r = view->ringRadius(), b = view->bandWidth(), h = b / 2;
    const bool isTutorial = fire->get("isTutorial").truthy();
    auto& display = platform::DisplaySystem::of(rt_.platform());

    // Panels are numbered from 1, as in `panelData` and `panels_`. A missing colour skips its
    // panel, but black does not: its unseen indicator still travels and turns the panel black on
    // arrival.
    for (int i = 1; i <= 8; ++i) {
        const TableRef color = panelData->at(static_cast<std::size_t>(i)).table();
        auto group = view->indicatorGroup(i);
        if (!color || !group) continue;
        auto indicator = std::make_shared<Indicator>();
        auto image = view::spriteFrame(rt_, "indicator");
        image->fill = tintOf(color, true);  // black's alpha 0: an invisible indicator
        image->anchorX = 0.5;
        image->anchorY = 0;
        image->x = 0;
        // Anchored at its top and turned half round, the image extends from y back towards the
        // centre. At −h it therefore lies wholly outside the container and is clipped until it
        // moves.
        image->y = -h;
        image->rotation = 180;
        image->alpha = 0.2;
        // These properties repeat the Indicator's fields; stepIndicator reads the fields, so
        // changing a property on the image does not alter the travel.
        image->set("t", t);
        image->set("color", color);
        image->set("index", i);
        image->set("isTutorial", isTutorial);
        indicator->image = image;
        indicator->color = color;
        indicator->index = i;
        indicator->isTutorial = isTutorial;
        indicator->t = t;
        indicator->step = kIndicatorTravel / n;
        indicator->alphaStep = 0.8 / n;

        // The container covers the band in panel i's direction, from the centre ring to
        // the pad's edge. Its children are placed from its anchor point, so with the
        // anchor at its centre the indicator runs from −h (the ring) to h (the edge).
        auto container = display.newContainer(image->width() * std::abs(image->xScale), b, group);
        container->anchorX = container->anchorY = 0.5;
        container->x = 0;
        // For a ring radius of 100 and a band of 60, h is 30 and the container sits at 130,
        // covering 100 to 160.
        container->y = r + h;
        container->insert(image);
        indicator->container = container;
        indicator->symbol = std::make_unique<view::SymbolBadge>(
            rt_, group,
            view::SymbolBadge::Place{0, symbolY(*container, *image, h), kIndicatorSymbolScale, 0});
        indicator->symbol->setAlpha(image->alpha);
        indicator->symbol->show(color);

        // The indicator owns its routine, so the routine must hold it weakly or neither would be
        // released.
        std::weak_ptr<cLightPad> weak = std::static_pointer_cast<cLightPad>(shared_from_this());
        std::weak_ptr<Indicator> weakIndicator = indicator;
        indicator->routine = loop->hold(
            [weak, weakIndicator] {
                auto self = weak.lock();
                auto running = weakIndicator.lock();
                if (self && running) self->stepIndicator(running);
            },
            std::string(kIndicatorLoop));
        indicators_.push_back(indicator);
    }
    // Finished indicators (their routine gone) are let go.
    std::erase_if(indicators_, [](const std::shared_ptr<Indicator>& i) { return !i->routine; });
}

// Moves the indicator one frame and then settles two separate questions: whether it reaches the
// panel now, and whether it has left the band completely.
void cLightPad::stepIndicator(const std::shared_ptr<Indicator>& indicator) {
    auto view = view_.lock();
    if (!view || !indicator->image) return;
    auto& image = *indicator->image;
    const double h = view->bandWidth() / 2;
    image.y += indicator->step;
    // The image trails behind its y, so it is out of sight only after its full height has passed
    // the edge. With h 30 and height 20 that is y 50; a step from 25 to 55 both arrives and
    // leaves.
    const bool gone = image.y >= h + image.height() * std::abs(image.yScale);
    // The step that reaches the edge sets the panel, even when it also carries the
    // indicator past the edge and its own height (a short note at a fast tempo moves
    // further than that in one frame): every indicator sets its panel exactly once.
    const bool arrives = !indicator->colorSet && image.y >= h;
    if (arrives) {
        // Marked for tutorial indicators as well, although they leave the panel unchanged;
        // otherwise `arrives` would stay true on later frames.
        indicator->colorSet = true;
        if (!indicator->isTutorial && panels_) {
            const Value panel = panels_->at(static_cast<std::size_t>(indicator->index));
            if (const Value set = panel.get("setPanelColor"); set.isFunction())
                set.call({Value(indicator->color)});
        }
    }
    if (gone) {
        // An empty routine is the mark of a finished indicator: `indicators()` leaves it out and
        // the next showIndicators erases it. The image goes with its container, but the symbol
        // sits outside it and needs its own release.
        indicator->routine.reset();
        if (indicator->container) indicator->container->removeSelf();
        indicator->symbol.reset();
    } else if (!arrives) {
        // The brightening continues while the image slides out after its arrival, hence the cap at
        // 1.
        image.alpha = std::min(1.0, image.alpha + indicator->alphaStep);
    }
    if (indicator->symbol && indicator->container) {
        indicator->symbol->moveTo(0, symbolY(*indicator->container, image, h));
        indicator->symbol->setAlpha(image.alpha);
    }
}

void cLightPad::clearIndicators() {
    // Routines stop before the display objects go, so no step runs on a removed image, even if a
    // caller still holds an indicator obtained from `indicators()`.
    for (const auto& indicator : indicators_)
        if (indicator) indicator->routine.reset();
    indicators_.clear();
    // Children are taken from the last down until each group is empty, which also removes what has
    // no entry in `indicators_` any more.
    if (auto view = view_.lock())
        for (const auto& group : view->indicatorGroups)
            while (group && group->numChildren() > 0) group->child(group->numChildren())->removeSelf();
}

std::vector<std::shared_ptr<cLightPad::Indicator>> cLightPad::indicators() const {
    std::vector<std::shared_ptr<Indicator>> out;
    for (const auto& indicator : indicators_)
        if (indicator && indicator->routine) out.push_back(indicator);
    return out;
}

// --- events -------------------------------------------------------------------------------------

void cLightPad::onBeat(const TableRef& e) {
    // Takes the tempo once: the listener is dropped after the first "data" record, so later ones
    // do not change it. A record without `tempoMS` gives 0, and indicators then cross in a single
    // frame.
    if (!hasPhase(e, "data")) return;
    tempoMs_ = e->get("tempoMS").number().value_or(0);
    beatListener_.reset();
    subscribePattern();
}

void cLightPad::onPattern(const TableRef& e) {
    if (hasPhase(e, "fire")) showIndicators(e);
}

void cLightPad::onGame(const TableRef& e) {
    auto view = view_.lock();
    auto loop = rt_.module<util::Loop>("Loop");
    if (!view) return;
    if (hasPhase(e, "tutorial")) {
        auto colors = rt_.require("com.kovira.patterns.ColorManager").object<patterns::ColorManager>();
        if (!colors) return;
        const Value black(colors->black());
        // The record is passed straight to showIndicators without being sent, so it works before
        // the pattern subscription exists and other listeners do not see it. Panel 2 gets the
        // current disc's colour, the other seven black.
        auto fire = events::phase(rt_, "PATTERN", "fire");
        fire->set("beatLength", "half");
        fire->set("panelData", Table::list({black, Value(colors->getCurrentDiscColor()), black, black, black,
                                            black, black, black}));
        fire->set("isTutorial", true);
        showIndicators(fire);
    } else if (hasPhase(e, "over")) {
        // Set before the tweens, so that a disc still entering finds the run over when its
        // entrance completes and stays uninitialised.
        over_ = true;
        // The fade-in from "ready" or "replay" may still be running and would drive the same alpha
        // and scale.
        cancel(padTween_);
        padTween_ = tween(view, Table::record({{"alpha", 0},
                                               {"xScale", 0.2 * view->startScale},
                                               {"yScale", 0.2 * view->startScale},
                                               {"time", kHideMs},
                                               {"transition", "outQuad"}}));
        if (wrapper_) {
            cancel(wrapperTween_);
            // The disc shrinks from its present scale, so one held at 1.1 goes to 0.22; the pad
            // uses its stored scale instead.
            wrapperTween_ = tween(wrapper_, Table::record({{"alpha", 0},
                                                           {"xScale", 0.2 * wrapper_->xScale},
                                                           {"yScale", 0.2 * wrapper_->yScale},
                                                           {"time", kHideMs},
                                                           {"transition", "outQuad"}}));
        }
        // This stops the movement but removes no images; they stay in their groups until replay
        // clears them.
        if (loop) loop->kill(kIndicatorLoop);
        unsubscribePattern();
    } else if (hasPhase(e, "replay")) {
        over_ = false;
        // The hiding tweens are cancelled before the opposite ones start, and leftover indicators
        // are cleared before patterns can add new ones.
        cancel(padTween_);
        cancel(wrapperTween_);
        clearIndicators();
        padTween_ = tween(view, Table::record({{"alpha", 1},
                                               {"xScale", view->startScale},
                                               {"yScale", view->startScale},
                                               {"time", kReplayMs},
                                               {"transition", "outQuad"}}));
        if (wrapper_) {
            std::weak_ptr<cLightPad> weak = std::static_pointer_cast<cLightPad>(shared_from_this());
            std::weak_ptr<controller::LightDisc> weakDisc = disc_;
            // The wrapper's xScale is the shrunken one by now, so the resting size comes from the
            // stored property.
            const double startScale = wrapper_->get("startScale").number().value_or(wrapperStartScale_);
            wrapperTween_ =
                tween(wrapper_, Table::record({{"alpha", 1},
                                               {"xScale", startScale},
                                               {"yScale", startScale},
                                               {"time", kReplayMs},
                                               {"transition", "outQuad"},
                                               {"onComplete", Value::function([weak, weakDisc](const Args&) {
                                                    auto self = weak.lock();
                                                    auto d = weakDisc.lock();
                                                    // Completes a disc whose entrance ended while the
                                                    // run was over; one already initialised keeps its
                                                    // listeners. The tutorial is not repeated on replay.
                                                    if (self && d && !d->initialized) {
                                                        self->listenTo(d);
                                                        d->init(false);
                                                    }
                                                    return Value();
                                                })}}));
        }
        // No new beat record is needed: `tempoMs_` still holds the tempo received earlier.
        subscribePattern();
    } else if (hasPhase(e, "pause")) {
        // Pausing holds the indicators where they are and ignores patterns fired meanwhile; the
        // pad's and disc's tweens are not touched here.
        if (loop) loop->pause(kIndicatorLoop);
        unsubscribePattern();
    } else if (hasPhase(e, "resume")) {
        if (loop) loop->resume(kIndicatorLoop);
        subscribePattern();
    }
}

void cLightPad::onStage(const TableRef& e) {
    auto view = view_.lock();
    if (!view) return;
    if (hasPhase(e, "ready")) {
        // Without this table indicators still travel, but no panel is set when they arrive.
        panels_ = e->get("collection").get("lightRing").get("panels").table();
        createDisc(kFirstEntranceMs, kFirstDelayMs);
        view->alpha = 0;
        // On the first track the pad fades in at full size; on the others it also grows from a
        // fifth of its scale.
        if (isFirstTrack()) {
            padTween_ =
                tween(view, Table::record({{"alpha", 1}, {"time", 200}, {"transition", "inOutQuad"}}));
        } else {
            view->xScale = view->yScale = 0.2 * view->startScale;
            padTween_ = tween(view, Table::record({{"alpha", 1},
                                                   {"xScale", view->startScale},
                                                   {"yScale", view->startScale},
                                                   {"time", 800},
                                                   {"transition", "inOutQuad"}}));
        }
    } else if (hasPhase(e, "change")) {
        if (auto loop = rt_.module<util::Loop>("Loop")) loop->kill(kIndicatorLoop);
        unsubscribePattern();
        // BEAT too, in case the clock never announced the track during this visit.
        beatListener_.reset();
        // After this the controller receives no game or stage events, and nothing here reconnects
        // them: another visit needs a new controller from `create`.
        gameListener_.reset();
        stageListener_.reset();
    }
}

// The returned function keeps a reference to `rt`, which must outlive it. The caller must hold the
// controller it gets, since the event subscriptions do not keep it alive.
Value makeLightPadController(core::Runtime& rt) {
    return Value::function([&rt](const Args& a) {
        auto view = a.empty() ? nullptr : a[0].object<LightPadView>();
        if (!view) throw std::invalid_argument("cLightPad: the pad view is missing");
        auto controller = cLightPad::create(rt, view);
        return Value(controller);
    });
}

// Finds the pad of the scene on stage by searching the controllers attached to its `lightPad` view
// for the first cLightPad. Any missing link, from the stage to the controller list, gives an empty
// result, so callers must check it.
CurrentPad currentPad(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    auto root = stage ? stage->getCurrentScene() : nullptr;
    if (!root) return {};
    const Value view = root->get("collection").get("lightPad");
    const auto controllers = view.isObject() ? view.get("_controllerReference").table() : nullptr;
    if (!controllers) return {};
    for (const auto& c : controllers->items())
        if (auto pad = c.object<cLightPad>()) return {pad, view.object<LightPadView>()};
    return {};
}

}  // namespace kovira::scene::game
