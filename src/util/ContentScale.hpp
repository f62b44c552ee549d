#pragma once
// Content scale globals and screen metrics: what every layout and the image
// variants are computed from.

#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::platform {
class Platform;
}

namespace kovira::util {

/// "" from 1 up; "@1_5" below 1 and above 0.5; "@2" from 0.3 to 0.5; "@4" below 0.3.
std::string suffixForScale(double scale);
/// The scale rounded up to four decimal places.
double adjustedScaleFor(double scale);

/// Screen metrics in content units.
struct ScreenMetrics {
    double centerX, centerY, screenX, screenY, screenWidth, screenHeight;
    double screenLeft, screenTop, screenRight, screenBottom, contentWidth, contentHeight;

    /// The metrics as the game publishes them now under their names (`centerX` …
    /// `contentHeight`: a Kindle's shortened copies in `u` included), 0 for one not
    /// published. A layout reads them once and uses the fields.
    static ScreenMetrics read(const core::Runtime& rt);
};
/// The metrics of the platform's current content size and screen origin.
ScreenMetrics computeScreenMetrics(const platform::Platform& p);
/// Stores the metrics on `target` (the display module) and in `u`; on a Kindle
/// (`Platform.model` "amazon") the copies in `u` are 10 units shorter at the bottom
/// and `centerY` moves up by 5.
void publishScreenMetrics(core::Runtime& rt, Object& target);

/// The `ContentScale` module: loading it sets the globals `scale`, `suffix`,
/// `adjustedScale`, `magicWidth` and `magicHeight`.
class ContentScale : public Object {
  public:
    explicit ContentScale(core::Runtime& rt);
    std::string typeName() const override { return "ContentScale"; }
};

}  // namespace kovira::util
