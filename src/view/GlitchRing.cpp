/*
 * Builds a group of eight tinted light sprites spaced evenly on a circle sized from the screen
 * height, and exposes the builder to dynamic callers. The module's `new` function turns loose
 * arguments into a width and a colour, then hands them to the typed builder, which does the
 * checking and the layout.
 */
#include "view/GlitchRing.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "util/ContentScale.hpp"
#include "view/Sprites.hpp"

namespace kovira::view {

platform::GroupRef newGlitchRing(core::Runtime& rt, double width, platform::Color rgb) {
    // Written as a negated test so that NaN is refused too; the width is a divisor below.
    if (!(width > 0)) throw std::invalid_argument("GlitchRing.new: the panel width must be positive");
    auto display = rt.module<display::Display>("Display");
    auto group = display ? display->newGroup() : std::make_shared<platform::Group>();
    // A screen height of 360 gives 158, at which the radius factor in the scale below is 1.
    const double radius = util::ScreenMetrics::read(rt).screenHeight * 0.5 - 22;
    const double contentScale = rt.lookup("scale").number().value_or(1);
    // The frames are drawn from pixels: width / scale is a panel's width in them.
    const double s = 132 * (radius / 158) / (width / contentScale);
    for (int i = 1; i <= 8; ++i) {
        // Counts down from 157.5° so that sine and cosine give x and y directly. Light 1 lands at
        // about (0.38, -0.92) times the radius, just right of the top, and light 8 mirrors it on
        // the left.
        const double theta = (157.5 - 45.0 * (i - 1)) * std::numbers::pi / 180;
        auto light = spriteFrame(rt, "whiteLight");
        light->x = std::sin(theta) * radius;
        light->y = std::cos(theta) * radius;
        light->rotation = 22.5 + 45.0 * (i - 1);
        light->alpha = kGlitchLightAlpha;
        light->fill = rgb;
        light->xScale = light->yScale = s;
        group->insert(light);
    }
    group->anchorChildren = true;
    group->anchorX = group->anchorY = 0.5;
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.5);
    return group;
}

Value makeGlitchRing(core::Runtime& rt) {
    auto module = std::make_shared<Object>();
    // The function keeps a plain pointer, so the runtime must outlive it.
    core::Runtime* runtime = &rt;
    module->set("new", Value::function([runtime](const Args& a) {
                    // A missing or non-numeric width becomes 0, which newGlitchRing rejects by
                    // throwing.
                    const double width = a.empty() ? 0 : a[0].number().value_or(0);
                    platform::Color rgb;
                    if (a.size() > 1)
                        if (const auto list = a[1].table())
                            rgb = {static_cast<float>(list->at(1).number().value_or(1)),
                                   static_cast<float>(list->at(2).number().value_or(1)),
                                   static_cast<float>(list->at(3).number().value_or(1)), 1};
                    return Value(newGlitchRing(*runtime, width, rgb));
                }));
    return Value(module);
}

}  // namespace kovira::view
