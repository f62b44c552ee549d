/*
 * Derives the image suffix and the screen geometry from the platform's scale, content size and
 * origin, and publishes them by name. Metrics travel in two steps: they are computed and stored
 * under their names, then layouts read them back through the runtime. Because of that detour,
 * readers get the adjusted values in `u` instead of the raw geometry.
 */
#include "util/ContentScale.hpp"

#include <cmath>

#include "core/Runtime.hpp"

namespace kovira::util {

// The tests run from the top down, and both 0.5 and 0.3 fall through to "@2".
std::string suffixForScale(double scale) {
    if (scale >= 1) return "";
    if (scale > 0.5) return "@1_5";
    if (scale < 0.3) return "@4";
    return "@2";
}

// 0.33333 becomes 3333.3, is raised to 3334 and comes out as about 0.3334.
double adjustedScaleFor(double scale) {
    // Rounded in whole ten-thousandths; a tiny guard keeps 0.5 from becoming 0.5001
    // through binary representation.
    return std::ceil(scale * 10000.0 - 1e-9) * 0.0001;
}

ScreenMetrics computeScreenMetrics(const platform::Platform& p) {
    ScreenMetrics m{};
    const double w = p.contentWidth(), h = p.contentHeight();
    m.centerX = w / 2;
    m.centerY = h / 2;
    m.screenX = p.screenOriginX();
    m.screenY = p.screenOriginY();
    // The origin is the offset of the screen's corner from the content's, and the same margin is
    // assumed on the opposite side. Content 480 wide with origin -20 gives a width of 520, from
    // -20 to 500.
    m.screenWidth = w - 2 * m.screenX;
    m.screenHeight = h - 2 * m.screenY;
    m.screenLeft = m.screenX;
    m.screenTop = m.screenY;
    m.screenRight = m.screenX + m.screenWidth;
    m.screenBottom = m.screenY + m.screenHeight;
    // These repeat the screen's size, margins included, and not the platform's content size that
    // the calculation started from.
    m.contentWidth = m.screenWidth;
    m.contentHeight = m.screenHeight;
    return m;
}

ScreenMetrics ScreenMetrics::read(const core::Runtime& rt) {
    auto metric = [&rt](const char* name) { return rt.lookup(name).number().value_or(0); };
    ScreenMetrics m{};
    m.centerX = metric("centerX");
    m.centerY = metric("centerY");
    m.screenX = metric("screenX");
    m.screenY = metric("screenY");
    m.screenWidth = metric("screenWidth");
    m.screenHeight = metric("screenHeight");
    m.screenLeft = metric("screenLeft");
    m.screenTop = metric("screenTop");
    m.screenRight = metric("screenRight");
    m.screenBottom = metric("screenBottom");
    m.contentWidth = metric("contentWidth");
    m.contentHeight = metric("contentHeight");
    return m;
}

void publishScreenMetrics(core::Runtime& rt, Object& target) {
    const ScreenMetrics m = computeScreenMetrics(rt.platform());
    const bool amazon = rt.lookup("Platform").get("model") == Value("amazon");
    // `target` gets the true value on every device; just the copy in `u` is changed. The changes
    // must agree with each other: taking 10 off the height and the bottom moves the middle up by
    // 5, so a height of 320 centred at 160 becomes 310 centred at 155.
    auto put = [&](const char* name, double value, double kindleChange) {
        target.set(name, value);
        rt.u()->set(name, amazon ? value + kindleChange : value);
    };
    put("centerX", m.centerX, 0);
    put("centerY", m.centerY, -5);
    put("screenX", m.screenX, 0);
    put("screenY", m.screenY, 0);
    put("screenWidth", m.screenWidth, 0);
    put("screenHeight", m.screenHeight, -10);
    put("screenLeft", m.screenLeft, 0);
    put("screenRight", m.screenRight, 0);
    put("screenTop", m.screenTop, 0);
    put("screenBottom", m.screenBottom, -10);
    put("contentWidth", m.contentWidth, 0);
    put("contentHeight", m.contentHeight, -10);
}

ContentScale::ContentScale(core::Runtime& rt) {
    // The horizontal scale alone decides the suffix and the adjusted scale.
    const double scale = rt.platform().contentScaleX();
    auto& g = *rt.globals();
    g.set("scale", scale);
    g.set("suffix", suffixForScale(scale));
    g.set("adjustedScale", adjustedScaleFor(scale));
    g.set("magicWidth", 380);
    g.set("magicHeight", 570);
}

}  // namespace kovira::util
