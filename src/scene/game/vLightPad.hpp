#pragma once
// The launch pad's view: the round pad in the middle of the ring, its centre, the white
// centre ring tinted with the waiting disc's colour, and eight indicator groups, one
// per panel, in which the coming panel colours run outwards across the pad's band.
//
// Geometry, in the pad's own units: the centre ring's radius r, the band from it to the
// pad's edge b wide, half band h = b / 2 (see ringRadius, bandWidth).

#include <array>
#include <memory>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::game {

class LightPadView : public platform::Group {
  public:
    /// Room left above and below the pad: its height is `screenHeight` − 48.
    static constexpr double kScreenMargin = 48;

    /// Builds the pad (see the file comment), scaled to `screenHeight` − 48, centred on
    /// the screen and marked for the stage: `_orient`, `_x` = `_y` = 0.5, z 1, and a
    /// controller (`_controller` true, so "~vLightPad" gets "~cLightPad").
    static std::shared_ptr<LightPadView> create(core::Runtime& rt);

    /// The pad background's two halves ("circleBg"; `circle` is the mirrored one).
    platform::DisplayObjectRef circleLeft, circle;
    /// The centre's two halves ("centerCircleBg").
    platform::DisplayObjectRef centerLeft, centerRight;
    /// The white centre ring ("whiteCenterRing"), top half and mirrored bottom half,
    /// both in `lights`.
    platform::DisplayObjectRef topRing, bottomRing;
    platform::GroupRef lights;
    /// Indicator group i (from 1) sits at the centre turned 157.5 + 45 × i degrees,
    /// towards panel i.
    std::array<platform::GroupRef, 8> indicatorGroups;
    /// The scale the pad was built at.
    double startScale = 1;

    /// r: the centre ring's radius, pad units.
    double ringRadius() const;
    /// b: from the centre ring to the pad's edge, pad units.
    double bandWidth() const;
    /// The indicator group of panel i (1 … 8); null outside.
    platform::GroupRef indicatorGroup(int i) const;

    std::string typeName() const override { return "LightPad"; }
    /// "circle", "topRing", "bottomRing", "lights", "startScale" by name.
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;
};

/// The module value of "com.kovira.scene.game.vLightPad": a function giving a new pad.
Value makeLightPadView(core::Runtime& rt);

}  // namespace kovira::scene::game
