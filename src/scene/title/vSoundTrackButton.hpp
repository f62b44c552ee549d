#pragma once
// The soundtrack button of the title screen: the text "GET THE SOUNDTRACK" (grey)
// under the frame "soundtrackButtonRect" of the global sheet, drawn in its three
// stretching pieces. A translation longer than 80 % of the frame's width widens the
// frame (up to 1.5 ×, and on to keep the text at 0.75 of its size, within 0.9 of the
// screen's width) before the text shrinks to 80 % of it; it fits again after every
// change of language. The group anchors its children at
// their bottom centre and asks the stage to place it centred, its bottom edge 5 % of
// the screen height above the bottom (`_orient`, `_x` 0.5, `_y` −0.05, `_screenY`
// "bottom").
//
// It takes touches only once made touchable (the title scene does so when its fade-in
// ends); until then touches pass through it to the scene. A touch that ends on it
// plays BUTTON_SFX, opens the soundtrack link (`_C.SOUNDTRACK_URL`) in the platform's
// browser and logs "Get Soundtrack".
//
// Fields by name: `text`, `frame`, `startScale`, `touchable`.

#include <memory>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class SoundTrackButton : public platform::Group {
  public:
    static constexpr double kTextSize = 15;
    static constexpr double kTextGrey = 180;     ///< of 255
    static constexpr double kTextFit = 0.8;      ///< of the frame's width
    static constexpr double kWidestShare = 0.9;  ///< of the screen's width, the widest frame
    /// The scale against `startScale` in the other orientation, on small screens.
    static constexpr double kOtherScale = 1.2;

    static std::shared_ptr<SoundTrackButton> create(core::Runtime& rt);
    explicit SoundTrackButton(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "SoundTrackButton"; }

    /// Scales for the orientation, on small screens only: `startScale` in the default
    /// one, `startScale` × 1.2 in the other.
    void scaleFor(bool isDefaultOrientation);
    /// Widens the frame for the text as it reads now and fits the text to it.
    void fit();
    void setTouchable(bool on) { touchable_ = on; }
    bool touchable() const { return touchable_; }
    double startScale() const { return startScale_; }
    const platform::DisplayObjectRef& text() const { return text_; }
    const platform::DisplayObjectRef& frame() const { return frame_; }

    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

  private:
    bool onTouch(const TableRef& event);

    core::Runtime& rt_;
    platform::DisplayObjectRef text_, frame_;
    double baseWidth_ = 0;  // the frame's own width, content units
    double startScale_ = 1;
    bool touchable_ = false;
};

/// The module value of "com.kovira.scene.title.vSoundTrackButton": a constructor
/// taking the description's record, giving the button.
Value makeSoundTrackButtonView(core::Runtime& rt);

}  // namespace kovira::scene::title
