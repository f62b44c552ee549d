#include "scene/gameOver/vButtons.hpp"

#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::gameOver {

namespace {

constexpr double kHitWidth = 1.4, kHitHeight = 1.8;  // of the sprite's size
constexpr double kSmallGrowth = 1.2;
// Where the side label's centre stands, as a share of the sprite's width from the
// screen edge: the middle of the part that shows, past the rounded end.
constexpr double kSideLabelAt = 0.42;

std::shared_ptr<display::Display> displayOf(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The game-over buttons need the display framework");
    return display;
}

platform::DisplayObjectRef label(core::Runtime& rt, const platform::GroupRef& group, const char* text, double size,
                                 double maxWidth, double x) {
    auto display = displayOf(rt);
    auto l = display->newText({Value(group), text, x, 0, rt.lookup("chalet"), size, 0.5, 0.5});
    l->set("maxWidth", maxWidth);
    group->set("label", Value(l));
    return l;
}

/// A side button: `mirrored` for the left edge (it extends to the right of x 0).
platform::GroupRef sideButton(core::Runtime& rt, bool mirrored, const char* text, double labelShare) {
    auto display = displayOf(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    auto group = display->newGroup();
    auto sprite = view::spriteFrame(rt, "sideButton");
    group->insert(sprite);
    // The sprite's open end lies on the screen edge (x 0 of the group).
    sprite->anchorX = 1;
    sprite->anchorY = 0.5;
    if (mirrored) sprite->xScale = -sprite->xScale;
    if (small) {
        sprite->xScale *= kSmallGrowth;
        sprite->yScale = sprite->xScale;
    }
    const double w = sprite->width() * std::abs(sprite->xScale);
    const double h = sprite->height() * std::abs(sprite->yScale);
    const double side = mirrored ? 1 : -1;  // the direction the button sticks out in
    auto hit = display->newRect({Value(group), side * w / 2, 0, kHitWidth * w, kHitHeight * h, 0.5, 0.5});
    hit->alpha = 0;
    hit->isHitTestable = true;
    group->set("sprite", Value(sprite));
    group->set("hitArea", Value(hit));
    label(rt, group, text, small ? 18 : 12, labelShare * w, side * kSideLabelAt * w);
    return group;
}

}  // namespace

platform::GroupRef vRetryButton(core::Runtime& rt) {
    auto display = displayOf(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    auto group = display->newGroup();
    auto sprite = view::spriteFrame(rt, "tryAgainButtonRect");
    group->insert(sprite);
    group->set("sprite", Value(sprite));
    label(rt, group, "TRY AGAIN", small ? 27 : 24, 0.8 * sprite->width() * std::abs(sprite->xScale), 0);
    return group;
}

platform::GroupRef vMenuButton(core::Runtime& rt) { return sideButton(rt, true, "MENU", 0.7); }

platform::GroupRef vShareButton(core::Runtime& rt) { return sideButton(rt, false, "SHARE", 0.6); }

void addButtonModules(core::ModuleTable& table) {
    auto add = [&table](const char* path, platform::GroupRef (*make)(core::Runtime&)) {
        table.add(path, [make](core::Runtime& rt) {
            return Value::function([&rt, make](const Args&) { return Value(make(rt)); });
        });
    };
    add("com.kovira.gameOver.vRetryButton", vRetryButton);
    add("com.kovira.gameOver.vMenuButton", vMenuButton);
    add("com.kovira.gameOver.vShareButton", vShareButton);
}

}  // namespace kovira::scene::gameOver
