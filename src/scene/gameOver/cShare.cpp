/*
 * Runs the share menu from the hidden start to the closing event. start() hides the view, asks for
 * a screenshot and prepares the messages; the capture's callback leads to opened(), which fades
 * the menu in and then lets it answer touches. A tap goes to choose(), which opens a share sheet,
 * or to close(), which fades the menu out, removes it and sends the closed event. listening_,
 * closing_ and the weakly held layer_ decide together whether a touch or key counts. Callbacks
 * that reach the controller hold it weakly, so its owner must keep it while the menu is up.
 */
#include "scene/gameOver/cShare.hpp"

#include <filesystem>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "platform/ShareSheets.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "scene/gameOver/vShare.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::gameOver {

namespace {

/// A translation entry in the current language ("" when the model lacks it).
std::string translation(core::Runtime& rt, const char* key) {
    auto localizer = rt.lookup("Localizer").object<plugin::Localizer>();
    return localizer ? localizer->entry(key).value_or("") : "";
}

// Without the Flurry module the event is dropped silently, so callers need no check of their own.
void log(core::Runtime& rt, const char* event, const TableRef& params) {
    if (auto flurry = rt.lookup("Flurry").object<plugin::Flurry>()) flurry->log(event, params);
}

// A null view, a view without a choices list and entries that are not groups are all tolerated;
// the result is then shorter or empty.
std::vector<platform::GroupRef> choicesOf(const platform::GroupRef& view) {
    std::vector<platform::GroupRef> out;
    if (auto list = view ? view->get("choices").table() : nullptr)
        for (const auto& c : list->items())
            if (auto g = c.object<platform::Group>()) out.push_back(g);
    return out;
}

}  // namespace

cShare::cShare(core::Runtime& rt, const platform::GroupRef& view) : rt_(rt), view_(view) {}

std::shared_ptr<cShare> cShare::create(core::Runtime& rt, const platform::GroupRef& view) {
    // start() runs after construction because it calls shared_from_this(), which needs a shared
    // pointer that already owns the object.
    std::shared_ptr<cShare> c(new cShare(rt, view));
    c->start();
    return c;
}

cShare::~cShare() = default;

void cShare::start() {
    auto view = view_.lock();
    if (!view) return;
    std::weak_ptr<cShare> weak = std::static_pointer_cast<cShare>(shared_from_this());

    // 1-2. The picture is of the screen without the menu.
    view->isVisible = false;
    // The error code overload keeps a failed directory creation from throwing; the capture is
    // asked for in either case.
    std::error_code ec;
    std::filesystem::create_directories(rt_.paths().temporary, ec);
    screenshot_ = (rt_.paths().temporary / share::kScreenshot).string();
    // The result flag is ignored: a failed capture must still open the menu, since the view was
    // hidden above and opened() is what shows it again.
    platform::DisplaySystem::of(rt_.platform()).capture(screenshot_, [weak](bool) {
        if (auto self = weak.lock()) self->opened();
    });

    // 3. The messages to share, with the run's time.
    time_ = runTimeText(rt_);
    message_ = withTime(translation(rt_, "shareMessage"), time_);
    email_ = emailBody(translation(rt_, "emailMessage"), rt_.constant("IOS_URL").toString(),
                       rt_.constant("SITE_URL").toString());

    // 5. Subscribed while the menu is being rendered, so the stage's render of this
    // very menu is the first layout.
    layoutListener_ = rt_.module<events::Dispatcher>("Dispatcher")
                          ->connect(rt_.constant("STAGE"), [weak](const TableRef& event) {
                              auto self = weak.lock();
                              if (!self || !event) return;
                              const Value phase = event->get("phase");
                              if (phase != Value("render") && phase != Value("orientation")) return;
                              // An event that does not carry the flag counts as the default
                              // orientation; an explicit false selects the portrait layout.
                              const Value isDefault = event->get("isDefaultOrientation");
                              self->layout(isDefault.isNil() || isDefault.truthy());
                          });

    // The touch listeners are there from the start; they answer once the fade-in is over.
    listenToTouches();
}

void cShare::opened() {
    auto view = view_.lock();
    // close() can come before the capture answers, and a closing menu must not appear again.
    if (!view || closing_) return;
    // 4. The menu shows, fading in.
    view->isVisible = true;
    view->alpha = 0;
    std::weak_ptr<cShare> weak = std::static_pointer_cast<cShare>(shared_from_this());
    if (auto transition = rt_.module<display::Transition>("Transition")) {
        transition->to(Value(view), Table::record({{"alpha", 1},
                                                   {"time", share::kFadeMs},
                                                   {"transition", "inQuad"},
                                                   {"onComplete", Value::function([weak](const Args&) {
                                                        // Touches count from the end of the fade-in, unless
                                                        // close() came first; its own fade-out is then
                                                        // running and listening_ has to stay false.
                                                        if (auto self = weak.lock(); self && !self->closing_)
                                                            self->listening_ = true;
                                                        return Value();
                                                    })}}));
    } else {
        view->alpha = 1;
        listening_ = true;
    }
}

// Attaches the tap handlers to the choices and the dimmer and subscribes to keys. Each handler
// returns false while the menu is not listening or the layer is shown. Otherwise it takes all
// phases of the touch and acts on "ended".
void cShare::listenToTouches() {
    auto view = view_.lock();
    if (!view) return;
    std::weak_ptr<cShare> weak = std::static_pointer_cast<cShare>(shared_from_this());
    for (const auto& choice : choicesOf(view)) {
        const Value name = choice->get("shareName");
        // A choice whose shareName is not text gets no listener and so cannot be tapped.
        if (!name.isText()) continue;
        const std::string shareName = name.asText();
        choice->addEventListener("touch", [weak, shareName](const TableRef& event) {
            auto self = weak.lock();
            if (!self || !self->listening_ || self->layer()) return false;
            if (event->get("phase") == Value("ended")) self->choose(shareName);
            return true;
        });
    }
    if (auto dimmer = view->get("dimmer").object<platform::DisplayObject>()) {
        dimmer->addEventListener("touch", [weak](const TableRef& event) {
            auto self = weak.lock();
            if (!self || !self->listening_ || self->layer()) return false;
            if (event->get("phase") == Value("ended")) self->close();
            return true;
        });
    }
    // Escape is a tap on what lies on top: the Facebook layer while it shows, else the dimmer.
    if (!keyListener_)
        keyListener_ = rt_.platform().onKey([weak](const std::string& key) {
            auto self = weak.lock();
            if (!self || key != "escape" || !self->listening_) return;
            if (self->layer()) {
                self->playSound("CLOSE_SFX");
                self->dropLayer();
            } else {
                self->close();
            }
        });
}

// Places each choice from values stored on the choice itself, so the method can run any number of
// times in either orientation.
void cShare::layout(bool isDefaultOrientation) {
    auto view = view_.lock();
    if (!view) return;
    for (const auto& choice : choicesOf(view)) {
        const double startY = choice->get("startY").number().value_or(0);
        auto label = choice->get("label").object<platform::DisplayObject>();
        if (label) label->set("size", isDefaultOrientation ? 22 : 28);
        // The column's left edge is fixed by the view; portrait moves it further left.
        const double left = choice->get("homeX").number().value_or(choice->x);
        // The first call stores the present x as homeX unless the view has set one. Later calls
        // start from it, so the portrait shift does not add up: a choice at 100 moves left by the
        // shift in portrait and returns to exactly 100 afterwards.
        choice->set("homeX", left);
        choice->x = isDefaultOrientation ? left : left - share::kPortraitShiftX;
        choice->y = isDefaultOrientation ? startY : share::kPortraitStretch * startY;
    }
}

// Any name other than "email" and "twitter" takes the Facebook branch. The local shared pointer
// keeps the controller alive if a sheet or sound call releases the last other reference.
void cShare::choose(const std::string& shareName) {
    auto keep = shared_from_this();
    playSound("BUTTON_SFX");
    auto& sheets = rt_.platform().attachment<platform::ShareSheets>();
    const std::string site = rt_.constant("SITE_URL").toString();
    if (shareName == "email") {
        sheets.mail("", "Kovira", email_);
        log(rt_, "Email Share", Table::record({{"phase", "opened"}}));
    } else if (shareName == "twitter") {
        // The callback captures the runtime and not the controller, so the outcome is logged even
        // when the menu has closed by then. The runtime must therefore outlive the sheet.
        core::Runtime& rt = rt_;
        sheets.twitter(message_ + " #Kovira", site, screenshot_, [&rt](bool sent) {
            log(rt, "Twitter Share", Table::record({{"phase", sent ? "sent" : "cancelled"}}));
        });
        log(rt_, "Twitter Share", Table::record({{"phase", "openend"}, {"time", time_}}));
    } else {
        // The layer goes up before the sheet opens, which blocks the menu's own touches while the
        // sheet is in use. It comes down whatever the outcome is.
        showLayer();
        std::weak_ptr<cShare> weak = std::static_pointer_cast<cShare>(shared_from_this());
        sheets.social("facebook", message_, site, screenshot_, [weak](bool) {
            if (auto self = weak.lock()) self->dropLayer();
        });
    }
}

void cShare::showLayer() {
    auto view = view_.lock();
    auto display = rt_.module<display::Display>("Display");
    // One layer at a time: while layer_ is alive a second call does nothing.
    if (!view || !display || layer()) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    // The square must cover the screen at any rotation. A diagonal is at most about 1.42 times the
    // longer side, so 1.5 is enough: 480 by 320 gives 720 against a diagonal of about 577.
    const double cover = std::max(metrics.screenWidth, metrics.screenHeight) * 1.5;
    auto layer = display->newRect({Value(view), 0, 0, cover, cover, 0.5, 0.5});
    display::setFillColor(*layer, {0, 0, 0});
    layer->set("z", 99);  // above everything of the menu: it is the view's last child
    layer->alpha = 0;
    // The view owns the rectangle and this is a weak reference. From this line on layer() is
    // non-null and the menu's handlers refuse touches.
    layer_ = layer;
    if (auto transition = rt_.module<display::Transition>("Transition"))
        transition->to(Value(layer),
                       Table::record({{"alpha", share::kLayerAlpha}, {"time", share::kLayerFadeMs}}));
    else
        layer->alpha = share::kLayerAlpha;
    std::weak_ptr<cShare> weak = std::static_pointer_cast<cShare>(shared_from_this());
    layer->addEventListener("touch", [weak](const TableRef& event) {
        auto self = weak.lock();
        if (!self) return false;
        if (event->get("phase") == Value("ended")) {
            self->playSound("CLOSE_SFX");
            self->dropLayer();
        }
        return true;
    });
}

// The sheet's callback, a tap on the layer and Escape can all arrive here. The first one empties
// layer_, and the later ones find nothing to drop.
void cShare::dropLayer() {
    auto layer = layer_.lock();
    layer_.reset();  // it stops listening at once, and the menu answers again
    if (!layer || layer->removed()) return;
    auto transition = rt_.module<display::Transition>("Transition");
    if (!transition) {
        layer->removeSelf();
        return;
    }
    // The fade-in may still be running, and two tweens must not drive the same alpha.
    transition->cancel(Value(layer));
    std::weak_ptr<platform::DisplayObject> weakLayer = layer;
    transition->to(Value(layer), Table::record({{"alpha", 0},
                                                {"time", share::kLayerFadeMs},
                                                {"onComplete", Value::function([weakLayer](const Args&) {
                                                     // The menu may have been removed during this fade
                                                     // and the layer with it, so both its life and its
                                                     // removed state are checked.
                                                     if (auto l = weakLayer.lock(); l && !l->removed())
                                                         l->removeSelf();
                                                     return Value();
                                                 })}}));
}

// Ends input first, then fades the view out and runs finish. Calls after the first do nothing, and
// the local shared pointer guards against the key handler or a subscription releasing the
// controller midway.
void cShare::close() {
    if (closing_) return;
    auto keep = shared_from_this();
    closing_ = true;
    listening_ = false;
    keyListener_.reset();
    playSound("CLOSE_SFX");
    layoutListener_.reset();
    auto view = view_.lock();
    core::Runtime& rt = rt_;
    // The whole render goes: the view's root group.
    auto finish = [&rt, weakView = view_] {
        // finish holds the runtime and a weak view but not the controller, so the removal and the
        // closed event still happen if the controller goes during the fade.
        if (auto v = weakView.lock()) {
            platform::DisplayObjectRef root = v->parent();
            // The parent is removed only if it is marked as a stage root; otherwise just the view
            // goes, so a foreign parent group is left standing.
            if (!root || !root->get("_isStage").truthy()) root = v;
            if (auto display = rt.module<display::Display>("Display"))
                display->remove(Args{Value(std::static_pointer_cast<Object>(root))});
            else
                root->removeSelf();
        }
        // Sent after the removal, and also when the view was already gone. The game-over screen
        // waits for this event to accept touches again.
        rt.module<events::Dispatcher>("Dispatcher")->send(Table::record({{"name", share::kClosedEvent}}));
    };
    auto transition = rt_.module<display::Transition>("Transition");
    if (!view || !transition) return finish();
    // Stops a fade-in that may still be running, so that it does not pull alpha back up against
    // the fade-out.
    transition->cancel(Value(view));
    transition->to(Value(view), Table::record({{"alpha", 0},
                                               {"time", share::kFadeMs},
                                               {"transition", "inQuad"},
                                               {"onComplete", Value::function([finish](const Args&) {
                                                    finish();
                                                    return Value();
                                                })}}));
}

void cShare::playSound(const char* name) {
    // The name is looked up as a runtime constant, and that value is what gets played.
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant(name));
}

}  // namespace kovira::scene::gameOver
