/*
 * Turns one panel colour array into the next according to a movement name. apply checks the name,
 * the array and the params before it picks a method, so the methods can index eight entries
 * without checking again. random, smoothTurn and none return the very table they were given, the
 * first two after changing it in place; the others build a new one. toggle and twoLightsSplit also
 * draw a new palette, which replaces the disc pool. twoLightsSplit remembers its pair of panels
 * between calls.
 */
#include "patterns/movement.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "patterns/Describe.hpp"

namespace kovira::patterns {

namespace {

bool hasDirection(const TableRef& params, const char* direction) {
    return params && params->get("direction") == Value(direction);
}

// B[i] = A[i - k], indices wrapping round the eight panels: k > 0 turns clockwise.
TableRef turned(const TableRef& array, int k) {
    auto result = Table::make();
    // The remainder of a negative number is negative in C++, hence the added kPanels: i = 0 with k
    // = 2 gives -2, then index 6, so panel 1 takes the colour of panel 7.
    for (int i = 0; i < kPanels; ++i) result->push(array->items()[((i - k) % kPanels + kPanels) % kPanels]);
    return result;
}

int clockwise(int panel) { return panel % kPanels + 1; }
// Adding kPanels - 2 instead of subtracting keeps the sum positive: panel 1 gives 7 % 8 + 1 = 8.
int counterClockwise(int panel) { return (panel + kPanels - 2) % kPanels + 1; }

}  // namespace

Movement::Movement(std::shared_ptr<ColorManager> colors) : colors_(std::move(colors)) {
    if (!colors_) throw PatternError("patterns.movement: needs a colour manager");
}

const std::vector<std::string>& Movement::names() {
    static const std::vector<std::string> list{"random", "smoothTurn", "quarterTurn",   "halfTurn",
                                               "toggle", "none",       "twoLightsSplit"};
    return list;
}

TableRef Movement::apply(const Value& name, const TableRef& array, const Value& params) {
    if (!name.isNil() && !name.isText())
        throw PatternError("patterns.movement: a movement name must be a text, got " + describe(name));
    const std::string n = name.isNil() ? "none" : name.asText();
    if (std::find(names().begin(), names().end(), n) == names().end())
        throw PatternError("patterns.movement: unknown movement " + describe(Value(n)));
    checkPanelArray(Value(array), n);
    TableRef p = paramsRecord(params, n);
    if (n == "random") return random(array, p);
    if (n == "smoothTurn") return smoothTurn(array, p);
    if (n == "quarterTurn") return quarterTurn(array, p);
    if (n == "halfTurn") return halfTurn(array, p);
    if (n == "toggle") return toggle(array, p);
    if (n == "twoLightsSplit") return twoLightsSplit(array, p);
    return none(array, p);
}

// The caller's array is shuffled too, as no copy is made.
TableRef Movement::random(const TableRef& array, const TableRef&) {
    core::shuffle(*array, colors_->random());
    return array;
}

TableRef Movement::smoothTurn(const TableRef& array, const TableRef& params) {
    auto& items = array->items();
    // Absent params and a record without a direction differ: the first turns counter-clockwise,
    // the second clockwise.
    if (!params || hasDirection(params, "right"))
        std::rotate(items.begin(), items.begin() + 1, items.end());  // counter-clockwise
    else
        std::rotate(items.begin(), items.end() - 1, items.end());  // clockwise
    return array;
}

TableRef Movement::quarterTurn(const TableRef& array, const TableRef& params) {
    return turned(array, hasDirection(params, "left") ? -2 : 2);
}

// Four panels either way reach the same place, so no direction is read.
TableRef Movement::halfTurn(const TableRef& array, const TableRef&) { return turned(array, 4); }

TableRef Movement::toggle(const TableRef& array, const TableRef& params) {
    int n = colorCount(params, "toggle");
    std::vector<int> dark;
    for (int i = 1; i <= kPanels; ++i)
        if (array->at(i) == Value(colors_->black())) dark.push_back(i);
    // Lit panels go dark because assignColors starts from blacks. With panels 2 and 5 dark and n =
    // 2, panel 2 gets L[2] and panel 5 gets L[1].
    return assignColors(*colors_, dark, n);
}

TableRef Movement::none(const TableRef& array, const TableRef&) { return array; }

TableRef Movement::twoLightsSplit(const TableRef& array, const TableRef& params) {
    int n = colorCount(params, "twoLightsSplit");
    std::vector<int> lit;
    for (int i = 1; i <= kPanels; ++i)
        if (array->at(i) != Value(colors_->black())) lit.push_back(i);

    int a, b;
    // Without exactly two lit panels a new pair is drawn, even if one is remembered, and b is
    // redrawn until it differs from a.
    if (lit.size() != 2) {
        std::uniform_int_distribution<int> panel(1, kPanels);
        a = panel(colors_->random());
        do b = panel(colors_->random());
        while (b == a);
    } else if (!twoLights_) {
        a = lit[0];
        b = lit[1];
    } else {
        // Once a pair exists it is followed, whatever the array shows.
        std::tie(a, b) = *twoLights_;
    }
    a = clockwise(a);
    b = counterClockwise(b);
    // A difference of 7 means panels 8 and 1, which touch across the top.
    int d = std::abs(a - b);
    if (d == 1 || d == kPanels - 1) {
        // Neighbours would look like one light: step apart once more.
        a = clockwise(a);
        b = counterClockwise(b);
    } else if (d == 0) {
        // Both landed on one panel, as 2 and 4 do on 3; moving a on to 4 keeps two lights.
        a = clockwise(a);
    }
    twoLights_ = {a, b};

    TableRef palette = colors_->getColorsForPanels(n);
    auto result = Table::make();
    for (int i = 0; i < kPanels; ++i) result->push(colors_->black());
    // Colours follow panel number, not a and b: with n = 2 the lower panel gets L[2] and the
    // higher L[1].
    result->setAt(std::min(a, b), palette->at(1 % n + 1));
    result->setAt(std::max(a, b), palette->at(2 % n + 1));
    return result;
}

Value Movement::get(const std::string& key) const {
    if (std::find(names().begin(), names().end(), key) == names().end()) return Object::get(key);
    std::weak_ptr<Object> weak = const_cast<Movement*>(this)->weak_from_this();
    return Value::function([weak, key](const Args& a) {
        auto self = std::static_pointer_cast<Movement>(weak.lock());
        if (!self) throw PatternError("patterns.movement: the module is gone");
        // A missing or non-table first argument becomes null, which checkPanelArray inside apply
        // rejects.
        TableRef array = a.empty() ? nullptr : a[0].table();
        return Value(self->apply(key, array, a.size() > 1 ? a[1] : Value()));
    });
}

Value makeMovement(core::Runtime& rt) {
    auto colors = rt.require("com.kovira.patterns.ColorManager").object<ColorManager>();
    return Value(std::make_shared<Movement>(colors));
}

}  // namespace kovira::patterns
