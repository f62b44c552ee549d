/*
 * Covers the screen with a square grid of dot tiles, as many rows as columns, in one group centred
 * on the screen.
 */
#include "scene/title/vBackgroundPattern.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {
constexpr const char* kTileImage = "img/dotPattern.png";
// Far beyond any screen: a broken metric must not ask for millions of tiles.
constexpr int kMostTiles = 256;
}  // namespace

// Rounds up so that a part tile at the edge is still covered: a width of 2.5 tiles gives 3. A
// width that is zero, negative or not finite gives 1.
int dotTilesPerSide(double screenWidth) {
    if (!std::isfinite(screenWidth) || screenWidth <= 0) return 1;
    return std::clamp(static_cast<int>(std::ceil(screenWidth / kDotTile)), 1, kMostTiles);
}

platform::GroupRef vBackgroundPattern(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::runtime_error("vBackgroundPattern: the display is not loaded");
    auto group = display->newGroup();
    const int n = dotTilesPerSide(util::ScreenMetrics::read(rt).screenWidth);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            auto tile = display->newImageRect({Value(group), kTileImage, kDotTile, kDotTile, 0, 0});
            // A tile that could not be made leaves a gap; the others keep their places, which come
            // from the indices.
            if (!tile) continue;
            tile->x = kDotTile * (j - 1);
            tile->y = kDotTile * (i - 1);
        }
    // Makes the anchor count for the grid as a whole; otherwise the group's origin would stay at
    // the first tile.
    group->anchorChildren = true;
    group->anchorX = group->anchorY = 0.5;
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.5);
    group->set("z", -1);
    return group;
}

Value makeBackgroundPatternView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(vBackgroundPattern(rt)); });
}

}  // namespace kovira::scene::title
