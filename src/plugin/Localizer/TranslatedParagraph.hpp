#pragma once
// A paragraph whose text goes through the localiser: what Display.newParagraph makes
// once the Localizer plug-in is loaded. It lays out the translation.

#include <memory>

#include "display/Display.hpp"
#include "plugin/Localizer/Translatable.hpp"

namespace kovira::plugin {

class TranslatedParagraph : public display::Paragraph, public Translatable {
  public:
    TranslatedParagraph(core::Runtime& rt, std::string text, double width, TableRef format,
                        std::weak_ptr<const Localizer> localizer)
        : Paragraph(rt, std::move(text), width, std::move(format)),
          Translatable(std::move(localizer), TextKind::Paragraph) {}
    Value get(const std::string& key) const override {
        if (auto v = translatableField(key)) return *v;
        return Paragraph::get(key);
    }
    void set(const std::string& key, Value v) override {
        if (!setTranslatableField(key, v)) Paragraph::set(key, std::move(v));
    }

  protected:
    void showText(const std::string& shown) override { Paragraph::set("text", Value(shown)); }
    double widthOnScreen() const override { return contentWidth(); }
    void setBothScales(double s) override { xScale = yScale = s; }
};

}  // namespace kovira::plugin
