#pragma once
// The layouts: each builds a fresh panel colour array from a chart entry's params.
// A panel colour array is a list of eight colour records, position i being ring
// panel i, panels 1 to 8 clockwise from the top; `COLORS.black` means unlit.
//
// Also the pieces layouts and movements share: reading params and the colour
// assignment that gives listed panels the colours of a new pattern.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "patterns/ColorManager.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::patterns {

/// Thrown for chart data that names no pattern or asks for something the ring cannot
/// show (a bad name, `colors` outside 1 to 6, a panel outside 1 to 8).
class PatternError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Panels on the ring.
inline constexpr int kPanels = 8;

/// The params record, or null when absent; throws when params is something else.
TableRef paramsRecord(const Value& params, const std::string& where);
/// `colors` of params (1 when absent): a whole number from 1 to 6, else throws.
int colorCount(const TableRef& params, const std::string& where);
/// Throws unless `array` is a list of exactly eight colour records.
void checkPanelArray(const Value& array, const std::string& where);
/// Eight blacks, then the j-th listed panel (j from 1) gets L[(j mod n) + 1] where
/// L = getColorsForPanels(n): with n = 2 the panels alternate L[2], L[1], L[2] …
TableRef assignColors(ColorManager& colors, const std::vector<int>& panels, int n);

class Layout : public Object {
  public:
    /// Layouts draw their colours and random panels through `colors`.
    explicit Layout(std::shared_ptr<ColorManager> colors);
    std::string typeName() const override { return "patterns.layout"; }

    /// The layout called `name` applied to `params` (nil or a record). Throws a
    /// PatternError for a name that is not a layout and for bad params.
    TableRef apply(const Value& name, const Value& params);
    /// The layout names, as the charts write them.
    static const std::vector<std::string>& names();

    /// Every panel lit, `colors` colours (default 1).
    TableRef flood(const TableRef& params);
    /// `quantity` panels (default 1) chosen by `distribution` ("adjacent", "opposite",
    /// "even") or `position`, the rest at random; coloured in the order chosen.
    TableRef turnOn(const TableRef& params);
    /// Four colours in blocks of two neighbouring panels.
    TableRef quarters(const TableRef& params);
    /// Two colours split by a line at `deg` degrees (default 0); a `deg` above 180 is
    /// reduced by 180 and written back into params.
    TableRef halves(const TableRef& params);
    /// Two colours alternating, even panels in the disc colour.
    TableRef everyOther(const TableRef& params);
    /// All six colours, shuffled.
    TableRef mixUp(const TableRef& params);

    /// The colour manager every layout draws through.
    const std::shared_ptr<ColorManager>& colors() const { return colors_; }

    /// The layouts by name, as function values taking (params).
    Value get(const std::string& key) const override;

  private:
    std::vector<int> choosePanels(const TableRef& params);

    std::shared_ptr<ColorManager> colors_;
};

/// The module value of "com.kovira.patterns.layout".
Value makeLayout(core::Runtime& rt);

}  // namespace kovira::patterns
