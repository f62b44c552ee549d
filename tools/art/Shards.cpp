/*
 * Turns a JSON description of a strip and its pieces into geometry in content units. loadShards
 * reads the scale and the strip first, then each piece, passing the flat coordinate lists through
 * readPolygon. Parse errors, missing keys and a wrong piece count become std::runtime_error, so a
 * returned set holds exactly 44 pieces and a computed bounding box.
 */
#include "Shards.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kovira::art {

namespace {

Polygon readPolygon(const nlohmann::json& flat, double unit, const std::string& what) {
    // Six numbers make three points, the fewest accepted, so loadShards can start the bounding box
    // from strip[0] without checking for an empty strip.
    if (!flat.is_array() || flat.size() < 6 || flat.size() % 2 != 0)
        throw std::runtime_error(what + ": expected a flat list of x, y pairs");
    Polygon p;
    for (std::size_t i = 0; i < flat.size(); i += 2)
        p.push_back({flat[i].get<double>() * unit, flat[i + 1].get<double>() * unit});
    return p;
}

}  // namespace

ShardSet loadShards(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    nlohmann::json doc;
    try {
        in >> doc;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    ShardSet set;
    try {
        // Must be read before the pieces, whose outlines are scaled by it: with a unit of 0.25, an
        // outline value of 8 becomes 2. Offsets and the strip are not scaled.
        set.outlineUnit = doc.at("outlineUnit").get<double>();
        set.ringCenter = {doc.at("ringCenter").at(0).get<double>(), doc.at("ringCenter").at(1).get<double>()};
        set.strip = readPolygon(doc.at("strip"), 1.0, "strip");
        for (const auto& piece : doc.at("pieces")) {
            ShardPiece p;
            p.offset = {piece.at("offset").at(0).get<double>(), piece.at("offset").at(1).get<double>()};
            p.outline = readPolygon(piece.at("outline"), set.outlineUnit, "piece outline");
            for (const auto& v : p.outline) p.placed.push_back({v.x + p.offset.x, v.y + p.offset.y});
            set.pieces.push_back(std::move(p));
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    if (set.pieces.size() != 44) throw std::runtime_error(path + ": expected 44 pieces");
    set.minX = set.maxX = set.strip[0].x;
    set.minY = set.maxY = set.strip[0].y;
    for (const auto& v : set.strip) {
        set.minX = std::min(set.minX, v.x);
        set.maxX = std::max(set.maxX, v.x);
        set.minY = std::min(set.minY, v.y);
        set.maxY = std::max(set.maxY, v.y);
    }
    return set;
}

}  // namespace kovira::art
