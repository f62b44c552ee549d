#pragma once
// The calibration screen: over a dark screen the title "CALIBRATE", the hint "TAP ON
// EVERY BEAT", a circle in the middle that pulses on every click, and under it the
// result — "OFFSET" and the figure in ms, or "TRY AGAIN" — with the buttons SAVE,
// CALIBRATE (another round) and CANCEL, shown once the clicks have ended. The whole screen takes the taps
// (its dimmer is touchable); it asks for its controller (`cCalibrate`).
//
// Fields by name: `dimmer`, `title`, `hint`, `circle`, `result`, `figure`, `save`,
// `again`, `cancel` (each button a group with a touchable rectangle and `text`).

#include <memory>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::calibrate {

/// The module path of the screen's view; `openCalibration` renders it.
constexpr const char* kCalibrateView = "com.kovira.scene.calibrate.vCalibrate";
constexpr const char* kCalibrateController = "com.kovira.scene.calibrate.cCalibrate";

class CalibrateView : public platform::Group {
  public:
    static constexpr double kCircleRadius = 36;   ///< content units, at rest
    static constexpr double kPulseScale = 1.3;    ///< the circle's scale as a click is heard
    static constexpr double kDimmerAlpha = 0.95;  ///< the result stands where the title's ring label is
    static constexpr double kTitleSize = 32, kTextSize = 16, kButtonSize = 18;
    /// The title's colour (fractions), the language menu's.
    static constexpr double kTitleColor[3] = {1, 0.12, 0.97};
    /// The circle's colour (fractions).
    static constexpr double kCircleColor[3] = {0.1, 0.85, 1};

    /// Builds the screen for the current screen metrics.
    static std::shared_ptr<CalibrateView> create(core::Runtime& rt);
    std::string typeName() const override { return "Calibrate"; }

    const platform::DisplayObjectRef& dimmer() const { return dimmer_; }
    const platform::DisplayObjectRef& title() const { return title_; }
    const platform::DisplayObjectRef& hint() const { return hint_; }
    const platform::DisplayObjectRef& circle() const { return circle_; }
    const platform::DisplayObjectRef& result() const { return result_; }
    const platform::DisplayObjectRef& figure() const { return figure_; }
    const platform::GroupRef& save() const { return save_; }
    const platform::GroupRef& again() const { return again_; }
    const platform::GroupRef& cancel() const { return cancel_; }

    Value get(const std::string& key) const override;

  private:
    platform::DisplayObjectRef dimmer_, title_, hint_, circle_, result_, figure_;
    platform::GroupRef save_, again_, cancel_;
};

/// The module value of "com.kovira.scene.calibrate.vCalibrate": a constructor without
/// arguments giving the view.
Value makeCalibrateView(core::Runtime& rt);

/// Opens the calibration screen over whatever is shown (the stage renders it as an
/// overlay). Throws std::logic_error without a stage.
void openCalibration(core::Runtime& rt);

}  // namespace kovira::scene::calibrate
