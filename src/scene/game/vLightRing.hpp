#pragma once
// The light ring of the game scene: eight light panels on a circle around the launch
// pad, panel i at 22.5° + 45° × (i − 1) clockwise from twelve o'clock and facing the
// centre (panel 1 just right of the top, numbered clockwise), and two glitch rings
// that flash behind it.
//
// The view is a centred group (it asks the stage for `_orient`, `_x` = `_y` = 0.5,
// z 10, and for its controller, `_controller` true: "com.kovira.scene.game.cLightRing").
// Fields by name, for the controller and the launch pad: `panels` (the list of the
// eight panels, panel i at position i with `num` = i), `glitchRing1`, `glitchRing2`
// and `gameScale` (the ring's scale when built). The glitch rings join the scene's
// root group, behind the ring, at the first STAGE.ready.
//
// Panels live in the ring's own frame, so their bodies are placed around the ring's
// centre; the launch pad's discs must fly in a frame centred the same way.

#include <memory>
#include <vector>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::controller {
class LightPanel;
}

namespace kovira::scene::game {

class LightRingView : public platform::Group {
  public:
    /// Colours of the two glitch rings (fractions).
    static constexpr platform::Color kGlitchColor1{0.949f, 0.145f, 1, 1};
    static constexpr platform::Color kGlitchColor2{0, 0.67f, 0.458f, 1};

    explicit LightRingView(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "LightRing"; }

    /// Builds the ring with R = screenHeight / 2 − 16 and panels of size R / 158.
    static std::shared_ptr<LightRingView> create(core::Runtime& rt);

    /// The list `panels` (the controller empties it when the scene is left).
    const TableRef& panels() const { return panels_; }
    /// Panel i (from 1) while the list holds it; null otherwise.
    std::shared_ptr<controller::LightPanel> panel(std::size_t i) const;
    const platform::GroupRef& glitchRing1() const { return glitch1_; }
    const platform::GroupRef& glitchRing2() const { return glitch2_; }
    double gameScale() const { return gameScale_; }
    /// The ring radius R, content units.
    double radius() const { return radius_; }

    Value get(const std::string& key) const override;

  private:
    void placeGlitchRings(const TableRef& readyEvent);

    core::Runtime& rt_;
    TableRef panels_ = Table::make();
    platform::GroupRef glitch1_, glitch2_;
    double gameScale_ = 1;
    double radius_ = 0;
    platform::Scoped readyListener_;
};

/// The module value of "com.kovira.scene.game.vLightRing": a constructor without
/// arguments giving the view.
Value makeLightRingView(core::Runtime& rt);

}  // namespace kovira::scene::game
