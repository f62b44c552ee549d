#pragma once
// Bitmap text: one still image per character, taken from the glyph frames of a bitmap
// font's sprite sheet. Used where a text changes every frame and must look the same on
// every device (the running time of the HUD).
//
// Two objects: the glyph group holds the glyphs and lays them out; the bitmap text that
// callers hold is a group around it that forwards every property by name (get/set) to
// the glyph group, except `child` (the glyph group) and `setFillColor`, and except the
// writes of `text` (laid out again) and `kerning` (setKerning). Moving, fading, scaling
// or hiding either object moves the glyphs; the bitmap text's own typed members (x, y …)
// stay at rest unless C++ code sets them, in which case they add to the glyph group's.
//
//   auto t = fonts->newBitmapText(Table::record({{"text", "0:00"}, {"font", rt.constant("chaletBitmap")},
//                                                {"fontSize", 9}}));
//   t->set("text", "12:34");              // every glyph made afresh (untinted)
//   t->setFillColor({1, 0.5, 0});

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

/// The frame a character of a bitmap text is drawn with: "up" + the letter for A to Z;
/// the character itself when it is not a digit and `hasFrame` says the sheet has a frame
/// of exactly that name; the punctuation names ("comma", "colon", "dash" …); "l" for a
/// blank; otherwise the character itself.
std::string glyphFrameName(char c, const std::function<bool(const std::string&)>& hasFrame);

/// The group of glyph images of one bitmap text.
class GlyphGroup : public platform::Group {
  public:
    /// Glyph units per content unit: glyph frames are drawn for a font size of 12.
    static constexpr double kGlyphSize = 12;

    /// `font` is a bitmap font record (`name`, `sheet`, `kerning`); `size` the font size
    /// asked for (absent: scale 1, `size` 24).
    GlyphGroup(core::Runtime& rt, TableRef font, std::optional<double> size);
    std::string typeName() const override { return "GlyphGroup"; }

    /// Lays the text out anew (see the file comment): every glyph removed, then one still
    /// per byte, bottom-left anchored, the first at x 0 and each later one at the group's
    /// width plus the font's kerning plus `kerningValue`; y −10 for "-", ".", "q", "j",
    /// else 0 (the baseline). Blanks are hidden; characters without a frame are skipped.
    void setText(const Value& text);
    /// Sets `kerningValue` and lays the current text out again.
    void setKerning(double kerning);

    const std::string& text() const { return text_; }
    const TableRef& font() const { return font_; }
    double kerningValue() const { return kerningValue_; }

    /// `text`, `font`, `size`, `kerningValue`, and `setText`/`setKerning` as functions.
    Value get(const std::string& key) const override;
    /// `text` lays out; `kerningValue` is stored (setKerning lays out); the rest as a group.
    void set(const std::string& key, Value v) override;

  private:
    core::Runtime& rt_;
    TableRef font_;
    double size_;
    std::string text_;
    double kerningValue_ = 0;
};

/// The bitmap text that callers hold.
class BitmapText : public platform::Group {
  public:
    /// Over `glyphs`, which Fonts::newBitmapText then inserts as its only child.
    explicit BitmapText(std::shared_ptr<GlyphGroup> glyphs);
    std::string typeName() const override { return "BitmapText"; }

    const std::shared_ptr<GlyphGroup>& glyphs() const { return glyphs_; }
    /// Tints every glyph present now (a colour in any of the framework's forms).
    void setFillColor(const Args& colour);

    /// `child`, `setFillColor`; everything else is the glyph group's.
    Value get(const std::string& key) const override;
    /// `text` lays out, `kerning` sets the kerning value; everything else is written on
    /// the glyph group.
    void set(const std::string& key, Value v) override;

  private:
    std::shared_ptr<GlyphGroup> glyphs_;
};

}  // namespace kovira::display
