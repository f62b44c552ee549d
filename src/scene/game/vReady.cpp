/*
 * Covers the screen with a dimmer and the word "Ready?", and after a tap counts down before it
 * calls the resume callback and takes itself away. show() renders the description through the
 * stage and picks out the text object; a tap goes through touch() to start(), and the end of each
 * tween calls step() again. The text on display is itself the counter, so no separate number has
 * to be kept equal to it. The callbacks hold the overlay weakly, so the caller must keep the
 * returned pointer or the countdown stops without resuming.
 */
#include "scene/game/vReady.hpp"

#include <cstdlib>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "display/Transition.hpp"
#include "platform/display/DisplayObject.hpp"
#include "plugin/Stage/Stage.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::game {

namespace {

constexpr double kDimmerAlpha = 0.7;
constexpr double kEndScale = 0.8;  ///< each number shrinks to this as it fades

}  // namespace

TableRef ReadyOverlay::description(core::Runtime& rt, const Value& touch) {
    const double width = util::ScreenMetrics::read(rt).screenWidth;
    const bool small = rt.constant("SMALLSCREEN").truthy();
    auto group = Table::record({{"isGroup", true},
                                {"anchorChildren", true},
                                {"anchorX", 0.5},
                                {"anchorY", 0.5},
                                {"_orient", true},
                                {"_x", 0.5},
                                {"_y", 0.5},
                                {"touch", touch}});
    auto dimmer = Table::record({{"type", "rect"},
                                 {"width", width},
                                 {"height", width},
                                 {"color", Table::list({0, 0, 0, kDimmerAlpha})},
                                 {"group", "group"}});
    auto text = Table::record({{"type", "text"},
                               {"text", "Ready?"},
                               {"font", rt.lookup("chalet")},
                               {"fontSize", small ? 30 : 25},
                               {"z", 1},
                               {"group", "group"}});
    return Table::record({{"group", group}, {"dimmer", dimmer}, {"readyText", text}});
}

std::shared_ptr<ReadyOverlay> ReadyOverlay::show(core::Runtime& rt, std::function<void()> onResume) {
    const auto stage = plugin::stage::Stage::of(rt, "The \"Ready?\" overlay");
    std::shared_ptr<ReadyOverlay> overlay(new ReadyOverlay(rt));
    overlay->onResume_ = std::move(onResume);
    std::weak_ptr<ReadyOverlay> weak = overlay;
    // The handler has to exist before the render that creates the group, so it is given a weak
    // pointer to an overlay that has no root yet. The event is the second argument; a call without
    // one is still taken but starts nothing.
    const Value touch = Value::function([weak](const Args& a) -> Value {
        auto self = weak.lock();
        if (!self) return false;
        return self->touch(a.size() > 1 ? a[1].table() : nullptr);
    });
    overlay->root_ = Value(stage->render(Value(description(rt, touch))).root);
    const Value text = overlay->root_.get("collection").get("readyText");
    // Without a text object text_ stays null, and the first step() then resumes at once instead of
    // counting.
    if (text.isObject()) overlay->text_ = text.asObject();
    return overlay;
}

bool ReadyOverlay::touch(const TableRef& event) {
    if (event && event->get("phase") == Value("ended")) start();
    return true;
}

void ReadyOverlay::start() {
    if (counting_ || removed_) return;  // a running countdown is not restarted
    counting_ = true;
    // step() lowers the number before it is seen, so 4 is written here to make 3 the first one
    // shown.
    if (text_) text_->set("text", "4");
    step();
}

// After start() this runs four times: 4 becomes 3, 3 becomes 2, 2 becomes 1, and the call that
// finds 1 resumes. Text that is not a number parses as 0 and goes straight to 1.
void ReadyOverlay::step() {
    if (removed_) return;
    auto keep = shared_from_this();  // the resume may drop the scene's reference
    const std::string shown = text();
    if (shown == "1" || !text_) {
        // The callback is taken out of the member before it runs, so a step() or remove() made
        // from inside it cannot run it again.
        if (auto resume = std::exchange(onResume_, nullptr)) resume();
        remove();
        return;
    }
    const long number = std::strtol(shown.c_str(), nullptr, 10);
    text_->set("text", std::to_string(number > 1 ? number - 1 : 1));
    // The previous tween left the text shrunk and transparent, so scale and alpha return to 1
    // before the next number fades.
    text_->set("xScale", 1);
    text_->set("yScale", 1);
    text_->set("alpha", 1);
    auto transition = rt_.module<display::Transition>("Transition");
    if (!transition)
        throw std::logic_error("The \"Ready?\" countdown needs the display framework (Transition)");
    std::weak_ptr<ReadyOverlay> weak = keep;
    transition->to(Value(text_), Table::record({{"xScale", kEndScale},
                                                {"yScale", kEndScale},
                                                {"alpha", 0},
                                                {"onComplete", Value::function([weak](const Args&) {
                                                     if (auto self = weak.lock()) self->step();
                                                     return Value();
                                                 })}}));
}

void ReadyOverlay::remove() {
    if (removed_) return;
    // Set before the cancel and the removal, so a nested call returns at once and a late tween end
    // stops at the top of step().
    removed_ = true;
    onResume_ = nullptr;
    if (auto transition = rt_.module<display::Transition>("Transition"); transition && text_)
        transition->cancel(Value(text_));
    if (auto display = rt_.module<display::Display>("Display"))
        display->remove({root_});
    else if (auto object = root_.object<platform::DisplayObject>())
        object->removeSelf();
}

std::string ReadyOverlay::text() const { return text_ ? text_->get("text").toString() : std::string(); }

}  // namespace kovira::scene::game
