// The shattered panel's pieces, read from res/model/shards.json: the same file
// the piece bodies are made from, so the shard art and the bodies agree.
#pragma once

#include <string>
#include <vector>

#include "Draw.hpp"

namespace kovira::art {

/// One piece: its place in the panel strip and its outline around that place.
struct ShardPiece {
    Point offset;     // content units, in the strip's frame
    Polygon outline;  // content units, around the offset
    Polygon placed;   // the outline moved to the offset (strip frame)
};

/// Every piece and the strip they tile.
struct ShardSet {
    double outlineUnit = 0.25;  // content units per outline unit of the file
    Point ringCenter;           // the ring's centre in the strip's frame
    Polygon strip;              // the strip's outline in its frame
    std::vector<ShardPiece> pieces;
    /// Bounding box of the strip.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

/// Reads the pieces; throws std::runtime_error with the reason when the file is missing or malformed.
ShardSet loadShards(const std::string& path);

}  // namespace kovira::art
