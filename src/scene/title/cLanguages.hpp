#pragma once
// The language menu's controller. When the menu is made it colours the names (the
// current language in blue 0, 0.83, 1, the others white), remembers the current scene
// and fades the menu in; only when the fade ends do the choices and the dimmer take
// touches. A touch that ends on a choice plays BUTTON_SFX, colours the names for that
// language, switches to it (`Localizer.translate`, which re-translates every text on
// the screen) and logs "Language Changed" with `code`; the menu stays open. A touch
// that ends on the dimmer plays CLOSE_SFX, stops the handlers, fades the menu out and
// then removes the group the menu was rendered into and registers the remembered
// scene as its own touch listener again, so that the navigation ring takes touches.
//
// The controller holds the menu weakly; the handlers hold the controller weakly.

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class LanguagesView;

class cLanguages : public Object {
  public:
    /// The current language's colour and the others' (fractions).
    static constexpr double kCurrent[3] = {0, 0.83, 1};
    static constexpr double kOther[3] = {1, 1, 1};

    /// Takes the menu view; throws std::invalid_argument for anything else.
    static std::shared_ptr<cLanguages> create(core::Runtime& rt, const ObjectRef& view);
    ~cLanguages() override;
    std::string typeName() const override { return "cLanguages"; }

    /// Colours the names: `code`'s in blue, the others white.
    void colorNames(const std::string& code);
    /// Whether the choices and the dimmer take touches now.
    bool listening() const { return !handlers_.empty(); }
    /// The choice the keys' cursor is on (1 … 12), 0 before the first arrow key.
    int focus() const { return focus_; }
    /// The line under the focused name (null before the first arrow key).
    platform::DisplayObjectRef cursor() const { return cursor_.lock(); }

    /// The cursor line's height and its gap under the name, content units.
    static constexpr double kCursorHeight = 2, kCursorGap = 3;

  private:
    cLanguages(core::Runtime& rt, const std::shared_ptr<LanguagesView>& view) : rt_(rt), view_(view) {}
    void open();
    void listen();
    void stopListening();
    bool choose(const platform::GroupRef& choice, const TableRef& event);
    bool close(const TableRef& event);
    /// Keys while the menu listens: Up and Down move the cursor through the twelve names
    /// (Left and Right to the other column), Enter or Space choose the name under it (the
    /// current language when it has not moved), Escape closes as a tap on the dimmer.
    void onKey(const std::string& key);
    void moveFocus(int index);

    core::Runtime& rt_;
    std::weak_ptr<LanguagesView> view_;
    std::weak_ptr<platform::Group> scene_;
    std::vector<platform::Scoped> handlers_;  // the choices' and the dimmer's touches
    platform::Scoped keyListener_;            // Escape is a tap on the dimmer
    bool closing_ = false;
    int focus_ = 0;
    std::weak_ptr<platform::DisplayObject> cursor_;
};

/// The module value of "com.kovira.scene.title.cLanguages".
Value makeLanguagesController(core::Runtime& rt);

}  // namespace kovira::scene::title
