#pragma once
// The game's fonts. A system font is a font record (`name`, `xOffset`, `yOffset`)
// published as a program global; the offsets displace texts in that font and are kept
// only on iOS (0 everywhere else). A bitmap font is a record (`name`, `sheet`, `kerning`)
// stored in `_C` under its name, whose glyphs are frames of a sprite sheet.
//
// The first `Fonts.bitmap` defines `Display.newBitmapText` (a function field of the
// Display module, which calls Fonts::newBitmapText); later calls leave it as it is, so
// a translating replacement installed meanwhile stays.
//
//   fonts->init("Chalet-LondonNineteenSeventy", "chalet", 0, 0);
//   fonts->bitmap("img/spritesGlobal", "chaletBitmap", 1);
//   auto time = fonts->newBitmapText(Table::record({{"text", "0:00"}, {"font",
//   rt.constant("chaletBitmap")}}));

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/BitmapText.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class Fonts : public Object {
  public:
    /// Makes the bitmap text object over a glyph group (a subclass may stand in, e.g. one
    /// that translates its texts).
    using BitmapTextMaker = std::function<std::shared_ptr<BitmapText>(std::shared_ptr<GlyphGroup>)>;

    /// Loading the module also gives the print module the list of font names.
    explicit Fonts(core::Runtime& rt);
    std::string typeName() const override { return "Fonts"; }

    /// The font record {name, xOffset, yOffset} published as the global `globalName`
    /// (replacing an earlier one). The offsets count on iOS only (absent: 0).
    TableRef init(const std::string& fontName, const std::string& globalName,
                  std::optional<double> xOffset = {}, std::optional<double> yOffset = {});
    /// Loads the sheet through Atlas.new and stores {name, sheet, kerning (4 when
    /// absent)} in `_C` under `fontName` (a second call with that name throws the
    /// constants' error). The first call defines Display.newBitmapText.
    TableRef bitmap(const std::string& sheetPath, const std::string& fontName,
                    std::optional<double> kerning = {});
    /// Prints every font name the platform offers, one per line.
    void print() const;
    /// The font names the platform offers.
    static std::vector<std::string> fontNames();

    /// A new bitmap text on the stage from {text, font, fontSize, anchorX, anchorY}
    /// (anchors 0.5 when absent), showing `text`'s text form. Throws
    /// std::invalid_argument without a `font` record.
    std::shared_ptr<BitmapText> newBitmapText(const TableRef& options, const BitmapTextMaker& make = {});
    /// The maker used when a call gives none (the localiser installs a translating one).
    void setDefaultMaker(BitmapTextMaker make) { defaultMaker_ = std::move(make); }

    /// `init`, `bitmap`, `print` and `newBitmapText` as functions.
    Value get(const std::string& key) const override;

  private:
    core::Runtime& rt_;
    BitmapTextMaker defaultMaker_;
};

}  // namespace kovira::display
