// The game's artwork, frame by frame. Every function returns frames to be drawn
// at each variant's scale; sizes are in content units (the base variant draws one
// pixel per unit). Coloured parts are white so that the game's tints colour them.
#pragma once

#include <string>
#include <vector>

#include "Shards.hpp"
#include "Sheet.hpp"

namespace kovira::art {

/// Width of the light panel frames; the panel scales itself so that this shows as 132 × size units,
/// and the shard spread assumes a panel about this wide.
inline constexpr double kPanelWidth = 132;

/// "blackLight", "whiteLight", "whiteHighlight": the panel strip, centred in its frame.
std::vector<FrameArt> panelFrames(const ShardSet& shards);

/// "black_" n, "white_" n, "highlight_" n for the 44 pieces, each centred on its offset.
std::vector<FrameArt> shardFrames(const ShardSet& shards);

/// Discs, the launch pad's halves, its centre ring and the indicator.
std::vector<FrameArt> padFrames();

/// Buttons, icons, headphones, objective parts and the clouds.
std::vector<FrameArt> interfaceFrames();

/// Side of the colour symbols' square frames, content units.
inline constexpr double kSymbolSize = 22;

/// "symbol_" colour for the six game colours: the shapes the colour-blind aid shows.
std::vector<FrameArt> symbolFrames();

/// The bitmap font's glyphs, drawn for a font size of 12 units.
std::vector<FrameArt> glyphFrames();

/// Every frame of the global sheet, in list order.
std::vector<FrameArt> globalFrames(const ShardSet& shards);

/// The logo sheet: "logo" and the six letter-highlight sequences.
std::vector<FrameArt> logoFrames();

/// The game's icon, pixels × pixels, drawn at that size from the logo's art; false when
/// the file cannot be written.
bool writeIcon(int pixels, const std::string& path);

/// The title's tiled dot pattern (380 × 570 pixels, shown as 64 × 64 tiles).
bool writeDotPattern(const std::string& path);

/// Fonts: URW Gothic, the typeface of the system font `chalet`. Safe to call from any thread.
cairo_font_face_t* gothicBook();
cairo_font_face_t* gothicDemi();

}  // namespace kovira::art
