#pragma once
// The movements: each derives the next panel colour array from the current one and a
// chart entry's params. Some rearrange their input in place (`random`, `smoothTurn`,
// `none` gives it back); the pattern controller copies an array when it fires it, so
// that never alters one already published.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patterns/layout.hpp"

namespace kovira::patterns {

class Movement : public Object {
  public:
    /// Movements that colour panels or draw at random go through `colors`.
    explicit Movement(std::shared_ptr<ColorManager> colors);
    std::string typeName() const override { return "patterns.movement"; }

    /// The movement called `name` ("none" when nil) applied to (array, params).
    /// Throws a PatternError for a name that is not a movement, an array that is not
    /// eight colour records, and bad params.
    TableRef apply(const Value& name, const TableRef& array, const Value& params);
    /// The movement names, as the charts write them.
    static const std::vector<std::string>& names();

    /// Shuffles the array in place.
    TableRef random(const TableRef& array, const TableRef& params);
    /// One panel counter-clockwise when params are absent or `direction` is "right",
    /// clockwise otherwise (params without `direction` included); in place.
    TableRef smoothTurn(const TableRef& array, const TableRef& params);
    /// Two panels counter-clockwise for `direction` "left", clockwise otherwise.
    TableRef quarterTurn(const TableRef& array, const TableRef& params);
    /// Four panels round.
    TableRef halfTurn(const TableRef& array, const TableRef& params);
    /// Unlit panels light up in `colors` colours (default 1), lit ones go dark.
    TableRef toggle(const TableRef& array, const TableRef& params);
    /// The array itself.
    TableRef none(const TableRef& array, const TableRef& params);
    /// Two lights travelling in opposite directions round the ring; the pair of
    /// panels is remembered between calls (see twoLights()).
    TableRef twoLightsSplit(const TableRef& array, const TableRef& params);

    /// The pair (a, b) twoLightsSplit last lit: a travels clockwise, b counter-clockwise.
    const std::optional<std::pair<int, int>>& twoLights() const { return twoLights_; }

    /// The movements by name, as function values taking (array, params).
    Value get(const std::string& key) const override;

  private:
    std::shared_ptr<ColorManager> colors_;
    std::optional<std::pair<int, int>> twoLights_;
};

/// The module value of "com.kovira.patterns.movement".
Value makeMovement(core::Runtime& rt);

}  // namespace kovira::patterns
