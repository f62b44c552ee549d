#include "scene/title/vLevelSelect.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {
constexpr double kFontSize = 50;
constexpr double kGrey = 0.9;
constexpr double kMaxWidthShare = 0.6;  // of screenWidth
}  // namespace

platform::GroupRef newLevelSelectView(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The \"LEVEL SELECT\" title needs the display framework");
    auto group = display->newGroup();
    auto text = display->newText({Value(std::static_pointer_cast<Object>(group)), "LEVEL SELECT", 0, 0,
                                  rt.lookup("chalet"), kFontSize});
    display::setFillColor(*text, {kGrey, kGrey, kGrey});
    text->set("maxWidth", util::ScreenMetrics::read(rt).screenWidth * kMaxWidthShare);

    group->anchorChildren = true;
    group->anchorX = 0.5;
    group->anchorY = 1;
    group->alpha = 0;
    group->set("startScale", group->xScale);
    group->set("text", Value(std::static_pointer_cast<Object>(text)));
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.32);
    group->set("_screenY", "top");
    group->set("_controller", true);
    return group;
}

Value makeLevelSelectView(core::Runtime& rt) {
    return Value::function(
        [&rt](const Args&) { return Value(std::static_pointer_cast<Object>(newLevelSelectView(rt))); });
}

}  // namespace kovira::scene::title
