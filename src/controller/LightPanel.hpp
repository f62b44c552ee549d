#pragma once
// A light panel: one segment of a ring of eight. A dark plate with a coloured light and
// a gloss over it, a kinematic body that discs strike, and a short memory of the colour
// it showed before the last change. The panel judges nothing: a disc reads `alive`,
// `color` and `grace` when it strikes and calls `damage` on a wrong hit, and the damaged
// panel gives way to a shattered panel (view::ShatteredPieces).
//
// Timing the disc relies on:
//  - the grace window is counted in passes of the loop "panels": after a change `grace`
//    holds the previous colour until the fourth pass of that loop clears it. A change
//    made by a later loop of frame n (the pad's indicators, whose loop is made after
//    "panels"), by a collision or between frames is first counted in frame n + 1, so it
//    keeps `grace` through the physics step of frame n + 3 and loses it in frame n + 4,
//    before that frame's step. Every change starts its own countdown and the first to
//    end clears `grace`, so a second change two frames after a first keeps `grace` for
//    two frames;
//  - `damage` is called from inside collision delivery, so the body is changed 10 ms
//    later from a timer, on a world that is not stepping.
//
// Besides the typed interface, the fields and operations are reachable by name (get /
// set), as the rings and discs use them: "class" ("LightPanel"), "color", "grace"
// (false when none), "isOn", "colorNum", "alive", "preScaleWidth", "angle", "num",
// "whiteLight", "highlight", and the functions "setPanelColor", "damage", "reset".

#include <memory>
#include <optional>
#include <string>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"
#include "view/Symbols.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::platform::physics {
class Body;
}

namespace kovira::controller {

class LightPanel : public platform::Group {
  public:
    /// What discs recognise panels by.
    static constexpr const char* kClassName = "LightPanel";
    /// The frame loop the grace countdowns run in.
    static constexpr const char* kLoopName = "panels";
    /// Length of the grace window, in passes of the loop "panels" (frames).
    static constexpr int kGraceFrames = 4;
    /// Delay between `damage` and the body change and shatter, ms.
    static constexpr double kDamageDelayMs = 10;
    /// Width of a panel of size 1, content units.
    static constexpr double kUnitWidth = 132;
    /// Collision category of panels and the categories they collide with (discs).
    static constexpr std::uint16_t kCategory = 2, kMask = 1;

    /// Where a disc struck: the centre of the shatter in the scene's centred
    /// coordinates (absent: the panel's own position), the disc's velocity (content
    /// units per second, unused here) and whether the shards fade out completely.
    struct Hit {
        std::optional<double> x, y;
        double vx = 0, vy = 0;
        bool fadeOut = false;
        /// From a record with `x`, `y`, `vx`, `vy` and optional `fadeOut`.
        static Hit from(const TableRef& record);
    };

    /// Builds a panel in `parent` (may be null: not inserted) at (x, y), rotated by
    /// `angle` degrees and scaled by s = 132 × size / (width before scaling), black,
    /// then `reset` (): visible, alive, with a solid kinematic body (a trapezoid reaching
    /// 80 units outwards and 4 inwards, −y pointing away from the ring's centre).
    /// Throws std::runtime_error when `COLORS` is not defined or a frame is missing.
    static std::shared_ptr<LightPanel> create(core::Runtime& rt, double x, double y, double angle,
                                              double size, const platform::GroupRef& parent);

    /// Shows a colour record (`name`, `index`, `rgb`): `grace` = the previous colour,
    /// black dims the light to grey (0.1, 0.1, 0.1) with the gloss at 0.3, any other
    /// colour tints the light with its rgb with the gloss at 1; the light is shown at
    /// alpha 1, the colour-blind aid's symbol follows the colour (none on black) and a
    /// grace countdown starts. Throws std::invalid_argument for a record
    /// without `name` or `rgb`.
    void setPanelColor(const TableRef& color);
    /// A wrong hit: when alive, `alive` becomes false at once and 10 ms later the body
    /// turns inactive and a sensor, the shattered panel is made (ShatteredPieces.new
    /// with this panel, hit.x, hit.y, hit.fadeOut) and the panel is hidden. Does nothing
    /// when the panel is not alive.
    void damage(const Hit& hit);
    /// Alive again, shown or hidden as asked, body active and solid. A damage whose
    /// 10 ms have not yet run out is dropped, so a reset panel is never hidden or
    /// shattered by a hit from before the reset.
    void reset(bool visible = true);

    /// The colour shown (`COLORS.black` when built).
    const TableRef& color() const { return color_; }
    /// The colour shown before the last change, during its grace window; null after.
    const TableRef& grace() const { return grace_; }
    /// True once a colour (black included) has been set.
    bool isOn() const { return isOn_; }
    /// The `index` of `color`.
    int colorNum() const { return colorNum_; }
    /// False from the damage until the next reset.
    bool alive() const { return alive_; }
    /// The group's width before scaling, content units.
    double preScaleWidth() const { return preScaleWidth_; }
    /// The rotation given at creation, degrees.
    double angle() const { return angle_; }
    /// The panel's number in the game ring (set by the ring; 0 when none).
    int num = 0;

    /// The dark plate ("blackLight"), the light ("whiteLight") and the gloss
    /// ("whiteHighlight").
    const platform::DisplayObjectRef& plate() const { return plate_; }
    const platform::DisplayObjectRef& whiteLight() const { return whiteLight_; }
    const platform::DisplayObjectRef& highlight() const { return highlight_; }
    /// The colour-blind aid's symbol over the light (null for a panel not made by create).
    const view::SymbolBadge* symbol() const { return symbol_.get(); }
    /// The panel's physics body.
    std::shared_ptr<platform::physics::Body> body() const;

    std::string typeName() const override { return "LightPanel"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

    explicit LightPanel(core::Runtime& rt) : rt_(rt) {}

  private:
    void startGraceCountdown();
    void shatter(const Hit& hit);

    core::Runtime& rt_;
    platform::DisplayObjectRef plate_, whiteLight_, highlight_;
    TableRef color_;
    TableRef grace_;
    bool isOn_ = false;
    int colorNum_ = 0;
    bool alive_ = true;
    double preScaleWidth_ = 0;
    double angle_ = 0;
    platform::Scoped pendingDamage_;
    // the colour-blind aid's symbol, over the light
    std::unique_ptr<view::SymbolBadge> symbol_;
};

/// The module value of "com.kovira.controller.LightPanel": `new` (x, y, angle, size,
/// parent) gives a panel.
Value makeLightPanelModule(core::Runtime& rt);

}  // namespace kovira::controller
