#pragma once
// A bitmap text whose texts go through the localiser: what Display.newBitmapText makes
// once the Localizer plug-in is loaded.

#include <memory>

#include "display/BitmapText.hpp"
#include "plugin/Localizer/Translatable.hpp"

namespace kovira::plugin {

class TranslatedBitmapText : public display::BitmapText, public Translatable {
  public:
    TranslatedBitmapText(std::shared_ptr<display::GlyphGroup> glyphs,
                         std::weak_ptr<const Localizer> localizer)
        : BitmapText(std::move(glyphs)), Translatable(std::move(localizer), TextKind::Bitmap) {}
    /// Adds `originalTranslation`, `resetText` and `maxWidth` to the text's members.
    Value get(const std::string& key) const override;
    /// Assigning `text` translates it; assigning `maxWidth` fits; the rest as usual.
    void set(const std::string& key, Value v) override;

  protected:
    void showText(const std::string& shown) override { glyphs()->setText(Value(shown)); }
    double widthOnScreen() const override { return contentWidth(); }
    void setBothScales(double s) override { glyphs()->xScale = glyphs()->yScale = s; }
};

}  // namespace kovira::plugin
