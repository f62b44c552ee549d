/*
 * Supplies free functions for splitting text, working on lists and measuring between points; they
 * keep no state, and shuffle draws from the generator its caller passes in.
 */
#include "core/StdExtensions.hpp"

#include <cmath>
#include <numbers>

namespace kovira::core {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            if (start < text.size()) pieces.push_back(text.substr(start));
            break;
        }
        // Only a separator at the very start is dropped: "..a" gives an empty piece and then "a".
        if (!(at == 0 && start == 0)) pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

void shuffle(Table& list, std::mt19937& random) {
    auto& items = list.items();
    const std::size_t n = items.size();
    // With no items, n - 1 would wrap round to the largest size.
    if (n == 0) return;
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    for (std::size_t i = 0; i < 20 * n; ++i) {
        std::size_t a = pick(random);
        std::size_t b = pick(random);
        std::swap(items[a], items[b]);
    }
}

Value search(const Table& t, const Value& value) {
    // List positions are searched before text keys and are returned counting from 1.
    for (std::size_t i = 0; i < t.items().size(); ++i)
        if (t.items()[i] == value) return static_cast<double>(i + 1);
    for (const auto& [k, v] : t.fields())
        if (v == value) return k;
    return {};
}

TableRef copy(const Table& t) { return t.shallowCopy(); }

int instances(const Table& list, const Value& value) {
    int n = 0;
    for (const auto& v : list.items())
        if (v == value) ++n;
    return n;
}

int distance(double x1, double y1, double x2, double y2) {
    // From (0, 0) to (1, 1) is about 1.41, which gives 2.
    return static_cast<int>(std::ceil(std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1))));
}

int angle(double x1, double y1, double x2, double y2) {
    // Rounding up moves negative angles towards zero: 26.57 becomes 27, but -26.57 becomes -26.
    return static_cast<int>(std::ceil(std::atan2(y2 - y1, x2 - x1) * 180.0 / std::numbers::pi));
}

}  // namespace kovira::core
