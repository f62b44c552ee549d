#pragma once
// The way into the options from the title screen. On the desktop a small grey gear in
// the screen's top right corner; a touch that ends on it opens the options overlay.
// On the phones and tablets nothing is drawn (their title stays as it is), and the key
// O opens the overlay on every profile. Either opens it only while the title is at
// rest — the scene takes its own touches (no ring turning, no menu or overlay open) —
// and no overlay holds the keys.
//
// Fields by name: `gear` (the drawing, absent off the desktop), `area` (its touchable
// square, absent off the desktop).

#include <memory>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class OptionsGear : public platform::Group {
  public:
    static constexpr double kRadius = 8;          ///< the gear's body, content units
    static constexpr double kMargin = 20;         ///< from the screen's top and right edges to its centre
    static constexpr double kTouchSide = 40;      ///< the touchable square around it
    static constexpr double kGrey = 180 / 255.0;  ///< the soundtrack button's grey
    static constexpr int kTeeth = 8;

    static std::shared_ptr<OptionsGear> create(core::Runtime& rt);
    explicit OptionsGear(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "OptionsGear"; }

    const platform::GroupRef& gear() const { return gear_; }
    const platform::DisplayObjectRef& area() const { return area_; }
    Value get(const std::string& key) const override;

    /// Opens the options when the title is at rest; false when it is not.
    bool open();

  private:
    core::Runtime& rt_;
    platform::GroupRef gear_;
    platform::DisplayObjectRef area_;
    platform::Scoped keys_;
};

/// The module value of "com.kovira.scene.title.vOptionsGear".
Value makeOptionsGearView(core::Runtime& rt);

}  // namespace kovira::scene::title
