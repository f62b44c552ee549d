#pragma once
// The shattered panel: a damaged light panel breaks into 44 pieces of glass that fly
// apart under physics, lose their colour, and fly back together when the run is
// replayed. At most one exists at a time; while it does, another damaged panel simply
// vanishes.
//
// Pieces and outlines come from "model/shards.json", the file the shard art is drawn
// from: each piece's offset in the panel strip (content units at the reference size)
// and its convex outline (in the file's outline units, which the piece bodies take as
// they are, divided by the spread f). Piece i shows the frames
// "black_" + i, "white_" + i (tinted with the panel's colour) and "highlight_" + i.
//
// Per-frame work: the fade runs in the loop "pieces" (colour −0.01 a frame down to 0.1,
// highlight at half the colour, then with fadeOut the pieces −0.05 down to 0.1); the
// reassembly runs in the loop "game" for 14 frames (a third of the way back to the
// start each frame) and then everything is removed. A scene change removes it at once.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::platform::physics {
class Body;
}
namespace kovira::view {

class ShatteredPieces : public Object {
  public:
    static constexpr const char* kFadeLoop = "pieces";
    static constexpr const char* kReassemblyLoop = "game";
    static constexpr std::size_t kPieceCount = 44;
    /// Frames the reassembly takes.
    static constexpr int kReassemblySteps = 14;
    /// Collision category of pieces and what they collide with (each other only).
    static constexpr std::uint16_t kCategory = 4, kMask = 4;
    /// Bounds of the whole-number force components given to each piece, newtons.
    static constexpr int kForceLimit = 350;

    /// One piece's place and outline as the shard file gives them.
    struct Outline {
        double offsetX = 0, offsetY = 0;  ///< content units at the reference size
        /// Around the offset, in the file's outline units (the art draws them at
        /// `outlineUnit` content units each; the bodies take them as they are).
        std::vector<std::pair<double, double>> points;
    };

    /// What a shattered panel takes of the panel it replaces: the colour it shows, its
    /// width before scaling, its scale, rotation and place, and the panel itself as a
    /// display object, whose scene takes the pieces.
    struct Panel {
        std::shared_ptr<const platform::DisplayObject> object;
        TableRef color;
        double preScaleWidth = 0;
        double x = 0, y = 0, scale = 1, rotation = 0;
    };

    /// What to shatter: the panel, the centre of the shatter in the scene's centred
    /// coordinates (absent: the panel's own position) and whether the pieces fade out
    /// after losing their colour.
    struct Options {
        Panel panel;
        std::optional<double> x, y;
        bool fadeOut = false;
    };

    /// One piece of the shattered panel.
    struct Piece {
        platform::GroupRef group;
        platform::DisplayObjectRef black, color, highlight;
        double startX = 0, startY = 0, startRotation = 0;  ///< in the shattered group
        std::shared_ptr<platform::physics::Body> body;
    };

    explicit ShatteredPieces(core::Runtime& rt);
    ~ShatteredPieces() override;
    ShatteredPieces(const ShatteredPieces&) = delete;
    ShatteredPieces& operator=(const ShatteredPieces&) = delete;
    std::string typeName() const override { return "ShatteredPieces"; }

    /// Builds the shattered panel, unless one exists (then nothing happens): 44 pieces
    /// spread by f = preScaleWidth / (146 k) (k < 1) or preScaleWidth / (128 k), where
    /// k = (screenHeight / 2 − 22) / 158, each a dynamic body (density 5, friction 100,
    /// bounce 0, no turning) pushed by a random force; the group takes the panel's
    /// scale and rotation, sits at the screen centre plus (x, y) on top of the scene
    /// that holds the panel, and starts fading; it listens to GAME (replay) and STAGE
    /// (change). Throws when the panel is missing or the shard file is unusable.
    void create(const Options& options);
    /// Takes `panel` (a light panel: a display object with `color` and
    /// `preScaleWidth`), `x`, `y`, `fadeOut` from a record.
    void create(const TableRef& options);
    /// Whether a shattered panel exists now.
    bool exists() const { return group_ != nullptr; }
    /// The shattered panel's group and pieces (empty when none exists).
    const platform::GroupRef& group() const { return group_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    /// Whether the fade routine is still running.
    bool fading() const { return bool(fade_); }
    /// Whether the reassembly routine is running.
    bool reassembling() const { return bool(reassembly_); }
    /// Stops both routines and the event listeners and removes every piece and the
    /// group, so that the next damage can shatter again.
    void clean();

    /// The 44 offsets and outlines, read once from "model/shards.json". Throws
    /// std::runtime_error with the reason when the file does not hold 44 pieces with
    /// an offset and an outline of 3 to 8 vertices each.
    const std::vector<Outline>& outlines();

    /// "new" as a function of an options record.
    Value get(const std::string& key) const override;

  private:
    void fadeStep();
    void reassemblyStep();
    void onGame(const TableRef& event);

    core::Runtime& rt_;
    std::vector<Outline> outlines_;
    std::pair<double, double> stripCentre_{0, 0};  // centre of the strip's box, shard file units
    platform::GroupRef group_;
    std::vector<Piece> pieces_;
    bool fadeOut_ = false;
    int reassemblyStep_ = 0;
    platform::Scoped fade_, reassembly_;             // the loop listeners while they run
    platform::Scoped gameListener_, stageListener_;  // the dispatcher listeners while subscribed
};

/// The module value of "com.kovira.view.ShatteredPieces".
Value makeShatteredPieces(core::Runtime& rt);

}  // namespace kovira::view
