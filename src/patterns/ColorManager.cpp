/*
 * Keeps one disc colour and a pool of colours, and lets a new panel pattern replace the pool. The
 * constructor takes the level colours out of COLORS, so that table must exist first.
 * getColorsForPanels builds its choice around the current disc colour and stores it as the pool;
 * getColorForDisc then draws the next disc colour from that pool, and the following pattern starts
 * from that colour in turn. The same operations are handed out as function values by get.
 */
#include "patterns/ColorManager.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "patterns/Describe.hpp"

namespace kovira::patterns {

namespace {

// Both ends of the range are inclusive, so count must be at least 1. pool_ meets this: it starts
// with the disc colour and is replaced only by lists that contain one.
int draw(std::mt19937& random, std::size_t count) {
    return std::uniform_int_distribution<int>(0, static_cast<int>(count) - 1)(random);
}

TableRef listOf(const std::vector<TableRef>& colors) {
    auto list = Table::make();
    for (const auto& c : colors) list->push(c);
    return list;
}

}  // namespace

ColorManager::ColorManager(core::Runtime& rt, std::mt19937* random)
    : rt_(rt), random_(random ? random : &rt.random()) {
    colors_ = rt.lookup("COLORS").table();
    if (!colors_) throw ColorError("ColorManager: COLORS is not defined yet");
    for (const auto& c : colors_->items()) {
        if (!c.isTable()) throw ColorError("ColorManager: COLORS holds a value that is not a colour record");
        levels_.push_back(c.asTable());
    }
    black_ = colors_->get("black").table();
    if (levels_.size() != 6 || !black_)
        throw ColorError("ColorManager: COLORS must list six level colours and have black");
    disc_ = levels_[draw(*random_, levels_.size())];
    pool_ = {disc_};
}

TableRef ColorManager::getFirstColor() {
    auto data = rt_.module<core::Data>("Data");
    Value song = data ? data->get("currentSong") : Value();
    TableRef color = song.isText() ? colors_->get(song.asText()).table() : nullptr;
    // Only the six level colours may colour a disc (not black, not a stray key).
    if (!color || std::find(levels_.begin(), levels_.end(), color) == levels_.end())
        throw ColorError("ColorManager.getFirstColor: currentSong " + describe(song) +
                         " names no level colour");
    // Both fields change after the checks, so a throw leaves the previous disc colour and pool in
    // force.
    disc_ = color;
    pool_ = {disc_};
    return disc_;
}

TableRef ColorManager::getColorForDisc() {
    disc_ = pool_[draw(*random_, pool_.size())];
    return disc_;
}

TableRef ColorManager::getColorsForPanels(const Value& n) {
    auto count = n.number();
    if (!count || *count != std::floor(*count) || *count < 1 || *count > 6)
        throw ColorError(
            "ColorManager.getColorsForPanels: the colour count must be a whole number from 1 to 6, got " +
            describe(n));
    std::vector<TableRef> others;
    for (const auto& c : levels_)
        if (c != disc_) others.push_back(c);
    std::vector<TableRef> chosen{disc_};
    // A drawn colour leaves the list, so none repeats. With n = 3 and six distinct records, the
    // draws pick from five, then four. With n = 1 the loop does not run and the pool shrinks to
    // the disc colour.
    for (int i = 1; i < static_cast<int>(*count); ++i) {
        int at = draw(*random_, others.size());
        chosen.push_back(others[at]);
        others.erase(others.begin() + at);
    }
    pool_ = chosen;
    // The caller gets a separate list, so reordering it does not disturb pool_.
    return listOf(chosen);
}

Value ColorManager::get(const std::string& key) const {
    // Function values hold a weak reference, so keeping one does not keep the manager alive.
    std::weak_ptr<Object> weak = const_cast<ColorManager*>(this)->weak_from_this();
    auto self = [weak, key]() {
        auto locked = std::static_pointer_cast<ColorManager>(weak.lock());
        if (!locked) throw ColorError("ColorManager." + key + ": the colour manager is gone");
        return locked;
    };
    if (key == "getFirstColor")
        return Value::function([self](const Args&) { return Value(self()->getFirstColor()); });
    if (key == "getColorForDisc")
        return Value::function([self](const Args&) { return Value(self()->getColorForDisc()); });
    if (key == "getCurrentDiscColor")
        return Value::function([self](const Args&) { return Value(self()->getCurrentDiscColor()); });
    if (key == "getColorsForPanels")
        return Value::function(
            [self](const Args& a) { return Value(self()->getColorsForPanels(a.empty() ? Value() : a[0])); });
    return Object::get(key);
}

Value makeColorManager(core::Runtime& rt) { return Value(std::make_shared<ColorManager>(rt)); }

}  // namespace kovira::patterns
