/*
 * Assembles the pad from sprite frames, then sizes and places it on the screen and sets the
 * properties the stage reads. The indicator groups are inserted between the background and the
 * centre pieces, so the order of the steps in `create` matters. The radius and band are measured
 * from the finished pieces, and `get` and `set` expose part of the fields by name.
 */
#include "scene/game/vLightPad.hpp"

#include <cmath>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::game {

namespace {

// A frame anchored as asked, at the origin of `parent`.
platform::DisplayObjectRef part(core::Runtime& rt, const std::string& name, double ax, double ay,
                                const platform::GroupRef& parent) {
    auto frame = view::spriteFrame(rt, name);
    frame->anchorX = ax;
    frame->anchorY = ay;
    frame->x = frame->y = 0;
    parent->insert(frame);
    return frame;
}

}  // namespace

std::shared_ptr<LightPadView> LightPadView::create(core::Runtime& rt) {
    auto pad = std::make_shared<LightPadView>();
    // Each round piece is drawn as a half anchored at its straight edge and a mirrored
    // copy, which meet at the pad's centre.
    pad->circleLeft = part(rt, "circleBg", 1, 0.5, pad);
    pad->circle = part(rt, "circleBg", 1, 0.5, pad);
    // Negating the scale, instead of assigning -1, keeps the size the frame came with.
    pad->circle->xScale = -pad->circle->xScale;
    for (int i = 1; i <= 8; ++i) {
        auto group = std::make_shared<platform::Group>();
        // Group 1 is turned 202.5 degrees and group 8 517.5, which equals 157.5, so the eight
        // stand 45 degrees apart.
        group->rotation = 157.5 + 45.0 * i;
        pad->insert(group);
        pad->indicatorGroups[static_cast<std::size_t>(i - 1)] = group;
    }
    pad->centerLeft = part(rt, "centerCircleBg", 1, 0.5, pad);
    pad->centerRight = part(rt, "centerCircleBg", 1, 0.5, pad);
    pad->centerRight->xScale = -pad->centerRight->xScale;
    pad->lights = std::make_shared<platform::Group>();
    pad->insert(pad->lights);
    // Anchored at its bottom edge, this half stands above the origin and the flipped one hangs
    // below it, so the height of either is the ring's radius.
    pad->topRing = part(rt, "whiteCenterRing", 0.5, 1, pad->lights);
    pad->bottomRing = part(rt, "whiteCenterRing", 0.5, 1, pad->lights);
    pad->bottomRing->yScale = -pad->bottomRing->yScale;

    const double screenHeight = rt.lookup("screenHeight").number().value_or(rt.platform().contentHeight());
    // Measured only once the pieces are in. With a `screenHeight` of 320 and a height of 544 the
    // scale is 272 / 544 = 0.5; a height of 0 skips the division.
    if (const double h = pad->height(); h > 0) pad->xScale = pad->yScale = (screenHeight - kScreenMargin) / h;
    pad->startScale = pad->xScale;
    pad->x = rt.lookup("centerX").number().value_or(rt.platform().contentWidth() / 2);
    pad->y = rt.lookup("centerY").number().value_or(screenHeight / 2);
    pad->set("_controller", true);
    pad->set("_orient", true);
    pad->set("_x", 0.5);
    pad->set("_y", 0.5);
    pad->set("z", 1);
    // Without the module the pad is still returned, just without the injected methods.
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = pad;
        methods->inject(asObject);
    }
    return pad;
}

double LightPadView::ringRadius() const {
    // The mirrored half has a negative yScale, hence the absolute value.
    return bottomRing ? bottomRing->height() * std::abs(bottomRing->yScale) : 0;
}

double LightPadView::bandWidth() const {
    // One half's width is the pad's full radius: 100 wide with a ring radius of 40 gives a band of
    // 60.
    return circle ? circle->width() * std::abs(circle->xScale) - ringRadius() : 0;
}

platform::GroupRef LightPadView::indicatorGroup(int i) const {
    // The range is tested before the cast, since 0 would wrap to a huge index.
    return i >= 1 && i <= 8 ? indicatorGroups[static_cast<std::size_t>(i - 1)] : nullptr;
}

Value LightPadView::get(const std::string& key) const {
    auto ref = [](const platform::DisplayObjectRef& o) { return o ? Value(o) : Value(); };
    if (key == "circle") return ref(circle);
    if (key == "topRing") return ref(topRing);
    if (key == "bottomRing") return ref(bottomRing);
    if (key == "lights") return ref(lights);
    if (key == "startScale") return startScale;
    return Group::get(key);
}

void LightPadView::set(const std::string& key, Value v) {
    if (key == "startScale") {
        // A value that is not a number keeps the old one; the pad's actual xScale and yScale stay
        // untouched either way.
        startScale = v.number().value_or(startScale);
        return;
    }
    Group::set(key, std::move(v));
}

Value makeLightPadView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(LightPadView::create(rt)); });
}

}  // namespace kovira::scene::game
