/*
 * Assembles a text and a stretching frame into one button group and turns a finished touch into a
 * sound, an opened link or folder, and a log entry. create measures the frame's own width and the
 * group's scale once, and fit and scaleFor work from those two measures, so running them again
 * does not add up. Touches and label changes come back through callbacks that hold the button
 * weakly. Until touchable_ is switched on, by setTouchable or by the field name, onTouch declines
 * what it is given.
 */
#include "scene/title/vSoundTrackButton.hpp"

#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "platform/Browser.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::title {

std::shared_ptr<SoundTrackButton> SoundTrackButton::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vSoundTrackButton needs the display framework");
    auto button = std::make_shared<SoundTrackButton>(rt);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = button;
        methods->inject(asObject);
    }
    auto frame = view::stretchFrame(rt, "soundtrackButtonRect");
    button->frame_ = frame;
    // Measured before any fit has stretched the frame. fit starts from this width each time, so a
    // short label after a long one is not held to the widened frame.
    button->baseWidth_ = view::stretchWidth(*frame);
    button->text_ = display->newText({"GET THE SOUNDTRACK", 0, 0, rt.lookup("chalet"), kTextSize, 0.5, 0.5});
    display::setFillColor(*button->text_, {kTextGrey, kTextGrey, kTextGrey});
    // The text sits a unit low on devices: there the font stands a little high.
    const bool simulator = rt.lookup("Platform").get("simulator").truthy();
    button->frame_->x = button->frame_->y = 0;
    button->text_->x = 0;
    button->text_->y = button->frame_->y + (simulator ? 0 : 1);
    button->insert(button->text_);
    button->insert(button->frame_);

    button->anchorChildren = true;
    button->anchorX = 0.5;
    button->anchorY = 1;
    // scaleFor multiplies this stored scale rather than the current one, so turning the screen
    // back and forth does not compound the factor.
    button->startScale_ = button->xScale;
    button->set("_orient", true);
    button->set("_x", 0.5);
    button->set("_y", -0.05);
    button->set("_screenY", "bottom");

    // The button holds its own listener, so a strong pointer in the capture would keep it alive
    // for ever.
    std::weak_ptr<SoundTrackButton> weak = button;
    button->addEventListener("touch", [weak](const TableRef& event) {
        auto self = weak.lock();
        return self ? self->onTouch(event) : false;
    });
    // Another language brings another label: the button fits it again.
    view::keepFitted(rt, *button, [weak] {
        if (auto self = weak.lock()) self->fit();
    });
    return button;
}

void SoundTrackButton::fit() {
    // frame_ is stored as a plain display object, while the stretching call needs the group;
    // without a frame or a text there is nothing to fit.
    auto frame = std::dynamic_pointer_cast<platform::Group>(frame_);
    if (!frame || !text_) return;
    // The button widens for a long translation before the text shrinks.
    const double limit = util::ScreenMetrics::read(rt_).screenWidth * kWidestShare;
    const double w = view::buttonWidthFor(baseWidth_, text_->width(), kTextFit, limit);
    view::setStretchWidth(*frame, w);
    // The limit follows the width just set: a frame 200 units wide leaves the text 160.
    text_->set("maxWidth", w * kTextFit);
}

// A start scale of 0.5 gives 0.5 in the default orientation and 0.6 in the other. Off small
// screens the scale is left as it is.
void SoundTrackButton::scaleFor(bool isDefaultOrientation) {
    if (!rt_.constant("SMALLSCREEN").truthy()) return;
    xScale = yScale = startScale_ * (isDefaultOrientation ? 1 : kOtherScale);
}

bool SoundTrackButton::onTouch(const TableRef& event) {
    if (!touchable_) return false;  // not yet: the touch is the scene's
    // Earlier phases, and a missing event, are claimed without acting on them, so the scene does
    // not take a touch that began on the button.
    if (!event || event->get("phase") != Value("ended")) return true;
    // Without the audio module the press is silent, but the link still opens.
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("BUTTON_SFX"));
    const Value url = rt_.constant("SOUNDTRACK_URL");
    const std::string address = url.isText() ? url.asText() : std::string();
    // On a computer without a store page the button still leads somewhere: to the
    // game's own music, in the file manager.
    if (address.empty() && rt_.platform().device().id == "desktop")
        rt_.platform().browser().openOwnFolder(rt_.paths().resources / "music");
    else
        rt_.platform().browser().open(address);
    if (auto flurry = rt_.lookup("Flurry").object<plugin::Flurry>()) flurry->log("Get Soundtrack");
    return true;
}

Value SoundTrackButton::get(const std::string& key) const {
    if (key == "text") return Value(std::static_pointer_cast<Object>(text_));
    if (key == "frame") return Value(std::static_pointer_cast<Object>(frame_));
    if (key == "startScale") return startScale_;
    if (key == "touchable") return touchable_;
    return Group::get(key);
}

void SoundTrackButton::set(const std::string& key, Value v) {
    if (key == "touchable") {
        touchable_ = v.truthy();
        // Kept in the member only: get reads it from there, so the group need not store it.
        return;
    }
    // The parts and the start scale are the button's own.
    if (key == "text" || key == "frame" || key == "startScale") return;
    Group::set(key, std::move(v));
}

Value makeSoundTrackButtonView(core::Runtime& rt) {
    // The arguments are ignored. The runtime is captured by reference and must outlive the
    // function value.
    return Value::function([&rt](const Args&) { return Value(SoundTrackButton::create(rt)); });
}

}  // namespace kovira::scene::title
