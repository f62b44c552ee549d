#pragma once
// A light disc: what the player flings from the launch pad at the ring's panels. It
// waits on the pad (a static body), is flung by a touch that starts on it (the fling's
// length sets the force, its direction one of eight fixed directions, one per panel),
// flies as a dynamic sensor and judges the first panel it strikes: the panel's colour,
// or the colour it showed during its grace window, is a correct hit; anything else
// shatters the panel.
//
// The fling's numbers and the judgement are plain functions (namespace `fling` and
// `isCorrectHit`), so they can be checked without a display.
//
// Panels are read through their fields by name ("class", "alive", "color", "grace")
// and damaged through their "damage" operation, so any object that carries those
// stands in for a light panel.

#include <array>
#include <cstdint>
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

namespace fling {

/// Lower and upper clamp of the launch force, newtons.
constexpr double kMinForce = 1600;
constexpr double kMaxForce = 2400;
/// Launch force per content unit of fling length.
constexpr double kForcePerUnit = 9;
/// A fling must be longer than this (content units) to launch the disc.
constexpr int kMinLength = 10;

/// The force direction of a sector and the ring panel it points at (screen y down).
struct Direction {
    double x, y;
    int panel;
};
/// Sectors 1 to 8, in order.
extern const std::array<Direction, 8> kDirections;

/// 9 × length, clamped to 1600 … 2400.
double force(int length);
/// ceil((angle + 180) / 45) for an angle in whole degrees (−179 … 180, 0 towards +x,
/// 90 down the screen); angles outside are first brought into that range.
int sector(int angle);
/// The row of a sector; throws std::out_of_range outside 1 … 8.
const Direction& direction(int sector);

/// The direction of a fling straight at panel 1 … 8: the middle of the sector whose
/// direction points at it, degrees (0 towards +x, 90 down the screen); absent for
/// another number.
std::optional<double> aimAngle(int panel);

/// What a touch from (x0, y0) to (x1, y1) does to a waiting disc.
struct Fling {
    int length = 0;            ///< content units, rounded up
    bool launches = false;     ///< length > 10
    int angle = 0;             ///< degrees, rounded up (0 when it does not launch)
    int sector = 0;            ///< 1 … 8 (0 when it does not launch)
    int panel = 0;             ///< the panel the direction points at (0 when none)
    double force = 0;          ///< newtons
    double fx = 0, fy = 0;     ///< the force applied once at the disc's centre
    double trailRotation = 0;  ///< degrees: sector × 45 − 22.5
};
Fling measure(double x0, double y0, double x1, double y1);

}  // namespace fling

/// Whether an object met in a collision is a light panel (its `class` is "LightPanel").
bool isPanel(const Value& other);
/// A disc of `color` striking `panel` is correct when the panel is `alive` and its
/// `color` or its `grace` is that colour (records compared by identity).
bool isCorrectHit(const Object& panel, const TableRef& color);

class LightDiscModule;

class LightDisc : public platform::Group {
  public:
    /// Share of `screenHeight` the disc image's height takes.
    static constexpr double kImageShare = 0.235;
    /// Body: a circle of this radius (content units) and density.
    static constexpr double kBodyRadius = 25;
    static constexpr double kDensity = 0.2;
    /// Discs are category 1 and meet only category 2 (panels).
    static constexpr std::uint16_t kCategory = 1, kMask = 2;
    /// The correct hit's exit: scale × 1.3 and alpha 0 over this many ms.
    static constexpr double kExitMs = 150;
    static constexpr double kExitScale = 1.3;
    /// A wrong hit leaves the disc drifting at this share of its velocity.
    static constexpr double kWrongSlowdown = 0.3;
    /// The trail fades in over this many ms at the launch.
    static constexpr double kTrailFadeMs = 150;

    LightDisc(core::Runtime& rt, std::weak_ptr<LightDiscModule> module)
        : rt_(rt), module_(std::move(module)) {}
    ~LightDisc() override;

    /// The disc's colour record.
    TableRef color;
    /// The tinted disc image ("whiteDisc"), its trail ("whiteDiscBlur"), its gloss
    /// ("whiteDiscHighlight") and the invisible touch circle.
    platform::DisplayObjectRef img, blur, gloss, touchArea;
    /// The colour-blind aid's symbol over the disc (shows nothing while the aid is off).
    std::unique_ptr<view::SymbolBadge> symbol;
    /// False until `init`.
    bool initialized = false;

    /// Installs the touch handler and listens for touches; with `tutorial` the disc
    /// pulses between its colour and white until first touched.
    void init(bool tutorial);
    /// Stops listening for collisions and touches and removes the disc's parent group
    /// (the pad's wrapper) from the display.
    void clean();

    /// Whether the disc has been flung, and whether it has judged a hit.
    bool launched() const { return launched_; }
    bool judged() const { return judged_; }
    std::shared_ptr<platform::physics::Body> body() const;

    std::string typeName() const override { return "LightDisc"; }
    /// "color", "img", "blur", "initialized", and "init", "clean" as functions.
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

  private:
    friend class LightDiscModule;
    bool onTouch(const TableRef& event);
    bool onCollision(const TableRef& event);
    void launch(const fling::Fling& f);
    void judge(const ObjectRef& panel);
    void listenForReplay();
    void dropSubscriptions();
    void stopTouches();
    void stopCollisions();

    core::Runtime& rt_;
    std::weak_ptr<LightDiscModule> module_;
    platform::Scoped touchListener_, collisionListener_;
    bool launched_ = false, judged_ = false;
    // The touch that began on the disc; only its end flings it.
    bool held_ = false;
    double heldId_ = 0;
    platform::Scoped gameListener_, stageListener_;
};

/// The module "com.kovira.controller.LightDisc": builds discs and keeps the tutorial
/// pulse, one for all discs of a running game.
class LightDiscModule : public Object {
  public:
    /// Per-frame colour change of the tutorial pulse; its sign flips at each end of the
    /// pulse and stays flipped for later pulses.
    static constexpr double kPulseStep = 0.025;
    /// The named loop the pulse runs in.
    static constexpr const char* kPulseLoop = "game";

    explicit LightDiscModule(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "LightDisc"; }

    /// `new`: a disc of that colour (image height 23.5 % of `screenHeight`, a static
    /// body), not yet touchable; its rgb becomes the pulse's base and current rgb.
    /// Throws std::invalid_argument for a colour record without rgb.
    std::shared_ptr<LightDisc> create(const TableRef& color);

    /// Starts the pulse on `disc` (in the loop "game"); ends it, restoring the disc's
    /// colour. Ending a pulse that does not run does nothing.
    void startPulse(const std::shared_ptr<LightDisc>& disc);
    void endPulse();
    bool pulsing() const { return pulsing_; }
    /// Whether the pulse runs on that disc.
    bool pulses(const LightDisc& disc) const { return pulsing_ && pulsed_.lock().get() == &disc; }
    /// The pulse's current rgb and step (for tests).
    const std::array<double, 3>& pulseRgb() const { return current_; }
    double pulseStep() const { return step_; }

    /// `new` as a function.
    Value get(const std::string& key) const override;

  private:
    void pulseFrame();

    core::Runtime& rt_;
    bool pulsing_ = false;
    std::array<double, 3> base_{1, 1, 1}, current_{1, 1, 1};
    double step_ = kPulseStep;
    std::weak_ptr<LightDisc> pulsed_;
    platform::Scoped pulseRoutine_;
};

/// The module value of "com.kovira.controller.LightDisc".
Value makeLightDiscModule(core::Runtime& rt);

/// The group discs and pads are put in: the current scene's root when the pad knows
/// one (through its `insert` operation, so the stage sorts it by `z`), else `parent`
/// directly, else the display's stage.
void insertIntoScene(core::Runtime& rt, const platform::GroupRef& parent,
                     const platform::DisplayObjectRef& object);

}  // namespace kovira::controller
