// A sprite sheet: its frames drawn at one variant's scale, trimmed, packed into
// one image and described by the frame list the atlas loads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Draw.hpp"

namespace kovira::art {

/// One frame to draw: its name (without ".png"), its full size in content units,
/// and the drawing, which works in content units on a canvas of that size.
struct FrameArt {
    std::string name;
    double width = 0;
    double height = 0;
    std::function<void(const Canvas&)> draw;
    /// Whether transparent borders may be trimmed. Frames whose size the game measures (panels,
    /// discs, the pad, the indicator, glyphs) keep their whole rectangle.
    bool trim = true;
};

/// The sheet variants: suffix and pixels per content unit.
struct Variant {
    std::string suffix;
    double scale;
};

/// The four variants every sheet is made in.
const std::vector<Variant>& variants();

/// Pixel size of a content length at a variant's scale (at least 1).
int pixels(double contentUnits, double scale);

/// A drawn frame with the records of the sheet's frame list.
struct PackedFrame {
    std::string name;
    Image image;                                         // the whole frame, spriteSourceSize
    int colorX = 0, colorY = 0, colorW = 0, colorH = 0;  // non-transparent box within the frame
    bool trimmed = false;
    int x = 0, y = 0;  // top-left of the stored rectangle in the sheet
    int storedW() const { return trimmed ? colorW : image.width(); }
    int storedH() const { return trimmed ? colorH : image.height(); }
};

/// A packed sheet in one variant.
struct Sheet {
    std::string name;  // "spritesGlobal"
    Variant variant;
    std::vector<PackedFrame> frames;
    Image image;
};

/// Draws every frame at the variant's scale, trims them and packs them (power-of-two sheet, at most
/// 4096 on a side). Throws std::runtime_error when the frames do not fit.
Sheet buildSheet(const std::string& name, const Variant& variant, const std::vector<FrameArt>& art);

/// Writes dir/<name><suffix>.png and dir/<name><suffix>.json (the frame list: {"frames": [...]});
/// false when a file cannot be written.
bool writeSheet(const Sheet& sheet, const std::string& dir);

/// The frame cut back out of the packed sheet, placed in its full size as the atlas shows it.
Image frameFromSheet(const Sheet& sheet, const PackedFrame& frame);

}  // namespace kovira::art
