#pragma once
// The Text plug-in: number formats, an animated count-up of a number shown in a text
// object, heading sizes, and elastic drag-scrolling of a long column of content.

#include <functional>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class Text : public Object {
  public:
    explicit Text(core::Runtime& rt);
    std::string typeName() const override { return "Text"; }

    /// "," before every group of three digits of the integer part: 1234567 → 1,234,567,
    /// -1234.5 → -1,234.5. An absent value counts as "0".
    static std::string thousands(const Value& value = Value("0"));
    /// At least two decimals: 5 → 5.00, 5.5 → 5.50, 5.125 → 5.125.
    static std::string dollars(const Value& value);
    /// Cut (rounded down) to `places` decimals: 3.14159, 2 → 3.14; -3.14159, 2 → -3.15.
    static double decimalPlaces(double value, int places);
    /// Hundredths of a second as "mm:ss:hh" within the hour: 12345 → 02:03:45.
    static std::string formatAsCentiseconds(double hundredths);

    /// Counts the number shown in `textObject` up (or down) to `params.target` over
    /// `params.time` ms (default 500), one step a frame in the loop "Text"; gives the
    /// frame function. Throws "Text.countUp: Please supply a target number!".
    Value countUp(const ObjectRef& textObject, const TableRef& params);

    /// Makes `content` draggable along `axis` ("y" or "x") by touches on its parent:
    /// between its bounds (upper: `top` + its position now; lower: `top` + `height` − its
    /// `contentHeight`) it follows the finger, beyond them only `elasticity` of the
    /// movement, and on release it settles back to the bound it was pulled past over
    /// `settleTime` ms (out-quadratic). Content shorter than `height` keeps its top at
    /// the upper bound. Throws "Invalid argument #1 in enableElasticScrolling. Expected
    /// number got <kind>" for a `top` that is not a number, "#2" likewise for `height`.
    bool enableElasticScrolling(const platform::DisplayObjectRef& content, const Value& top,
                                const Value& height, const Value& elasticity = Value(),
                                const Value& settleTime = Value(), const Value& axis = Value());

  private:
    core::Runtime& rt_;
};

/// Adds "com.plugin.Text.plugin" to the module table.
void addTextPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
