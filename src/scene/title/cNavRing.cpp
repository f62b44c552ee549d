/*
 * Runs the title screen's four-item ring: swipes or arrow keys turn it, a tap or Enter acts on the
 * item in front, and overlays for more games and scores open above it. Control hangs on who
 * listens to touches: a tap or turn takes them from the scene, and the end of the turn, the end of
 * an overlay's fade or a call to returned() gives them back. The scene, the overlay, its texts and
 * the menu are held weakly, so each use locks them first. The more-games menu loads asynchronously
 * and reports through the dispatcher, which is why it has its own listener and flags.
 */
#include "scene/title/cNavRing.hpp"

#include <cmath>
#include <stdexcept>

#include "controller/LightPanel.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/moreGames/moreGamesMenu.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/vNavRing.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {

void playSound(core::Runtime& rt, const char* constant) {
    // Without the audio module the ring works on in silence.
    if (auto audio = rt.module<util::Audio>("Audio")) audio->playSFX(rt.constant(constant));
}

/// Colours a text with a `COLORS` entry's rgb.
void tint(core::Runtime& rt, platform::DisplayObject& text, int entry) {
    const auto rgb = rt.lookup("COLORS").at(static_cast<std::size_t>(entry)).get("rgb").table();
    // An entry without an rgb table leaves the text in the colour it has.
    if (!rgb) return;
    display::setFillColor(text, {rgb->at(1), rgb->at(2), rgb->at(3)});
}

/// The event record given to a function called either as a touch listener
/// (object, event) or as a view's listener (event).
TableRef eventOf(const Args& a) {
    // Searching from the end finds the event in both call forms, as it is the last argument in
    // each. Callers must expect null when no argument is a table.
    for (auto it = a.rbegin(); it != a.rend(); ++it)
        if (auto t = it->table()) return t;
    return nullptr;
}

}  // namespace

cNavRing::cNavRing(core::Runtime& rt, const std::shared_ptr<NavRingView>& view) : rt_(rt), view_(view) {
    // d of the other orientation: measured once, on the ring as built.
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    // The margin right of screenRight is taken off here, and place() adds screenRight itself. With
    // a content width of 1000, screenWidth 360 and screenRight 340 this gives 220 - 20 = 200, and
    // place() then puts the ring at y 540. It has to be measured before place() changes the ring's
    // scale, because the content width would follow that scale.
    otherOffset_ = view->contentWidth() * 0.22 - (metrics.screenWidth - metrics.screenRight);
}

std::shared_ptr<cNavRing> cNavRing::create(core::Runtime& rt, const ObjectRef& view) {
    auto ring = std::dynamic_pointer_cast<NavRingView>(view);
    if (!ring) throw std::invalid_argument("cNavRing needs the navigation ring view");
    std::shared_ptr<cNavRing> controller(new cNavRing(rt, ring));
    std::weak_ptr<cNavRing> weak = controller;
    // Made once and kept, because onKey() recognises the ring's own handler by comparing the
    // scene's touch value with this one. It holds the controller weakly; once that is gone the
    // touch is reported as not handled.
    controller->touchFn_ = Value::function([weak](const Args& a) {
        auto self = weak.lock();
        return Value(self ? self->touch(eventOf(a)) : false);
    });
    controller->stageListener_ =
        controller->dispatcher()->connect(rt.constant("STAGE"), [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->onStage(event);
        });
    // The title scene brings the ring back from the level ring through these.
    ring->set("comeBack", Value::function([weak](const Args&) {
                  if (auto self = weak.lock()) self->comeBack();
                  return Value();
              }));
    ring->set("returned", Value::function([weak](const Args&) {
                  if (auto self = weak.lock()) self->returned();
                  return Value();
              }));
    return controller;
}

// Normally gone at STAGE.change; a controller dropped without one leaves nothing.
cNavRing::~cNavRing() = default;

std::shared_ptr<events::Dispatcher> cNavRing::dispatcher() const {
    auto d = rt_.module<events::Dispatcher>("Dispatcher");
    // Throwing here lets the callers use the result without a null check.
    if (!d) throw std::logic_error("cNavRing: the dispatcher is not loaded");
    return d;
}

// --- the scene's events ------------------------------------------------------------------

void cNavRing::onStage(const TableRef& event) {
    if (!event) return;
    const Value phase = event->get("phase");
    // A missing field counts as the default orientation, as it does in ready().
    const bool isDefault =
        event->get("isDefaultOrientation").isNil() || event->get("isDefaultOrientation").truthy();
    if (phase == Value("ready")) return ready(event);
    if (phase == Value("orientation")) {
        place(isDefault);
        // A live menu_ means the more-games overlay has been opened and its menu started. The menu
        // gets fixed dimensions when it is built, so a turn needs a new one.
        if (menu_.lock()) startMenu(isDefault, true);  // rebuilt for the turned screen's size
        return;
    }
    if (phase == Value("change")) return leave();
}

// Installs the touch handler on the current scene, places the ring and starts its entry. Setting
// the scene's touch field does not yet make the scene listen; that happens when the entry tween
// ends.
void cNavRing::ready(const TableRef& event) {
    auto view = view_.lock();
    if (!view) return;
    auto stage = plugin::stage::Stage::published(rt_);
    platform::GroupRef scene = stage ? stage->getCurrentScene() : nullptr;
    scene_ = scene;
    if (scene) scene->set("touch", touchFn_);
    place(event->get("isDefaultOrientation").isNil() || event->get("isDefaultOrientation").truthy());
    // A second ready keeps the existing key listener, so one key press is not handled twice.
    if (!keyListener_) {
        std::weak_ptr<cNavRing> weakSelf = std::static_pointer_cast<cNavRing>(shared_from_this());
        keyListener_ = rt_.platform().onKey([weakSelf](const std::string& key) {
            if (auto self = weakSelf.lock()) self->onKey(key);
        });
    }

    // Until the entry ends the scene is not its own touch listener: touches do nothing.
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    auto transition = rt_.module<display::Transition>("Transition");
    // The tween runs from these values to the ones the view has now, so alpha and rotation must
    // already hold their final values when it is created.
    transition->from(
        Value(std::static_pointer_cast<Object>(view)),
        Table::record(
            {{"alpha", 0},
             {"rotation", kEntryRotation},
             {"delay", kEntryDelayMs},
             {"time", kEntryMs},
             {"transition", "outQuad"},
             {"onComplete", Value::function([weak](const Args&) {
                  auto self = weak.lock();
                  if (!self) return Value();
                  listenToOwnTouch(self->scene_.lock());
                  // Sent after the scene has begun to listen, so a receiver of this event finds
                  // the ring ready for touches.
                  self->dispatcher()->send(Table::record({{"name", "navRing"}, {"phase", "animationEnded"}}));
                  return Value();
              })}}));
}

void cNavRing::place(bool isDefaultOrientation) {
    // Stored even when the view is gone; openMore() reads it to choose the menu's dimensions.
    defaultOrientation_ = isDefaultOrientation;
    auto view = view_.lock();
    if (!view) return;
    const double scale = view->startScale() * (isDefaultOrientation ? 1 : kOtherScale);
    view->xScale = view->yScale = scale;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    if (isDefaultOrientation) {
        view->x = metrics.centerX;
        // The ring's position lies a full screen height below the bottom edge: with screenBottom
        // and screenHeight both 480, y is 960.
        view->y = metrics.screenBottom + metrics.screenHeight;
    } else {
        // The metrics keep the axes of the default orientation, so on the turned screen centerY
        // serves as the horizontal middle and screenRight as the lower edge.
        view->x = metrics.centerY;
        view->y = metrics.screenRight + otherOffset_;
    }
    if (const auto& label = view->buttonLabel()) {
        label->set("size", isDefaultOrientation ? NavRingView::kLabelSize : NavRingView::kOtherLabelSize);
        // The limit is written back unchanged for the effect of the assignment, so this has to
        // stay after the new size is set. A text without a numeric limit is left alone.
        if (const Value fit = label->get("maxWidth"); fit.isNumber()) label->set("maxWidth", fit);
    }
}

void cNavRing::leave() {
    stageListener_.reset();
    keyListener_.reset();
    // These texts stand on the stage outside the scene, so removing the scene would not take them
    // along.
    removeAndroidChoice();
    nothingTimer_.reset();
    // A menu still loading stands outside the scene: it goes once its replies are in.
    stopMenu();
}

// --- touches and turns -------------------------------------------------------------------

bool cNavRing::touch(const TableRef& event) {
    // The result is true on each path, which marks the touch as handled, even when the view or
    // scene is already gone.
    auto view = view_.lock();
    auto scene = scene_.lock();
    if (!view || !scene) return true;
    switch (followRingTouch(rt_, scene, *view->panelGroup(), restRotation(), event)) {
        case RingGesture::Tap:
            playSound(rt_, "BUTTON_SFX");
            // Stopped before acting, so a second tap cannot choose the item again while the first
            // choice is under way. The scores and more-games overlays give touches back when they
            // close; otherwise returned() does it.
            stopOwnTouch(scene);
            act();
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

// Moves the ring one item on (step 1) or back (step -1) and blocks touches until the tween ends.
// The item number changes at once, so the label already shows the new item while the ring is still
// moving.
void cNavRing::turn(int step) {
    auto view = view_.lock();
    if (!view) return;
    stopOwnTouch(scene_.lock());
    item_ += step;
    const auto& group = view->panelGroup();
    // Items run from 1 to 4 and wrap. From item 4 a step of 1 gives 5, which becomes 1, and the
    // group jumps back by 180 degrees first; the tween then carries on in the direction of the
    // turn instead of running back past the other items. This relies on the ring looking the same
    // half a turn on.
    if (item_ > 4) {
        item_ = 1;
        group->rotation -= 180;
    } else if (item_ < 1) {
        item_ = 4;
        group->rotation += 180;
    }
    showItem();
    turning_ = true;
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    // restRotation() is read after item_ has changed, so the tween's target belongs to the new
    // item.
    rt_.module<display::Transition>("Transition")
        ->to(Value(std::static_pointer_cast<Object>(group)),
             Table::record({{"rotation", restRotation()},
                            {"time", kTurnMs},
                            {"transition", "outQuad"},
                            {"onComplete", Value::function([weak](const Args&) {
                                 if (auto self = weak.lock()) {
                                     self->turning_ = false;
                                     listenToOwnTouch(self->scene_.lock());
                                 }
                                 return Value();
                             })}}));
}

void cNavRing::showItem() {
    auto view = view_.lock();
    if (!view || !view->buttonLabel()) return;
    // item_ counts from 1 and the array from 0, so item 1 reads kItems[0]. There is no range check
    // here; the wrap in turn() keeps the index valid.
    const Item& item = kItems[item_ - 1];
    view->buttonLabel()->set("text", item.label);
    tint(rt_, *view->buttonLabel(), item.color);
}

void cNavRing::act() {
    switch (item_) {
        case kPlay:
            return play();
        case kMore:
            return openMore();
        case kLanguage: {
            // Rendered by the LANGUAGE stage, not as an overlay of this class, so overlay_ stays
            // unset and Escape does nothing here.
            plugin::stage::Stage::of(rt_, "LANGUAGE")
                ->render(Value(Table::record({{"languages", "~vLanguages"}})));
            return;
        }
        case kScores:
            return openScores();
        default:
            return;
    }
}

// Announces the choice and breaks the top panel, but changes no scene itself; that is left to
// whoever receives the event. comeBack() undoes the visible effects.
void cNavRing::play() {
    auto view = view_.lock();
    if (!view) return;
    dispatcher()->send(Table::record(
        {{"name", "navRing"}, {"value", "play"}, {"target", Value(std::static_pointer_cast<Object>(view))}}));
    // The top panel breaks where it stands under the label.
    controller::LightPanel::Hit hit;
    hit.x = 0;
    hit.y = 85;
    hit.fadeOut = true;
    if (auto top = view->panel(5)) top->damage(hit);
    if (view->buttonLabel()) view->buttonLabel()->isVisible = false;
}

// Restores the look of the ring without giving touches back, which is the task of returned(). The
// rotation is set directly, with no tween.
void cNavRing::comeBack() {
    auto view = view_.lock();
    if (!view) return;
    // PLAY broke the top panel and hid the label; the ring stands at PLAY again.
    if (auto top = view->panel(5)) top->reset();
    if (const auto& label = view->buttonLabel()) label->isVisible = true;
    view->panelGroup()->rotation = restRotation();
}

void cNavRing::returned() {
    auto scene = scene_.lock();
    if (!scene) return;
    // Set again because onKey() accepts keys only while the scene's touch value is this very
    // function.
    scene->set("touch", touchFn_);
    listenToOwnTouch(scene);
}

// --- overlays ----------------------------------------------------------------------------

void cNavRing::insertIntoScene(const platform::DisplayObjectRef& object) {
    auto scene = scene_.lock();
    // Without a scene the object stays where it was created.
    if (!scene) return;
    // The scene root's own insert sorts by z and places screen-relative objects.
    if (const Value insert = scene->get("insert"); insert.isFunction()) {
        insert.call({Value(std::static_pointer_cast<Object>(object))});
        return;
    }
    scene->insert(object);
}

void cNavRing::giveTouchesBack() { listenToOwnTouch(scene_.lock()); }

namespace {

/// A dark screen-sized group centred on the screen in either orientation at z 4.
platform::GroupRef darkOverlay(core::Runtime& rt, display::Display& display,
                               platform::DisplayObjectRef& rect) {
    // One square serves both orientations, so a turn needs no new rectangle. It covers the screen
    // as long as screenWidth is the longer side.
    const double side = util::ScreenMetrics::read(rt).screenWidth;
    auto group = display.newGroup();
    rect = display.newRect({Value(std::static_pointer_cast<Object>(group)), 0, 0, side, side});
    display::setFillColor(*rect, {0, 0, 0});
    rect->alpha = cNavRing::kOverlayAlpha;
    group->anchorChildren = true;
    // These fields are read when the scene places the group, so they must be set before
    // insertIntoScene(). The 0.5 values are fractions of the screen and mean its middle.
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.5);
    group->set("z", cNavRing::kOverlayZ);
    return group;
}

platform::DisplayObjectRef greyText(core::Runtime& rt, display::Display& display,
                                    const platform::GroupRef& parent, const char* text, double size) {
    auto object = display.newText(
        {Value(std::static_pointer_cast<Object>(parent)), text, 0, 0, rt.lookup("chalet"), size, 0.5, 0.5});
    display::setFillColor(*object, {180, 180, 180});
    // Limits the line to nine tenths of screenWidth, for example 432 on a width of 480.
    object->set("maxWidth", util::ScreenMetrics::read(rt).screenWidth * 0.9);
    return object;
}

}  // namespace

// Shows the overlay with LOADING at once and starts the menu hidden behind it. onMoreGames()
// reveals the menu when its ended event arrives; until then the overlay can already be closed by a
// touch or Escape.
void cNavRing::openMore() {
    auto display = rt_.module<display::Display>("Display");
    if (!display) return;
    platform::DisplayObjectRef rect;
    auto overlay = darkOverlay(rt_, *display, rect);
    loadingText_ =
        greyText(rt_, *display, overlay, "LOADING", rt_.constant("SMALLSCREEN").truthy() ? 30 : 25);
    overlay_ = overlay;
    overlayRect_ = rect;
    closing_ = false;
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    overlay->set("touch", Value::function([weak](const Args& a) {
                     auto self = weak.lock();
                     const TableRef event = eventOf(a);
                     // Just the end of a touch closes the overlay, but the other phases are
                     // reported as handled too.
                     if (self && event && event->get("phase") == Value("ended")) self->closeOverlay(event);
                     return Value(true);
                 }));
    insertIntoScene(overlay);
    listenToOwnTouch(overlay);
    // Left over from an earlier opening, a true value would keep sayNothingToShow() quiet for this
    // one.
    menuShown_ = false;
    startMenu(defaultOrientation_, false);
    // On a computer a menu that stays empty (no service address, a failed index) says
    // so instead of loading for ever; the phones keep "LOADING".
    if (rt_.platform().device().id != "desktop") return;
    // The timer remembers which overlay it was started for, since this one may be closed and
    // another opened before it fires.
    std::weak_ptr<platform::DisplayObject> weakOverlay = overlay;
    nothingTimer_ = rt_.platform().startTimer(
        kNothingAfterMs,
        [weak, weakOverlay](int) {
            if (auto self = weak.lock()) {
                self->nothingTimer_ = {};
                self->sayNothingToShow(weakOverlay);
            }
        },
        1);
}

void cNavRing::sayNothingToShow(const std::weak_ptr<platform::DisplayObject>& weakOverlay) {
    auto overlay = std::dynamic_pointer_cast<platform::Group>(weakOverlay.lock());
    auto loading = loadingText_.lock();
    auto display = rt_.module<display::Display>("Display");
    // Closing an overlay does not stop the timer, so this may run late. The line is added only if
    // the same overlay is still open and not fading, no menu has appeared, and LOADING is still
    // there to be placed under.
    if (!overlay || overlay != overlay_.lock() || closing_ || menuShown_ || !loading || !display) return;
    // A game built without the menu has nothing to show either.
    if (rt_.modules().has(moreGames::kMoreGamesMenuModule)) {
        const Value isEmpty = rt_.require(moreGames::kMoreGamesMenuModule).get("isEmpty");
        // A menu that cannot answer, or says it has content, leaves LOADING in place.
        if (!isEmpty.isFunction() || !isEmpty.call().truthy()) return;
    }
    const bool small = rt_.constant("SMALLSCREEN").truthy();
    auto line = greyText(rt_, *display, overlay, "Nothing to show right now", small ? 20 : 16);
    // Under "LOADING", a line's height apart.
    line->anchorY = 0;
    // LOADING is anchored at its middle, so half its height leads to its lower edge, and 6 more is
    // the gap. With y 0 and a height of 30 the new line's top stands at 21.
    line->y = loading->y + loading->contentHeight() * 0.5 + 6;
    nothingText_ = line;
}

void cNavRing::startMenu(bool isDefaultOrientation, bool visible) {
    // A game built without the menu (some tests) shows "LOADING" only.
    if (!rt_.modules().has(moreGames::kMoreGamesMenuModule)) return;
    const Value module = rt_.require(moreGames::kMoreGamesMenuModule);
    auto d = dispatcher();
    // A live menu means the screen was turned. LOADING is removed along with it because the caller
    // asks for a visible menu in that case.
    if (menu_.lock()) {
        // A rebuild: the old menu goes (once its replies are in), and so does "LOADING".
        if (const Value kill = module.get("kill"); kill.isFunction()) kill.call();
        if (auto text = loadingText_.lock()) text->removeSelf();
        if (auto text = nothingText_.lock()) text->removeSelf();
    }
    // Connected before init, so the menu's ended event finds a listener. A turn while the first
    // menu is still loading keeps the existing connection; after an ended event the member is
    // empty and a rebuild connects anew.
    if (!moreGamesListener_) {
        std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
        moreGamesListener_ = d->connect(Value("moregames"), [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->onMoreGames(event);
        });
    }
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double w = metrics.screenWidth, h = metrics.screenHeight;
    // On the turned screen the two dimensions change roles. With w 480 and h 320 the menu gets 336
    // by 256 in the default orientation and 240 by 384 in the other.
    const double width = isDefaultOrientation ? w * 0.7 : h * 0.75;
    const double height = isDefaultOrientation ? h * 0.8 : w * 0.8;
    const Value init = module.get("init");
    if (!init.isFunction()) return;
    menu_ = init.call({width, height, visible}).object<platform::Group>();
}

void cNavRing::onMoreGames(const TableRef& event) {
    if (!event || event->get("phase") != Value("ended")) return;
    // One ended event is enough for each menu; dropping the listener keeps a later one from
    // inserting and fading in the same menu again.
    moreGamesListener_.reset();
    auto menu = menu_.lock();
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    if (!menu || !methods) return;
    menuShown_ = true;
    if (auto text = loadingText_.lock()) methods->fadeOut(text, 500);
    menu->anchorChildren = true;
    menu->anchorX = 0.5;
    menu->anchorY = 0;
    menu->set("_orient", true);
    menu->set("_x", 0.5);
    // _Y with a capital is a different key from the _y used for the overlay: there the value is a
    // fraction of the screen, here it is 20. Both keys are case-sensitive.
    menu->set("_Y", 20);
    // One above the overlay's z, so the scene's sorted insert puts the menu in front of the dark
    // rectangle.
    menu->set("z", 5);
    menu->isVisible = true;
    methods->fadeIn(menu, 500);
    insertIntoScene(menu);
}

void cNavRing::stopMenu() {
    // Dropped first, so an ended event that still arrives cannot bring back a menu that is being
    // closed.
    moreGamesListener_.reset();
    if (!menu_.lock()) return;
    menu_.reset();
    if (rt_.modules().has(moreGames::kMoreGamesMenuModule))
        if (const Value kill = rt_.require(moreGames::kMoreGamesMenuModule).get("kill"); kill.isFunction())
            kill.call();
}

// Opens the dark overlay and then takes one of three ways: a choice of two texts for a signed-in
// player on Android, the leaderboards directly for a signed-in player elsewhere, or a request to
// log in. In the first two the overlay gets no touch handler of its own.
void cNavRing::openScores() {
    auto display = rt_.module<display::Display>("Display");
    if (!display) return;
    platform::DisplayObjectRef rect;
    auto overlay = darkOverlay(rt_, *display, rect);
    overlay_ = overlay;
    overlayRect_ = rect;
    closing_ = false;
    if (auto methods = rt_.module<display::DisplayMethods>("DisplayMethods"))
        methods->fadeIn(overlay, kScoresFadeMs);
    insertIntoScene(overlay);

    auto board = rt_.lookup("Leaderboard").object<plugin::Leaderboard>();
    const bool signedIn = board && board->isInitialized() == Value(true);
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    // Serves as the board's listener and as the overlay's touch handler. closeOverlay() decides
    // whether the event it is given really closes anything.
    const Value closing = Value::function([weak](const Args& a) {
        if (auto self = weak.lock()) self->closeOverlay(eventOf(a));
        return Value(true);
    });
    if (signedIn) {
        if (rt_.lookup("Platform").get("android").truthy()) return showAndroidChoice();
        board->show("leaderboards", Table::record({{"listener", closing}}));
        return;
    }
    greyText(rt_, *display, overlay, "Please Log Into Game Center",
             rt_.constant("SMALLSCREEN").truthy() ? 18 : 16);
    overlay->set("touch", closing);
    listenToOwnTouch(overlay);
}

// Because the conditions match those for touches, the arrows and Enter do nothing during the
// entry, a turn or an open overlay. A key that is not used for the ring goes on to the Escape test
// below.
void cNavRing::onKey(const std::string& key) {
    // The arrows turn the ring and Enter or Space chooses, whenever a touch could.
    if (auto scene = scene_.lock();
        scene && hearsOwnTouch(*scene) && scene->get("touch") == touchFn_ && nothingOverScene(rt_)) {
        if (key == "left" || key == "right") return turn(key == "right" ? 1 : -1);
        if (key == "return" || key == "keypad enter" || key == "space") {
            playSound(rt_, "BUTTON_SFX");
            stopOwnTouch(scene);
            return act();
        }
    }
    if (key != "escape" || !overlay_.lock()) return;
    // The Android choice's texts go with the overlay, as a pick of neither.
    removeAndroidChoice();
    // The made-up ended record passes closeOverlay()'s test whether or not the player is signed
    // in.
    closeOverlay(Table::record({{"phase", "ended"}}));
}

void cNavRing::closeOverlay(const TableRef& event) {
    auto overlay = overlay_.lock();
    if (!overlay || closing_) return;
    auto board = rt_.lookup("Leaderboard").object<plugin::Leaderboard>();
    const bool signedIn = board && board->isInitialized() == Value(true);
    const bool ended = event && event->get("phase") == Value("ended");
    // Without a sign-in, just an ended event closes the overlay, so the start of a touch does not.
    // For a signed-in player any call does, even with no event, since the board's listener need
    // not deliver a phase.
    if (!ended && !signedIn) return;
    // Set before the fade starts, so further touches or keys during it return early and cannot
    // start a second one.
    closing_ = true;
    playSound(rt_, "CLOSE_SFX");
    stopOwnTouch(overlay);
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    std::weak_ptr<platform::DisplayObject> weakOverlay = overlay;
    // The fade ends once: on the rectangle, which the overlay holds; the more-games menu
    // fades beside it.
    auto rect = overlayRect_.lock();
    // Neither tween is given a time, so the menu and the rectangle fade over the same default
    // duration.
    if (auto menu = menu_.lock())
        rt_.module<display::Transition>("Transition")
            ->to(Value(std::static_pointer_cast<Object>(menu)), Table::record({{"alpha", 0}}));
    rt_.module<display::Transition>("Transition")
        ->to(Value(std::static_pointer_cast<Object>(rect ? rect : overlay)),
             Table::record(
                 {{"alpha", 0}, {"onComplete", Value::function([weak, weakOverlay](const Args&) {
                                     auto self = weak.lock();
                                     if (!self) return Value();
                                     if (auto o = weakOverlay.lock()) {
                                         auto scene = self->scene_.lock();
                                         // Counterpart of insertIntoScene(): what the scene's own
                                         // insert took in is handed to the scene's own remove,
                                         // with removeSelf() as the fallback.
                                         const Value remove = scene ? scene->get("remove") : Value();
                                         if (remove.isFunction())
                                             remove.call({Value(std::static_pointer_cast<Object>(o))});
                                         else
                                             o->removeSelf();
                                     }
                                     self->closing_ = false;
                                     // The menu is stopped after the fade, as killing it earlier
                                     // would cut its own fade short. Touches come back last, when
                                     // the overlay's state has been reset and a new tap can open
                                     // another.
                                     self->stopMenu();
                                     self->overlay_.reset();
                                     self->overlayRect_.reset();
                                     self->giveTouchesBack();
                                     return Value();
                                 })}}));
}

void cNavRing::showAndroidChoice() {
    auto display = rt_.module<display::Display>("Display");
    if (!display) return;
    const bool small = rt_.constant("SMALLSCREEN").truthy();
    const double size = small ? 30 : 25;
    std::weak_ptr<cNavRing> weak = std::static_pointer_cast<cNavRing>(shared_from_this());
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    // As in place(), the axes are exchanged: centerY is the horizontal position and the y values
    // come from centerX.
    auto make = [&](const char* text, const char* kind, double y, double anchorY) {
        // Made on top of the stage, outside the scene, as the service's own choice.
        auto object = display->newText({text, metrics.centerY, y, rt_.lookup("chalet"), size, 0.5, anchorY});
        const std::string chosen = kind;
        object->addEventListener("touch", [weak, chosen](const TableRef& event) {
            auto self = weak.lock();
            if (!self || !event || event->get("phase") != Value("ended")) return true;
            // The overlay starts to close before the board is shown, and no listener is passed to
            // the board here, so nothing closes the overlay a second time.
            self->closeOverlay(Table::record({{"phase", "ended"}}));
            if (auto board = self->rt_.lookup("Leaderboard").object<plugin::Leaderboard>())
                board->show(chosen);
            self->removeAndroidChoice();
            return true;
        });
        return object;
    };
    const double centerX = metrics.centerX;
    // With centerX 240 the texts stand at y 200 and 240. On a small screen those are their
    // middles; otherwise the first ends at 200 and the second begins at 240, which leaves a gap of
    // 40 between them.
    leaderboardsText_ = make("Leaderboards", "leaderboards", centerX - 40, small ? 0.5 : 1);
    achievementsText_ = make("Achievements", "achievements", centerX, small ? 0.5 : 0);
}

void cNavRing::removeAndroidChoice() {
    // May be called at any time, also twice: a text that is already gone fails to lock, and
    // resetting an empty pointer does nothing.
    for (auto* text : {&leaderboardsText_, &achievementsText_}) {
        if (auto object = text->lock()) object->removeSelf();
        text->reset();
    }
}

Value makeNavRingController(core::Runtime& rt) {
    // The runtime is captured by reference and has to outlive the returned function. A call
    // without arguments passes a null view, which create() rejects with an exception.
    return Value::function([&rt](const Args& a) {
        return Value(cNavRing::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
