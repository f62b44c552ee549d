#pragma once
// The level ring of the title scene: the ring of eight light panels that stands for the
// six tracks once PLAY has been chosen, with three lines of text above its top panel —
// the track's name, "TRACK  n" and its best time (or what opens it).
//
// The view ("com.kovira.scene.title.vLevelRing", a constructor without arguments) is a
// group anchored at its centre, built hidden at x = centerX, y = screenBottom +
// screenHeight (its centre far below the screen: only the top arc shows), that asks
// for its controller (`_controller` true: "com.kovira.scene.title.cLevelRing").
// Fields by name:
//  - `buttonLabel` (the name, anchored at its bottom centre at the group's origin),
//    `trackLabel` (anchored at its top centre at the same y), `timeLabel` (anchored at
//    its top centre, 95 units lower), all in `chalet`;
//  - `panelGroup`: the eight panels (controller::LightPanel, unlit) on a circle of
//    radius r = (screenHeight × 0.5 − 22) × 3 around its centre, panel i at
//    (r sin a, r cos a) with a = −45° × (i − 1) (1 at the bottom, 3 left, 5 top,
//    7 right), turned by 180° + 45° × (i − 1), size r / 158; anchored at the centre of
//    its children, its top edge 20 units below the labels' origin, that y kept as its
//    `startY`;
//  - `panels`: the list of the eight panels, panel i at position i;
//  - `startY`, `startWidth` (content width when built), `startScale`;
//  - `activate`: set by the controller when it is attached (see cLevelRing.hpp).
//
// The ring anchors its children at their centre with the panel circle measured at rest
// (unturned): the circle looks the same at every turn, so turning it, or dragging it,
// never moves the ring or its labels (the box of a turned group would grow by up to
// 41 % and lift the whole ring by half the difference).

#include <memory>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "scene/title/vNavRing.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class LightPanel;
}

namespace kovira::scene::title {

class LevelRingView : public platform::Group {
  public:
    /// Gap between the labels' origin and the top edge of the panel circle, content units.
    static constexpr double kPanelGap = 20;
    /// The time line's distance below the track line as built, content units.
    static constexpr double kTimeLineGap = 95;
    /// The track line's grey while open.
    static constexpr double kTrackGrey = 0.8;

    explicit LevelRingView(core::Runtime&) {}
    std::string typeName() const override { return "LevelRing"; }

    /// Builds the ring (see the file comment). Throws std::logic_error without the
    /// display framework, and what controller::LightPanel::create throws (no COLORS,
    /// no sprite sheet).
    static std::shared_ptr<LevelRingView> create(core::Runtime& rt);

    /// The ring radius r, content units: the navigation ring's circle.
    static double radius(double screenHeight) { return NavRingView::radiusFor(screenHeight); }

    const platform::DisplayObjectRef& buttonLabel() const { return buttonLabel_; }
    const platform::DisplayObjectRef& trackLabel() const { return trackLabel_; }
    const platform::DisplayObjectRef& timeLabel() const { return timeLabel_; }
    const platform::GroupRef& panelGroup() const { return panelGroup_; }
    /// Panel i (1 to 8); null outside.
    std::shared_ptr<controller::LightPanel> panel(std::size_t i) const;

    Value get(const std::string& key) const override;

    double width() const override { return restBox().width(); }
    double height() const override { return restBox().height(); }
    platform::Bounds localBox() const override { return restBox(); }

  protected:
    platform::Affine anchorShift() const override;

  private:
    /// The children's box with the panel group measured unturned.
    platform::Bounds restBox() const;

    platform::DisplayObjectRef buttonLabel_, trackLabel_, timeLabel_;
    platform::GroupRef panelGroup_;
    TableRef panels_ = Table::make();
};

/// The module value of "com.kovira.scene.title.vLevelRing".
Value makeLevelRingView(core::Runtime& rt);

}  // namespace kovira::scene::title
