#pragma once
// The navigation ring of the title screen: a large ring of eight light panels whose
// centre lies far below the screen, so that only its upper arc rises from the bottom
// edge, and above the top panel a label naming the item the ring stands at (PLAY,
// MORE, LANGUAGE, SCORES).
//
// Geometry, content units: the circle's radius is r = (screenHeight × 0.5 − 22) × 3;
// panel i (1 to 8) sits at the angle a = −45° × (i − 1) at (r sin a, r cos a), so panel
// 1 is straight below the centre and the panels follow clockwise on the screen (5 at
// the top), each turned by 180° + 45° × (i − 1) and of size r / 158. The panels are lit
// blue, orange, purple, green, blue, orange, purple, green (`COLORS` 4, 3, 2, 1 …):
// opposite panels share a colour, which hides the ring's 180° wrap.
//
// The panel group's top edge lies 8 units below the label's bottom edge. The ring's
// origin is the centre of its parts as built (fixed then, so that the turning panel
// group does not shift the label), and it stands at (centerX, screenBottom +
// screenHeight). It asks for its controller (`cNavRing`).
//
// Fields by name: `buttonLabel`, `panelGroup`, `panels` (the list of the eight panels),
// `startScale` (the ring's scale as built).

#include <memory>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class LightPanel;
}

namespace kovira::scene::title {

class NavRingView : public platform::Group {
  public:
    /// The label's size in the default orientation and in the other one.
    static constexpr double kLabelSize = 32, kOtherLabelSize = 50;
    /// The gap between the label's bottom edge and the panel group's top edge.
    static constexpr double kLabelGap = 8;

    /// Builds the ring on the screen metrics; throws when `COLORS` or the panel
    /// frames are missing.
    static std::shared_ptr<NavRingView> create(core::Runtime& rt);
    explicit NavRingView(core::Runtime&) {}
    std::string typeName() const override { return "NavRing"; }

    /// The circle's radius for a screen height, content units.
    static double radiusFor(double screenHeight) { return (screenHeight * 0.5 - 22) * 3; }

    const platform::DisplayObjectRef& buttonLabel() const { return label_; }
    const platform::GroupRef& panelGroup() const { return panelGroup_; }
    /// Panel i (1 to 8).
    std::shared_ptr<controller::LightPanel> panel(std::size_t i) const;
    double startScale() const { return startScale_; }

    Value get(const std::string& key) const override;

  private:
    platform::DisplayObjectRef label_;
    platform::GroupRef panelGroup_;
    TableRef panels_ = Table::make();
    double startScale_ = 1;
};

/// The module value of "com.kovira.scene.title.vNavRing": a constructor without
/// arguments giving the view.
Value makeNavRingView(core::Runtime& rt);

}  // namespace kovira::scene::title
