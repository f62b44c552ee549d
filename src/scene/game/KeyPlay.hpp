#pragma once
// Playing a run with keys or a gamepad. Eight keys fling the waiting disc, one panel
// each: the numeric keypad's 1–9 around 5, or Q W E / A D / Z X C around S for a
// keyboard without one. The panels sit 22.5° off the keys' eight directions; each key
// takes the panel a fling exactly in its direction would hit (its direction is the
// clockwise edge of that panel's fling sector, for every key alike), and flings at the
// middle of that panel's sector:
//
//   keypad 8 / W  up          panel 8      keypad 2 / X  down        panel 4
//   keypad 9 / E  up-right    panel 1      keypad 1 / Z  down-left   panel 5
//   keypad 6 / D  right       panel 2      keypad 4 / A  left        panel 6
//   keypad 3 / C  down-right  panel 3      keypad 7 / Q  up-left     panel 7
//
// A gamepad's left or right stick pushed past 80 % of its travel flings along the
// stick's own angle, judged by the same sector rule; the stick must come back under
// 30 % before it flings again. A stick is read once a frame, when the frame's input is
// all in (its two axes come as two events).
//
// A fling by key or stick is a quick flick through the platform's touch input, as a
// finger's: began on the disc's centre, one move, and ended 300 units along the
// direction (the strongest fling), all in the frame of the key press, so that the fling
// is judged from that moment and flies exactly as a mouse fling released in the same
// frame. With no disc ready (between discs, during the entrance, paused, at game over)
// a key does nothing, as a touch there would.
//
// Once a run has been played by keys, each lit panel shows its key small at its outer
// edge (the keypad's digits or the letters, whichever was pressed last); until a key
// has flung, nothing of this exists in the display tree.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::game {

namespace keyPlay {

/// One of the eight fling keys: its two names as the window gives them, its direction on
/// the screen (degrees, 0 towards +x, 90 down) and the panel it flings at.
struct FlingKey {
    const char* keypad;
    const char* letter;
    int direction;
    int panel;
};
inline constexpr std::array<FlingKey, 8> kKeys{{{"keypad 8", "w", -90, 8},
                                                {"keypad 9", "e", -45, 1},
                                                {"keypad 6", "d", 0, 2},
                                                {"keypad 3", "c", 45, 3},
                                                {"keypad 2", "x", 90, 4},
                                                {"keypad 1", "z", 135, 5},
                                                {"keypad 4", "a", 180, 6},
                                                {"keypad 7", "q", -135, 7}}};

/// The fling key of a key name ("keypad 8", "w" …); null for any other key.
const FlingKey* keyNamed(const std::string& name);
/// The fling key of panel 1 … 8; null for another number.
const FlingKey* keyOfPanel(int panel);

/// A stick flings past this share of its travel and is ready again under the other.
inline constexpr double kStickFling = 0.8, kStickRearm = 0.3;
/// The length of the flick a key makes, content units: the strongest fling.
inline constexpr double kFlickLength = 300;
/// The touch id of the flicks keys and sticks make.
inline constexpr std::uint64_t kTouchId = 9000001;

}  // namespace keyPlay

class KeyPlay {
  public:
    /// Which keys the lit panels show.
    enum class Labels { None, Keypad, Letters };

    /// Listens to keys and to the gamepad from now until destroyed. `allowed` says
    /// whether the run takes flings now (it is not paused, not over); the pad's own
    /// readiness (a disc waiting, initialised, not yet launched) is checked as well.
    KeyPlay(core::Runtime& rt, std::function<bool()> allowed);
    ~KeyPlay();
    KeyPlay(const KeyPlay&) = delete;
    KeyPlay& operator=(const KeyPlay&) = delete;

    /// Flicks the waiting disc along `degrees` now; false (and no touch made) when no
    /// disc is ready.
    bool fling(double degrees);
    /// What the lit panels show.
    Labels labels() const { return labels_; }
    /// The label over panel i (1 … 8); null before the first key fling.
    platform::DisplayObjectRef label(int panel) const;

  private:
    void onKey(const std::string& key);
    void onPad(const platform::PadInput& input);
    void showLabels(Labels labels);
    void updateLabels();

    core::Runtime& rt_;
    std::function<bool()> allowed_;
    platform::Scoped keys_, pad_, sticks_, frame_;
    Labels labels_ = Labels::None;
    std::array<std::weak_ptr<platform::DisplayObject>, 8> texts_;
    // Each stick's position and whether it may fling.
    struct Stick {
        double x = 0, y = 0;
        bool armed = true;
        bool moved = false;  // since it was last read
    };
    Stick left_, right_;
    void readStick(Stick& stick);
};

}  // namespace kovira::scene::game
