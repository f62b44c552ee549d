#include "platform/display/Text.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/display/Canvas.hpp"

namespace kovira::platform {

// Unknown names fall back to left. The names alignName() gives parse back to the same value.
TextAlign parseTextAlign(const std::string& name) {
    if (name == "center" || name == "centered" || name == "middle") return TextAlign::Center;
    if (name == "right") return TextAlign::Right;
    return TextAlign::Left;
}

namespace {
const char* alignName(TextAlign a) {
    return a == TextAlign::Center ? "center" : a == TextAlign::Right ? "right" : "left";
}
}  // namespace

Text::Text(FontLibraryRef fonts, std::string text, std::string font, double fontSize, double boxWidth,
           double boxHeight, TextAlign align)
    : fonts_(std::move(fonts)),
      text_(std::move(text)),
      font_(std::move(font)),
      size_(fontSize > 0 ? fontSize : 14),
      boxW_(std::max(boxWidth, 0.0)),
      boxH_(std::max(boxHeight, 0.0)),
      align_(align) {}

Value Text::get(const std::string& key) const {
    if (key == "text") return text_;
    if (key == "size" || key == "fontSize") return size_;
    if (key == "font") return font_;
    if (key == "align") return alignName(align_);
    return DisplayObject::get(key);
}

void Text::set(const std::string& key, Value v) {
    if (key == "text") {
        if (v.isText())
            setText(v.asText());
        else if (v.isNumber())
            setText(v.toString());
        return;
    }
    if (key == "size" || key == "fontSize") {
        if (auto n = v.number()) setFontSize(*n);
        return;
    }
    if (key == "font") {
        if (v.isText()) setFont(v.asText());
        return;
    }
    if (key == "align") {
        if (v.isText()) setAlign(parseTextAlign(v.asText()));
        return;
    }
    DisplayObject::set(key, std::move(v));
}

void Text::setText(std::string t) {
    // Setting the same text again keeps the finished layout.
    if (t == text_) return;
    text_ = std::move(t);
    dirty_ = true;
}

void Text::setFont(std::string f) {
    font_ = std::move(f);
    dirty_ = true;
}

void Text::setFontSize(double s) {
    // Ignored here, so the old size stays; the default of 14 applies only at creation.
    if (s <= 0) return;
    size_ = s;
    dirty_ = true;
}

const TextLines& Text::lines() const {
    // A change of CJK face changes the widths of CJK characters, so it lays the lines out again.
    if (dirty_ || (fonts_ && fonts_->faceGeneration() != faceGeneration_)) {
        lines_ = fonts_ ? fonts_->layout(text_, font_, size_, boxW_) : TextLines{};
        // Remembered with the lines; without it, each read after a face change would lay them out
        // again.
        faceGeneration_ = fonts_ ? fonts_->faceGeneration() : 0;
        dirty_ = false;
    }
    return lines_;
}

// A given box answers directly, so the layout runs only when the size has to be measured.
double Text::width() const { return boxW_ > 0 ? boxW_ : lines().width; }
double Text::height() const { return boxH_ > 0 ? boxH_ : lines().height; }

SDL_Surface* Text::render(double pixelSize, double boxWidthPx) const {
    if (!fonts_) return nullptr;
    // The line breaks come from the layout in content units, so they stay the same at whatever
    // pixel size is asked for.
    return fonts_->render(lines(), font_, pixelSize, boxWidthPx, align_);
}

void Text::draw(Canvas& canvas, const Affine& toPx, float a) const {
    if (text_.empty()) return;
    double s = toPx.meanScale();
    if (s <= 1e-6) return;
    Bounds pb = toPx.apply(localBox());
    if (!canvas.visible(Bounds{pb.xMin - 2, pb.yMin - 2, pb.xMax + 2, pb.yMax + 2})) return;
    // Render at the device pixel size; under a scaling group, at the nearest of a few
    // steps per octave, so that a tweened scale does not render every frame.
    double base = canvas.pixelsPerUnit();
    double ratio = s / base;
    double step = std::exp2(std::round(std::log2(std::clamp(ratio, 1.0 / 16, 16.0)) * 8) / 8);
    double renderScale = std::abs(ratio - 1) < 1e-3 ? base : base * step;
    int tw = 0, th = 0;
    SDL_Texture* tex = canvas.textures().text(*this, size_ * renderScale, boxW_ * renderScale, tw, th);
    if (!tex || tw <= 0 || th <= 0) return;
    double lw = tw / renderScale, lh = th / renderScale;
    // A wrapped box is as wide as given; a single line is centred on its measured width.
    double left = boxW_ > 0 ? 0 : (lines().width - lw) / 2;
    // The rendering is centred on the lines' boxes: ink that reaches past them (a taller
    // fallback face) has an equal margin above and below.
    double top = (lines().height - lh) / 2;
    Point q[4];
    if (toPx.axisAligned() && toPx.a > 0 && toPx.d > 0 && std::abs(s / renderScale - 1) < 1e-3) {
        // Unscaled and unrotated: put texels on whole pixels for the crispest glyphs.
        Point o = toPx.apply(Point{left, top});
        double ox = std::round(o.x), oy = std::round(o.y);
        q[0] = {ox, oy};
        q[1] = {ox + tw, oy};
        q[2] = {ox + tw, oy + th};
        q[3] = {ox, oy + th};
    } else {
        q[0] = toPx.apply(Point{left, top});
        q[1] = toPx.apply(Point{left + lw, top});
        q[2] = toPx.apply(Point{left + lw, top + lh});
        q[3] = toPx.apply(Point{left, top + lh});
    }
    Color c = fill;
    c.a *= a;
    canvas.texturedQuad(tex, q, 0, 0, 1, 1, c, false);
}

}  // namespace kovira::platform
