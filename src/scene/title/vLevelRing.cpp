#include "scene/title/vLevelRing.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "controller/LightPanel.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

std::shared_ptr<LevelRingView> LevelRingView::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The level ring needs the display framework");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    const Value chalet = rt.lookup("chalet");

    auto ring = std::make_shared<LevelRingView>(rt);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = ring;
        methods->inject(asObject);
    }
    const Value parent(std::static_pointer_cast<Object>(ring));
    // The texts are placeholders until the ring is activated.
    ring->buttonLabel_ = display->newText({parent, "DENSITY", 0, 0, chalet, 32, 0.5, 1});
    ring->trackLabel_ = display->newText({parent, "track 1", 0, 0, chalet, small ? 16 : 12, 0.5, 0});
    display::setFillColor(*ring->trackLabel_, {kTrackGrey, kTrackGrey, kTrackGrey});
    ring->timeLabel_ = display->newText({parent, "BEST:", 0, kTimeLineGap, chalet, small ? 14 : 10, 0.5, 0});

    auto panels = display->newGroup();
    const double r = radius(metrics.screenHeight);
    for (int i = 1; i <= 8; ++i) {
        const double a = -45.0 * (i - 1) * std::numbers::pi / 180;
        auto panel = controller::LightPanel::create(rt, r * std::sin(a), r * std::cos(a),
                                                    180 + 45.0 * (i - 1), r / 158, panels);
        panel->num = i;
        // Shown large, plate, light and gloss overlap over much of the screen: drawn as
        // one image while the panel holds its look.
        panel->flatten = true;
        ring->panels_->push(Value(panel));
    }
    panels->anchorChildren = true;
    panels->anchorY = 0.5;
    ring->insert(panels);
    panels->y = kPanelGap + panels->height() * 0.5;
    panels->set("startY", panels->y);
    ring->panelGroup_ = panels;

    ring->anchorChildren = true;
    ring->anchorX = ring->anchorY = 0.5;
    ring->x = metrics.centerX;
    ring->y = metrics.screenBottom + metrics.screenHeight;
    ring->isVisible = false;
    ring->set("startY", ring->y);
    ring->set("startWidth", ring->contentWidth());
    ring->set("startScale", ring->xScale);
    ring->set("_controller", true);
    return ring;
}

std::shared_ptr<controller::LightPanel> LevelRingView::panel(std::size_t i) const {
    return panels_->at(i).object<controller::LightPanel>();
}

Value LevelRingView::get(const std::string& key) const {
    // A part that is not set gives an empty value instead of one wrapped round a null pointer.
    auto object = [](const auto& o) { return o ? Value(std::static_pointer_cast<Object>(o)) : Value(); };
    if (key == "buttonLabel") return object(buttonLabel_);
    if (key == "trackLabel") return object(trackLabel_);
    if (key == "timeLabel") return object(timeLabel_);
    if (key == "panelGroup") return object(panelGroup_);
    if (key == "panels") return Value(panels_);
    return Group::get(key);
}

platform::Bounds LevelRingView::restBox() const {
    platform::Bounds box;
    for (const auto& child : children()) {
        if (child != panelGroup_) {
            box.add(child->localTransform().apply(child->localBox()));
            continue;
        }
        // The panel group turns about the centre of its children (it anchors them at
        // 0.5, 0.5 horizontally and vertically): unturned, its box is that many units
        // around its position.
        const double w = child->width() * std::abs(child->xScale),
                     h = child->height() * std::abs(child->yScale);
        box.add(platform::Bounds{child->x - child->anchorX * w, child->y - child->anchorY * h,
                                 child->x + (1 - child->anchorX) * w, child->y + (1 - child->anchorY) * h});
    }
    return box;
}

platform::Affine LevelRingView::anchorShift() const {
    if (!anchorChildren) return {};
    const platform::Bounds box = restBox();
    if (box.empty()) return {};
    return platform::Affine::translate(-(box.xMin + anchorX * box.width()),
                                       -(box.yMin + anchorY * box.height()));
}

Value makeLevelRingView(core::Runtime& rt) {
    // the stage calls a view module's value without arguments
    return Value::function([&rt](const Args&) { return Value(LevelRingView::create(rt)); });
}

}  // namespace kovira::scene::title
