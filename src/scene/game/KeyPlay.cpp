/*
 * Turns key presses and stick movement into touches on the waiting disc, and labels the panels
 * with their keys once a key has flung. A key event goes straight from onKey to fling, while onPad
 * just stores axis values that readStick judges later in the frame. Both routes end in fling,
 * which checks readiness itself and reports whether the disc launched; onKey shows the labels
 * after a true answer. The labels sit in the panels' own display groups and are held here weakly,
 * so code that uses one has to lock it first.
 */
#include "scene/game/KeyPlay.hpp"

#include <cmath>

#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "scene/game/cLightPad.hpp"

namespace kovira::scene::game {

namespace keyPlay {

const FlingKey* keyNamed(const std::string& name) {
    for (const auto& k : kKeys)
        if (name == k.keypad || name == k.letter) return &k;
    return nullptr;
}

const FlingKey* keyOfPanel(int panel) {
    for (const auto& k : kKeys)
        if (k.panel == panel) return &k;
    return nullptr;
}

}  // namespace keyPlay

namespace {

constexpr double kPi = 3.14159265358979323846;
// The label: this high on the screen, content units, and this far inside the panel's
// outer edge (in label heights).
constexpr double kLabelSize = 9;
constexpr double kLabelInset = 0.8;
constexpr double kLabelAlpha = 0.85;

}  // namespace

KeyPlay::KeyPlay(core::Runtime& rt, std::function<bool()> allowed) : rt_(rt), allowed_(std::move(allowed)) {
    keys_ = rt_.platform().onKey([this](const std::string& key) { onKey(key); });
    pad_ = rt_.platform().onPad([this](const platform::PadInput& input) { onPad(input); });
    // The sticks are read once the frame's input is all in: a stick's two axes arrive as
    // two events, and the first alone would point along an axis.
    sticks_ = rt_.platform().onFrameStage(platform::FrameStage::Input, [this] {
        readStick(left_);
        readStick(right_);
    });
}

// The labels are children of the panels and would stay on them after this object is gone, so they
// are removed by hand. One that has already gone with its panel fails to lock and is skipped.
KeyPlay::~KeyPlay() {
    for (auto& weak : texts_)
        if (auto text = weak.lock()) text->removeSelf();
}

bool KeyPlay::fling(double degrees) {
    // An empty `allowed_` counts as permission.
    if (allowed_ && !allowed_()) return false;
    const auto pad = currentPad(rt_).pad;
    const auto disc = pad && !pad->isOver() ? pad->waitingDisc() : nullptr;
    if (!disc || !disc->initialized || disc->launched()) return false;
    // Taken once, before the first touch, so that all three phases are measured from the same
    // point even if the disc moves in between. At 45 degrees dx and dy are both about 212, which
    // puts the touches at offsets 0, 106 and 212 on both axes.
    const auto centre = disc->localToContent({0, 0});
    const double a = degrees * kPi / 180;
    const double dx = std::cos(a) * keyPlay::kFlickLength, dy = std::sin(a) * keyPlay::kFlickLength;
    auto touch = [&](platform::TouchPhase phase, double share) {
        rt_.platform().deliverTouch({phase, centre.x + dx * share, centre.y + dy * share, keyPlay::kTouchId});
    };
    touch(platform::TouchPhase::Began, 0);
    touch(platform::TouchPhase::Moved, 0.5);
    touch(platform::TouchPhase::Ended, 1);
    return disc->launched();
}

void KeyPlay::onKey(const std::string& key) {
    const auto* k = keyPlay::keyNamed(key);
    if (!k) return;
    // The aim is worked out from the panel number, not from the row's `direction`, which lies on
    // the edge of the sector.
    const auto angle = controller::fling::aimAngle(k->panel);
    if (!angle || !fling(*angle)) return;
    showLabels(key == k->keypad ? Labels::Keypad : Labels::Letters);
}

void KeyPlay::onPad(const platform::PadInput& input) {
    if (input.kind != platform::PadInput::Kind::Axis) return;
    Stick* stick = input.name == "leftx" || input.name == "lefty"     ? &left_
                   : input.name == "rightx" || input.name == "righty" ? &right_
                                                                      : nullptr;
    if (!stick) return;
    (input.name.back() == 'x' ? stick->x : stick->y) = input.value;
    stick->moved = true;
}

// Example: x 0.6 and y 0.6 give a push of about 0.85, which flings at 45 degrees and disarms the
// stick. A push of 0.5 then does nothing, 0.2 arms it again, and the next one past 0.8 flings.
void KeyPlay::readStick(Stick& stick) {
    if (!stick.moved) return;
    stick.moved = false;
    const double push = std::hypot(stick.x, stick.y);
    if (!stick.armed) {
        if (push < keyPlay::kStickRearm) stick.armed = true;
        return;
    }
    if (push <= keyPlay::kStickFling) return;
    // One fling a push, whether or not a disc was ready for it.
    stick.armed = false;
    fling(std::atan2(stick.y, stick.x) * 180 / kPi);
}

platform::DisplayObjectRef KeyPlay::label(int panel) const {
    if (panel < 1 || panel > 8) return nullptr;
    return texts_[static_cast<std::size_t>(panel - 1)].lock();
}

void KeyPlay::showLabels(Labels labels) {
    if (labels_ == labels) return;
    const bool first = labels_ == Labels::None;
    labels_ = labels;
    auto display = rt_.module<display::Display>("Display");
    const auto pad = currentPad(rt_).pad;
    const TableRef panels = pad ? pad->panels() : nullptr;
    if (!display || !panels) return;
    for (int i = 1; i <= 8; ++i) {
        const auto* k = keyPlay::keyOfPanel(i);
        auto panel = static_cast<std::size_t>(i) <= panels->length()
                         ? panels->at(static_cast<std::size_t>(i)).object<controller::LightPanel>()
                         : nullptr;
        if (!k || !panel) continue;
        // "keypad " is seven characters long, so "keypad 8" leaves "8".
        std::string text =
            labels == Labels::Keypad ? std::string(k->keypad).substr(7) : std::string(k->letter);
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto& slot = texts_[static_cast<std::size_t>(i - 1)];
        // A change between digits and letters rewrites the text in place; position, size and
        // rotation stay.
        if (auto existing = slot.lock()) {
            existing->set("text", text);
            continue;
        }
        // In the panel's own frame (it turns and hides with the panel), upright on the
        // screen, just inside the plate's outer edge (−y points away from the centre).
        const double scale = panel->xScale != 0 ? std::abs(panel->xScale) : 1;
        // Dividing by the panel's scale cancels it on screen: at scale 0.5 the size is 18 and is
        // drawn as 9. A zero scale counts as 1 to keep the division defined.
        const double size = kLabelSize / scale;
        const double edge = panel->plate() ? panel->plate()->height() / 2 : 0;
        auto label = display->newText({Value(std::static_pointer_cast<Object>(panel)), Value(text), 0,
                                       -edge + size * kLabelInset, rt_.lookup("chalet"), size, 0.5, 0.5});
        if (!label) continue;
        label->rotation = -panel->rotation;
        label->alpha = kLabelAlpha;
        display::setFillColor(*label, {1, 1, 1});
        slot = label;
    }
    // Registered with the first set of labels and kept for later changes, so the update does not
    // run twice a frame.
    if (first) frame_ = rt_.platform().onFrameStage(platform::FrameStage::Tweens, [this] { updateLabels(); });
    updateLabels();
}

void KeyPlay::updateLabels() {
    const auto pad = currentPad(rt_).pad;
    const TableRef panels = pad ? pad->panels() : nullptr;
    // At game over no key flings any more, so the keys are no longer shown.
    const bool over = !pad || pad->isOver();
    const Value black = rt_.lookup("COLORS").get("black");
    for (int i = 1; i <= 8; ++i) {
        auto label = texts_[static_cast<std::size_t>(i - 1)].lock();
        if (!label) continue;
        auto panel = panels && static_cast<std::size_t>(i) <= panels->length()
                         ? panels->at(static_cast<std::size_t>(i)).object<controller::LightPanel>()
                         : nullptr;
        // A panel that is missing, not alive or black hides its label; the label itself is kept
        // for when the panel lights again.
        label->isVisible = !over && panel && panel->alive() && Value(panel->color()) != black;
    }
}

}  // namespace kovira::scene::game
