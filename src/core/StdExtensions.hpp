#pragma once
// The small text, list and geometry functions the framework and the game share.
// Published in `u` under the standard library names "string", "table", "math".

#include <random>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {

/// Splits at a one-character separator. Empty pieces between separators are kept,
/// an empty first piece is dropped, and a trailing separator adds nothing:
/// "a.b" → a, b; ".a" → a; "a..b" → a, "", b; "a." → a; "" → nothing.
std::vector<std::string> split(const std::string& text, char separator = ' ');

/// Shuffles a list in place by 20 × n exchanges of two uniformly chosen positions.
void shuffle(Table& list, std::mt19937& random);
/// The key (a position or a text key) of an entry equal to `value`, or nil.
Value search(const Table& t, const Value& value);
/// A shallow copy: a new table with the same entries (nested tables shared).
TableRef copy(const Table& t);
/// How many list positions hold `value`.
int instances(const Table& list, const Value& value);

/// Distance between two points, rounded up to a whole number.
int distance(double x1, double y1, double x2, double y2);
/// Direction from the first point to the second in whole degrees, rounded up:
/// −179 to 180, 0 towards +x, 90 towards +y (down the screen).
int angle(double x1, double y1, double x2, double y2);

/// The module values published for String, Table and Math.
class StringModule : public Object {
  public:
    std::string typeName() const override { return "string"; }
};
class TableModule : public Object {
  public:
    std::string typeName() const override { return "table"; }
};
class MathModule : public Object {
  public:
    std::string typeName() const override { return "math"; }
};

}  // namespace kovira::core
