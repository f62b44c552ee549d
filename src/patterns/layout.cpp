/*
 * Builds lists of eight colour records for the ring from a layout name and its params. apply
 * checks the name and the record, then passes on to one method per layout. Each of these goes
 * through assignColors, which asks the colour manager for a palette and so also replaces the pool
 * the next disc is drawn from; quarters, halves and mixUp then reorder the finished array. Panel
 * choice, colour choice and shuffling share the colour manager's generator, so the order of these
 * steps affects the result for a given seed.
 */
#include "patterns/layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "patterns/Describe.hpp"

namespace kovira::patterns {

namespace {

// NaN fails the floor comparison and infinities fail the range test, so the cast sees only values
// between lo and hi.
std::optional<int> wholeNumber(const Value& v, int lo, int hi) {
    auto n = v.number();
    if (!n || *n != std::floor(*n) || *n < lo || *n > hi) return std::nullopt;
    return static_cast<int>(*n);
}

int drawBetween(std::mt19937& random, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
}

std::vector<int> allPanels() { return {1, 2, 3, 4, 5, 6, 7, 8}; }

// Names descending, so "yellow", "red", "purple", "orange", "green", "blue".
void sortByNameDescending(Table& array) {
    auto& items = array.items();
    std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
        return a.get("name").toString() > b.get("name").toString();
    });
}

// An absent position gives an empty list. Order and duplicates are kept, since choosePanels takes
// the entries in turn.
std::vector<int> readPositions(const TableRef& params) {
    std::vector<int> positions;
    if (!params) return positions;
    Value given = params->get("position");
    if (given.isNil()) return positions;
    if (!given.isTable())
        throw PatternError("turnOn: position must be a list of panel numbers, got " + describe(given));
    for (const auto& entry : given.asTable()->items()) {
        auto panel = wholeNumber(entry, 1, kPanels);
        if (!panel)
            throw PatternError("turnOn: position entries must be panel numbers from 1 to 8, got " +
                               describe(entry));
        positions.push_back(*panel);
    }
    return positions;
}

// Does nothing when the value is already gone, as when position lists a panel twice.
void removeValue(std::vector<int>& list, int value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) list.erase(it);
}

}  // namespace

TableRef paramsRecord(const Value& params, const std::string& where) {
    if (params.isNil()) return nullptr;
    if (!params.isTable()) throw PatternError(where + ": params must be a record, got " + describe(params));
    return params.asTable();
}

int colorCount(const TableRef& params, const std::string& where) {
    Value given = params ? params->get("colors") : Value();
    if (given.isNil()) return 1;
    auto n = wholeNumber(given, 1, 6);
    if (!n) throw PatternError(where + ": colors must be a whole number from 1 to 6, got " + describe(given));
    return *n;
}

void checkPanelArray(const Value& array, const std::string& where) {
    auto list = array.table();
    bool ok = list && list->length() == kPanels;
    if (ok)
        for (const auto& c : list->items()) ok = ok && c.isTable();
    if (!ok) throw PatternError(where + ": expects a panel colour array of eight colour records");
}

TableRef assignColors(ColorManager& colors, const std::vector<int>& panels, int n) {
    auto array = Table::make();
    for (int i = 0; i < kPanels; ++i) array->push(colors.black());
    // The palette is drawn even when panels is empty, so the pool changes in that case too. With n
    // = 3 the first listed panel gets L[2], the second L[3] and the third L[1]; with n = 1, j % 1
    // is 0 and the listed panels all get L[1], the disc colour. A panel listed twice keeps the
    // later colour.
    TableRef palette = colors.getColorsForPanels(n);
    for (std::size_t j = 1; j <= panels.size(); ++j) array->setAt(panels[j - 1], palette->at(j % n + 1));
    return array;
}

Layout::Layout(std::shared_ptr<ColorManager> colors) : colors_(std::move(colors)) {
    if (!colors_) throw PatternError("patterns.layout: needs a colour manager");
}

const std::vector<std::string>& Layout::names() {
    static const std::vector<std::string> list{"flood",  "turnOn",     "quarters",
                                               "halves", "everyOther", "mixUp"};
    return list;
}

TableRef Layout::apply(const Value& name, const Value& params) {
    if (!name.isText())
        throw PatternError("patterns.layout: a layout name is required, got " + describe(name));
    const std::string& n = name.asText();
    // Runs before the name is matched, so params that are not a record throw even for layouts that
    // ignore them.
    TableRef p = paramsRecord(params, n);
    if (n == "flood") return flood(p);
    if (n == "turnOn") return turnOn(p);
    if (n == "quarters") return quarters(p);
    if (n == "halves") return halves(p);
    if (n == "everyOther") return everyOther(p);
    if (n == "mixUp") return mixUp(p);
    throw PatternError("patterns.layout: unknown layout " + describe(name));
}

TableRef Layout::flood(const TableRef& params) {
    return assignColors(*colors_, allPanels(), colorCount(params, "flood"));
}

std::vector<int> Layout::choosePanels(const TableRef& params) {
    int quantity = 1;
    if (params && !params->get("quantity").isNil()) {
        auto q = wholeNumber(params->get("quantity"), 0, kPanels);
        if (!q)
            throw PatternError("turnOn: quantity must be a whole number from 0 to 8, got " +
                               describe(params->get("quantity")));
        quantity = *q;
    }
    Value distribution = params ? params->get("distribution") : Value();
    const std::string rule = distribution.isText() ? distribution.asText() : "";
    std::vector<int> positions = readPositions(params);
    std::mt19937& random = colors_->random();

    std::vector<int> available = allPanels();
    std::vector<int> chosen;
    // The adjacent block starts at an index into the available list, drawn once.
    std::size_t start = 0;
    if (rule == "adjacent")
        start =
            positions.empty() ? static_cast<std::size_t>(drawBetween(random, 1, kPanels)) : positions.front();

    // A pass removes at most one panel from available, and quantity is at most 8, so at least one
    // panel is left whenever a pass indexes the list.
    while (static_cast<int>(chosen.size()) < quantity) {
        int panel;
        if (rule == "adjacent") {
            // Clockwise up to panel 8, then back counter-clockwise from the start.
            if (start > available.size()) --start;
            // start counts from 1. Removing a panel moves the next one into its slot, so the index
            // can stay put. From 7 with quantity 3, panels 7 and 8 are taken; six are then left,
            // start drops to 6 and panel 6 follows.
            panel = available[start - 1];
        } else if (rule == "opposite") {
            // Here an even number of panels is left on even passes, so the middle index is valid.
            // The picks run 4, 8, 3, 7, 2, 6, 1, 5.
            panel = chosen.size() % 2 == 0 ? available[available.size() / 2 - 1] : available.back();
        } else if (rule == "even") {
            // Integer division sets the step: quantity 4 gives 2, 4, 6, 8 and quantity 3 gives 2,
            // 4, 6. Quantity 0 never enters the loop, so it is never a divisor.
            panel = static_cast<int>(chosen.size() + 1) * (kPanels / quantity);
        } else if (chosen.size() < positions.size()) {
            panel = positions[chosen.size()];
        } else {
            // Reached once the listed positions run out, or at once when there are none.
            panel = available[drawBetween(random, 0, static_cast<int>(available.size()) - 1)];
        }
        removeValue(available, panel);
        chosen.push_back(panel);
    }
    return chosen;
}

TableRef Layout::turnOn(const TableRef& params) {
    // Panels are drawn before colours; swapping the two would change the outcome for a fixed
    // generator.
    std::vector<int> chosen = choosePanels(params);
    return assignColors(*colors_, chosen, colorCount(params, "turnOn"));
}

TableRef Layout::quarters(const TableRef&) {
    // Four colours over eight panels put each colour on two panels four apart; the sort brings the
    // pairs together.
    TableRef array = assignColors(*colors_, allPanels(), 4);
    sortByNameDescending(*array);
    return array;
}

TableRef Layout::halves(const TableRef& params) {
    double deg = 0;
    if (params) {
        Value given = params->get("deg");
        if (given.isNil()) {
            // The caller's own record is changed: an absent deg is stored as 0.
            params->set("deg", 0);
        } else {
            auto d = given.number();
            if (!d || !std::isfinite(*d))
                throw PatternError("halves: deg must be a number, got " + describe(given));
            deg = *d;
            if (deg > 180) {
                // Written back, so a value above 360 is reduced again on the next call.
                deg -= 180;
                params->set("deg", deg);
            }
        }
    }
    TableRef array = assignColors(*colors_, allPanels(), 2);
    sortByNameDescending(*array);
    // r = floor(deg / 45) + 1 turns of one panel each; eight turns are a full circle.
    double r = std::floor(deg / 45) + 1;
    // After the sort one colour fills panels 1 to 4. At 90 degrees r is 3, which moves that block
    // to panels 4 to 7. A negative deg gives r of 0 or less and no turn. Taking fmod before the
    // cast keeps turns below 8, so the iterator below stays inside the list.
    auto turns = r <= 0 ? 0 : static_cast<long>(std::fmod(r, kPanels));
    auto& items = array->items();
    std::rotate(items.begin(), items.end() - turns, items.end());
    return array;
}

TableRef Layout::everyOther(const TableRef&) { return assignColors(*colors_, allPanels(), 2); }

TableRef Layout::mixUp(const TableRef&) {
    // Six colours on eight panels: L[2] and L[3] are placed twice before the shuffle.
    TableRef array = assignColors(*colors_, allPanels(), 6);
    core::shuffle(*array, colors_->random());
    return array;
}

Value Layout::get(const std::string& key) const {
    if (std::find(names().begin(), names().end(), key) == names().end()) return Object::get(key);
    // The function value does not keep the module alive; it locks the weak reference when called
    // and goes through apply, so the same checks hold.
    std::weak_ptr<Object> weak = const_cast<Layout*>(this)->weak_from_this();
    return Value::function([weak, key](const Args& a) {
        auto self = std::static_pointer_cast<Layout>(weak.lock());
        if (!self) throw PatternError("patterns.layout: the module is gone");
        return Value(self->apply(key, a.empty() ? Value() : a[0]));
    });
}

Value makeLayout(core::Runtime& rt) {
    auto colors = rt.require("com.kovira.patterns.ColorManager").object<ColorManager>();
    return Value(std::make_shared<Layout>(colors));
}

}  // namespace kovira::patterns
