#pragma once
// Text objects: a single line, or a box of a given width that the text wraps in.

#include <string>

#include "platform/display/DisplayObject.hpp"
#include "platform/display/FontLibrary.hpp"

namespace kovira::platform {

class Text : public DisplayObject {
  public:
    /// `boxWidth` 0 makes a single line (line feeds still break it); above 0 the text
    /// wraps to that width. `boxHeight` 0 takes the height of the lines.
    Text(FontLibraryRef fonts, std::string text, std::string font, double fontSize, double boxWidth = 0,
         double boxHeight = 0, TextAlign align = TextAlign::Left);
    std::string typeName() const override { return "TextObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

    const std::string& text() const { return text_; }
    void setText(std::string t);
    const std::string& font() const { return font_; }
    void setFont(std::string f);
    double fontSize() const { return size_; }
    void setFontSize(double s);
    TextAlign align() const { return align_; }
    void setAlign(TextAlign a) { align_ = a; }
    /// The wrapping width (0: single line).
    double boxWidth() const { return boxW_; }

    double width() const override;
    double height() const override;
    /// The CJK face the text is drawn with (part of the rendered-text cache's key).
    int cjkFace() const { return fonts_ ? fonts_->cjkFace() : 0; }
    /// Line breaks as laid out (read by the drawing).
    const TextLines& lines() const;
    /// Renders the lines in white at `pixelSize` pixels per em; the caller frees it.
    SDL_Surface* render(double pixelSize, double boxWidthPx) const;
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;

  private:
    FontLibraryRef fonts_;
    std::string text_, font_;
    double size_, boxW_, boxH_;
    TextAlign align_;
    mutable bool dirty_ = true;
    mutable unsigned faceGeneration_ = 0;  // of the font library when the lines were laid out
    mutable TextLines lines_;
};

/// "left", "center" ("centered", "middle") or "right"; anything else is left.
TextAlign parseTextAlign(const std::string& name);

}  // namespace kovira::platform
