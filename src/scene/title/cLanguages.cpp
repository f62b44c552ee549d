/*
 * Runs the language menu from its fade-in to its removal. Opening colours the names and remembers
 * the current scene; input is connected once the fade-in completes. Touches and keys then lead to
 * the same two actions, choosing a language, which leaves the menu open, and closing it. Closing
 * disconnects input, fades the menu out and gives the remembered scene its touches back.
 */
#include "scene/title/cLanguages.hpp"

#include <stdexcept>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/vLanguages.hpp"
#include "util/Audio.hpp"

namespace kovira::scene::title {

namespace {

// A missing record counts as not ended.
bool ended(const TableRef& event) { return event && event->get("phase") == Value("ended"); }

// Takes the name of a runtime constant, not the sound itself; silent when the audio module is
// absent.
void playLanguageSound(core::Runtime& rt, const char* constant) {
    if (auto audio = rt.module<util::Audio>("Audio")) audio->playSFX(rt.constant(constant));
}

}  // namespace

std::shared_ptr<cLanguages> cLanguages::create(core::Runtime& rt, const ObjectRef& view) {
    auto menu = std::dynamic_pointer_cast<LanguagesView>(view);
    if (!menu) throw std::invalid_argument("cLanguages needs the language menu view");
    std::shared_ptr<cLanguages> controller(new cLanguages(rt, menu));
    // Kept out of the constructor because `open` calls shared_from_this, which needs an owning
    // shared pointer to exist first.
    controller->open();
    return controller;
}

cLanguages::~cLanguages() = default;

void cLanguages::open() {
    auto data = rt_.module<core::Data>("Data");
    colorNames(data ? data->get("language").toString() : std::string());
    auto stage = plugin::stage::Stage::published(rt_);
    // Remembered now, so that closing hands touches back to the scene the menu was opened over,
    // even if another has become current.
    scene_ = stage ? stage->getCurrentScene() : nullptr;

    auto menu = view_.lock();
    std::weak_ptr<cLanguages> weak = std::static_pointer_cast<cLanguages>(shared_from_this());
    // Fades from alpha 0 to the menu's present alpha. Listening waits for the end, so a touch
    // during the fade chooses nothing here.
    rt_.module<display::Transition>("Transition")
        ->from(Value(std::static_pointer_cast<Object>(menu)),
               Table::record({{"alpha", 0}, {"onComplete", Value::function([weak](const Args&) {
                                                 if (auto self = weak.lock()) self->listen();
                                                 return Value();
                                             })}}));
}

void cLanguages::colorNames(const std::string& code) {
    auto menu = view_.lock();
    if (!menu) return;
    for (const auto& entry : menu->choices()->items()) {
        auto text = entry.get("text").object<platform::DisplayObject>();
        if (!text) continue;
        // A code that matches no entry leaves all names in the ordinary colour.
        const double* c = entry.get("langCode") == Value(code) ? kCurrent : kOther;
        display::setFillColor(*text, {c[0], c[1], c[2]});
    }
}

void cLanguages::listen() {
    auto menu = view_.lock();
    // A close begun before the fade-in ended must not be followed by new listeners.
    if (!menu || closing_) return;
    std::weak_ptr<cLanguages> weak = std::static_pointer_cast<cLanguages>(shared_from_this());
    for (const auto& entry : menu->choices()->items()) {
        auto choice = entry.object<platform::Group>();
        if (!choice) continue;
        // Held weakly, since the choice would otherwise be kept alive by its own touch handler.
        std::weak_ptr<platform::Group> weakChoice = choice;
        handlers_.push_back(choice->on("touch", [weak, weakChoice](const TableRef& event) {
            auto self = weak.lock();
            auto c = weakChoice.lock();
            return self && c ? self->choose(c, event) : false;
        }));
    }
    if (const auto& dimmer = menu->dimmer()) {
        handlers_.push_back(dimmer->on("touch", [weak](const TableRef& event) {
            auto self = weak.lock();
            return self ? self->close(event) : false;
        }));
    }
    if (!keyListener_)
        keyListener_ = rt_.platform().onKey([weak](const std::string& key) {
            if (auto self = weak.lock(); self && self->listening()) self->onKey(key);
        });
}

void cLanguages::onKey(const std::string& key) {
    auto menu = view_.lock();
    if (!menu) return;
    const int count = static_cast<int>(menu->choices()->length());
    // Handled before the empty check, so a menu without choices can still be closed. The made-up
    // "ended" record takes the key through the same path as a touch.
    if (key == "escape") {
        close(Table::record({{"phase", "ended"}}));
        return;
    }
    if (count == 0) return;
    // The cursor starts on the current language.
    auto start = [&] {
        if (focus_ != 0) return focus_;
        auto data = rt_.module<core::Data>("Data");
        const Value current = data ? data->get("language") : Value();
        for (int i = 1; i <= count; ++i)
            if (menu->choice(static_cast<std::size_t>(i))->get("langCode") == current) return i;
        return 1;
    };
    // Half the choices, rounded up: 8 choices give 4 and 7 also give 4. Left and right jump by
    // this many.
    const int column = (count + 1) / 2;
    int step = 0;
    if (key == "up") step = -1;
    if (key == "down") step = 1;
    if (key == "left" || key == "right") step = key == "left" ? -column : column;
    if (step != 0) {
        const int from = start();
        // The first arrow key just shows the cursor at its starting place. After that the index
        // wraps, the added count keeping the remainder from going negative: with 8 choices, up
        // from 1 gives (-1 + 8) % 8 + 1 = 8, and right from 6 gives 9 % 8 + 1 = 2.
        moveFocus(focus_ == 0 ? from : ((from - 1 + step) % count + count) % count + 1);
        return;
    }
    if (key == "return" || key == "keypad enter" || key == "space") {
        // Confirming before any arrow key places the cursor first, so the choice made is the
        // current language, or the first one if none matches.
        if (focus_ == 0) moveFocus(start());
        if (auto choice = menu->choice(static_cast<std::size_t>(focus_)))
            choose(choice, Table::record({{"phase", "ended"}}));
    }
}

void cLanguages::moveFocus(int index) {
    auto menu = view_.lock();
    auto choice = menu ? menu->choice(static_cast<std::size_t>(index)) : nullptr;
    auto display = rt_.module<display::Display>("Display");
    // Returning before `focus_` changes keeps the index on a choice that exists.
    if (!choice || !display) return;
    focus_ = index;
    // A thin line under the name, in the menu's own frame (made at the first key, so a
    // menu used by touch alone has none).
    auto name = choice->get("text").object<platform::DisplayObject>();
    const double width = name ? name->width() : 40, height = name ? name->height() : 16;
    // Made again if the old line is gone, as the controller does not own it.
    auto cursor = cursor_.lock();
    if (!cursor) {
        cursor = display->newRect({Value(std::static_pointer_cast<Object>(menu)), 0, 0, 1, kCursorHeight});
        if (!cursor) return;
        display::setFillColor(*cursor, {kCurrent[0], kCurrent[1], kCurrent[2]});
        cursor_ = cursor;
    }
    // Resized at each move because the names differ in width; 40 by 16 stands in when a choice has
    // no text object.
    cursor->set("width", width);
    cursor->x = choice->x;
    cursor->y = choice->y + height / 2 + kCursorGap;
}

void cLanguages::stopListening() {
    handlers_.clear();
    keyListener_.reset();
}

bool cLanguages::choose(const platform::GroupRef& choice, const TableRef& event) {
    const Value code = choice->get("langCode");
    // Earlier phases are reported as handled too, so they do not pass on to what lies beneath.
    if (!ended(event) || !code.isText()) return true;
    playLanguageSound(rt_, "BUTTON_SFX");
    // Uses the chosen code directly, so the highlight does not depend on the language having been
    // stored yet.
    colorNames(code.asText());
    const Value translate = rt_.lookup("Localizer").get("translate");
    if (translate.isFunction()) translate.call({code});
    if (auto flurry = rt_.lookup("Flurry").object<plugin::Flurry>())
        flurry->log("Language Changed", Table::record({{"code", code}}));
    return true;
}

bool cLanguages::close(const TableRef& event) {
    // A second tap or an escape during the fade-out is swallowed, so the sound and the fade run
    // once.
    if (!ended(event) || closing_) return true;
    closing_ = true;
    playLanguageSound(rt_, "CLOSE_SFX");
    // Done before the fade, so no language can be chosen on a menu that is vanishing.
    stopListening();
    auto menu = view_.lock();
    if (!menu) return true;
    std::weak_ptr<cLanguages> weak = std::static_pointer_cast<cLanguages>(shared_from_this());
    // The scene gets its touches back after the fade, not at the tap, so the closing touch cannot
    // act on it. If the scene is gone by then, `listenToOwnTouch` receives null and does nothing.
    rt_.module<display::Transition>("Transition")->fadeOutAndRemove(menu, weak_from_this(), [weak] {
        if (auto self = weak.lock()) listenToOwnTouch(self->scene_.lock());
    });
    return true;
}

Value makeLanguagesController(core::Runtime& rt) {
    // The view is the first argument; without it `create` throws std::invalid_argument.
    return Value::function([&rt](const Args& a) {
        return Value(cLanguages::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
