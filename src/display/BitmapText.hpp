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
//   t->set("text", "12:34");              // the glyphs of the new text, untinted
//   t->setFillColor({1, 0.5, 0});
//   t->keepFillColor(platform::Color{1, 0.5f, 0});  // the glyphs of later texts too
//
// A new text keeps the glyphs of the characters it shares with the text before at its
// start (a running clock changes a digit or two a frame) and makes the others afresh;
// a kept glyph is brought back to what a fresh one would be: untinted, or in the kept
// colour.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.hpp"
#include "platform/display/Image.hpp"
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

    /// Lays the text out (see the file comment): one still per byte, bottom-left
    /// anchored, the first at x 0 and each later one at the group's width plus the font's
    /// kerning plus `kerningValue`; y −10 for "-", ".", "q", "j", else 0 (the baseline).
    /// Blanks are hidden; characters without a frame are skipped. The glyphs of a leading
    /// part the text shares with the one laid out before are kept (when the sheet, its
    /// scale, the kerning and the group's children are as that layout left them), the rest
    /// removed and made afresh: the same glyphs in the same places either way.
    void setText(const Value& text);
    /// Sets `kerningValue` and lays the current text out again.
    void setKerning(double kerning);

    /// A colour every glyph gets now and every glyph of a later text gets too; absent:
    /// the glyphs of later texts come untinted.
    void keepFillColor(std::optional<platform::Color> colour);
    /// Tells the group its glyphs were tinted from outside, so that the next text brings
    /// every glyph it keeps back to the kept colour or to none.
    void glyphsTinted() { tinted_ = true; }

    const std::string& text() const { return text_; }
    const TableRef& font() const { return font_; }
    double kerningValue() const { return kerningValue_; }

    /// `text`, `font`, `size`, `kerningValue`, and `setText`/`setKerning` as functions.
    Value get(const std::string& key) const override;
    /// `text` lays out; `kerningValue` is stored (setKerning lays out); the rest as a group.
    void set(const std::string& key, Value v) override;

  private:
    /// Makes a glyph as fresh or brings a kept one back to it: untinted or in the kept colour.
    void tintAsNew(platform::DisplayObject& glyph) const;

    core::Runtime& rt_;
    TableRef font_;
    double size_;
    std::string text_;
    double kerningValue_ = 0;
    std::optional<platform::Color> keptFill_;
    bool tinted_ = false;
    // What the last layout made, to keep its glyphs: each glyph with the character it is
    // for, and the sheet, image scale and advance it used.
    std::vector<std::shared_ptr<platform::Image>> laid_;
    std::string laidChars_;
    std::shared_ptr<const Object> laidSheet_;
    double laidScale_ = 0, laidKerning_ = 0, laidKerningValue_ = 0;
};

/// The bitmap text that callers hold.
class BitmapText : public platform::Group {
  public:
    /// Over `glyphs`, which Fonts::newBitmapText then inserts as its only child.
    explicit BitmapText(std::shared_ptr<GlyphGroup> glyphs);
    std::string typeName() const override { return "BitmapText"; }

    const std::shared_ptr<GlyphGroup>& glyphs() const { return glyphs_; }
    /// Tints every glyph present now (a colour in any of the framework's forms); the glyphs
    /// of a later text come untinted (or in the kept colour).
    void setFillColor(const Args& colour);
    /// Tints every glyph now and the glyphs of every later text (GlyphGroup::keepFillColor).
    void keepFillColor(std::optional<platform::Color> colour) { glyphs_->keepFillColor(colour); }

    /// `child`, `setFillColor`; everything else is the glyph group's.
    Value get(const std::string& key) const override;
    /// `text` lays out, `kerning` sets the kerning value; everything else is written on
    /// the glyph group.
    void set(const std::string& key, Value v) override;

  private:
    std::shared_ptr<GlyphGroup> glyphs_;
};

}  // namespace kovira::display
