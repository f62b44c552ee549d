#pragma once
// The colour-blind aid: while the option is on, every game colour shown on a lit panel,
// a disc, a next-colour indicator or the level ring also carries its own symbol (the
// sheet's frames "symbol_<colour>"). Black, an unlit panel, carries none. The symbol is
// only a picture over its object: it has no body and takes no touches, so what is judged
// stays exactly as it is with the aid off; and with the aid off no symbol is ever made, so
// the display tree is the same as before the aid existed.

#include <memory>
#include <string>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::view {

/// The frame of a colour's symbol ("symbol_red"), or "" for black and for a record
/// that names none of the six game colours.
std::string symbolFrameName(const TableRef& color);

/// Whether the colour-blind aid is on now.
bool colourBlindAidOn(core::Runtime& rt);

/// One object's symbol: a still image kept in `parent` at a place, scale and rotation,
/// showing the symbol of the colour last given while the aid is on. It follows a change
/// of the option at once (the change is heard, not polled), and a new colour replaces
/// the picture within the same call, so it never shows the colour before.
class SymbolBadge {
  public:
    struct Place {
        double x = 0, y = 0;
        double scale = 1;
        double rotation = 0;
    };
    SymbolBadge(core::Runtime& rt, const platform::GroupRef& parent, Place place);
    SymbolBadge(const SymbolBadge&) = delete;
    SymbolBadge& operator=(const SymbolBadge&) = delete;
    ~SymbolBadge();

    /// Shows the symbol of `color` (none for black or null).
    void show(const TableRef& color);
    /// The image shown now; null when none is (aid off, black, no colour yet).
    const platform::DisplayObjectRef& image() const { return image_; }
    /// The frame of the image shown ("symbol_red"); "" when none is.
    const std::string& shown() const { return shown_; }
    /// Moves the image (and every later one) within the parent.
    void moveTo(double x, double y);
    void setAlpha(double alpha);

  private:
    void refresh();

    core::Runtime& rt_;
    std::weak_ptr<platform::Group> parent_;
    Place place_;
    double alpha_ = 1;
    TableRef color_;
    platform::DisplayObjectRef image_;
    std::string shown_;
    platform::Scoped onChange_;
};

}  // namespace kovira::view
