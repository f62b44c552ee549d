#include "scene/gameOver/vButtons.hpp"

#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "util/ContentScale.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::gameOver {

namespace {

constexpr double kHitWidth = 1.4, kHitHeight = 1.8;  // of the sprite's size
constexpr double kSmallGrowth = 1.2;
// Where the side label's centre stands, as a share of the sprite's width from the
// screen edge: the middle of the part that shows, past the rounded end.
constexpr double kSideLabelAt = 0.42;
constexpr double kRetryLabelShare = 0.8;  // of the button's width
// How wide a button may grow for its label, as a share of the screen's width: a side
// button stays clear of the screen's middle, a centred one of the screen's edges.
constexpr double kSideLimit = 0.3, kPillLimit = 0.9;

std::shared_ptr<display::Display> displayOf(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The game-over buttons need the display framework");
    return display;
}

platform::DisplayObjectRef label(core::Runtime& rt, const platform::GroupRef& group, const char* text,
                                 double size, double x) {
    auto display = displayOf(rt);
    auto l = display->newText({Value(group), text, x, 0, rt.lookup("chalet"), size, 0.5, 0.5});
    group->set("label", Value(l));
    return l;
}

/// A side button: `mirrored` for the left edge (it extends to the right of x 0). It
/// widens for a long label (view::buttonWidthFor), keeping its rounded end's look.
platform::GroupRef sideButton(core::Runtime& rt, bool mirrored, const char* text, double labelShare) {
    auto display = displayOf(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    auto group = display->newGroup();
    auto frame = view::stretchFrame(rt, "sideButton");
    group->insert(frame);
    if (mirrored) frame->xScale = -frame->xScale;
    if (small) {
        frame->xScale *= kSmallGrowth;
        frame->yScale = frame->xScale;
    }
    const double scale = std::abs(frame->xScale);
    const double base = view::stretchWidth(*frame) * scale;
    const double h = frame->height() * std::abs(frame->yScale);
    const double side = mirrored ? 1 : -1;  // the direction the button sticks out in
    auto hit =
        display->newRect({Value(group), side * base / 2, 0, kHitWidth * base, kHitHeight * h, 0.5, 0.5});
    hit->alpha = 0;
    hit->isHitTestable = true;
    auto l = label(rt, group, text, small ? 18 : 12, 0);
    group->set("sprite", Value(frame));
    group->set("hitArea", Value(hit));
    const double limit = util::ScreenMetrics::read(rt).screenWidth * kSideLimit;
    std::weak_ptr<platform::Group> weakFrame = frame;
    std::weak_ptr<platform::DisplayObject> weakLabel = l, weakHit = hit;
    view::keepFitted(rt, *group, [=] {
        auto f = weakFrame.lock();
        auto t = weakLabel.lock();
        auto area = weakHit.lock();
        if (!f || !t || !area) return;
        const double w = view::buttonWidthFor(base, t->width(), labelShare, limit);
        view::setStretchWidth(*f, w / scale);
        // The open end lies on the screen edge (x 0 of the group).
        f->x = side * w / 2;
        t->x = side * (kSideLabelAt * base + (w - base) / 2);
        t->set("maxWidth", labelShare * w);
        area->x = side * w / 2;
        area->xScale = w / base;
    });
    return group;
}

}  // namespace

platform::GroupRef vRetryButton(core::Runtime& rt) {
    auto display = displayOf(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    auto group = display->newGroup();
    auto frame = view::stretchFrame(rt, "tryAgainButtonRect");
    group->insert(frame);
    group->set("sprite", Value(frame));
    auto l = label(rt, group, "TRY AGAIN", small ? 27 : 24, 0);
    const double base = view::stretchWidth(*frame);
    const double limit = util::ScreenMetrics::read(rt).screenWidth * kPillLimit;
    std::weak_ptr<platform::Group> weakFrame = frame;
    std::weak_ptr<platform::DisplayObject> weakLabel = l;
    view::keepFitted(rt, *group, [=] {
        auto f = weakFrame.lock();
        auto t = weakLabel.lock();
        if (!f || !t) return;
        const double w = view::buttonWidthFor(base, t->width(), kRetryLabelShare, limit);
        view::setStretchWidth(*f, w);
        t->set("maxWidth", kRetryLabelShare * w);
    });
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
