#pragma once
// The options overlay's controller. It shows the options as they are (`rt.options()`)
// and follows every change of them in the same frame, whoever made it: a row of its
// own, the calibration screen's SAVE, F11. Once the overlay has faded in:
//   - a tap on the colour-blind aid's, screen shake's or full screen's row turns it on
//     or off; a tap on CALIBRATE's row opens the calibration screen over the overlay;
//   - − and + step the audio offset by 5 ms within −500…500 ms, and the volumes by 10 %
//     within 0…100 %; the offset steps from the figure in use (the sound device's
//     buffer until the player sets one);
//   - when a start flag or a setting decides the offset, the overlay shows that figure,
//     says it is set elsewhere and its − and + are dimmed and do nothing;
//   - by keys (a gamepad's d-pad and A take the same paths): Up and Down move a thin
//     line under a row's name through the rows, Left and Right step that row's setting
//     down and up (or turn it on or off), Enter or Space turns a row on or off or opens
//     the calibration; the line appears at the first arrow key, on the first row;
//   - a tap outside the rows, or Escape, closes it (CLOSE_SFX, a fade, then the overlay
//     is removed). It holds a claim on the keys while it is open (platform::KeyFocus),
//     so Escape closes only the topmost of the calibration screen, the overlay and the
//     screen under them.
// Every change plays BUTTON_SFX, at the new effects volume.

#include <memory>
#include <string>
#include <vector>

#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::options {

class OptionsView;

class cOptions : public Object {
  public:
    static constexpr double kVolumeStep = 0.1;

    /// Takes the overlay's view and fades it in; throws std::invalid_argument for
    /// anything else.
    static std::shared_ptr<cOptions> create(core::Runtime& rt, const ObjectRef& view);
    ~cOptions() override;
    std::string typeName() const override { return "cOptions"; }

    /// The audio offset in use, in ms: set elsewhere, else the player's, else the
    /// sound device's buffer (what the beat clock counts with).
    double offsetInUse() const;
    /// Whether the rows and the dimmer take touches now.
    bool listening() const { return !handlers_.empty(); }
    bool closing() const { return closing_; }

    /// The row the keys' line is under (1 … kRows, top first), 0 before the first arrow key.
    int focus() const { return focus_; }
    static constexpr int kRows = 7;
    /// The line's height and its gap under the name, content units.
    static constexpr double kCursorHeight = 2, kCursorGap = 3;

    /// The audio offset one step (5 ms) up or down from the figure in use, onto the
    /// 5 ms grid: 23 + gives 25, 23 − gives 20.
    static double steppedOffset(double inUse, int direction);

  private:
    cOptions(core::Runtime& rt, const std::shared_ptr<OptionsView>& view) : rt_(rt), view_(view) {}
    void open();
    void listen();
    void refresh();
    void act(void (cOptions::*change)(int), int direction);
    void toggleAid(int);
    void toggleShake(int);
    void toggleFullScreen(int);
    void stepOffset(int direction);
    void stepMusic(int direction);
    void stepEffects(int direction);
    void calibrate(int);
    void close();
    void onKey(const std::string& key);
    void moveFocus(int row);

    core::Runtime& rt_;
    std::weak_ptr<OptionsView> view_;
    std::vector<platform::Scoped> handlers_;
    platform::Scoped keys_, keyClaim_, optionsChanged_;
    bool closing_ = false;
    int focus_ = 0;
    std::weak_ptr<platform::DisplayObject> cursor_;
};

/// The module value of "com.kovira.scene.options.cOptions": a constructor taking the
/// view.
Value makeOptionsController(core::Runtime& rt);

}  // namespace kovira::scene::options
