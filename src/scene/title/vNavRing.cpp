#include "scene/title/vNavRing.hpp"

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

namespace {
// The `COLORS` entry lighting panel i: blue, orange, purple, green, twice round.
constexpr int kPanelColor[8] = {4, 3, 2, 1, 4, 3, 2, 1};
}  // namespace

std::shared_ptr<NavRingView> NavRingView::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vNavRing needs the display framework");
    const auto colors = rt.lookup("COLORS").table();
    if (!colors) throw std::runtime_error("vNavRing: COLORS is not defined");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);

    auto ring = std::make_shared<NavRingView>(rt);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = ring;
        methods->inject(asObject);
    }
    // The factory puts every new object on the stage; the ring takes its parts from there.
    ring->label_ = display->newText({"PLAY", 0, 0, rt.lookup("chalet"), kLabelSize, 0.5, 1});
    display::setFillColor(*ring->label_, {0, 0.87, 1});
    ring->insert(ring->label_);
    // A translation wider than most of the screen is scaled down to fit.
    ring->label_->set("maxWidth", metrics.screenWidth * 0.9);

    ring->panelGroup_ = display->newGroup();
    ring->insert(ring->panelGroup_);
    const double r = radiusFor(metrics.screenHeight);
    for (int i = 1; i <= 8; ++i) {
        const double a = -45.0 * (i - 1) * std::numbers::pi / 180;
        auto panel = controller::LightPanel::create(rt, r * std::sin(a), r * std::cos(a),
                                                    180 + 45.0 * (i - 1), r / 158, ring->panelGroup_);
        panel->num = i;
        // Shown large, plate, light and gloss overlap over much of the screen: drawn as
        // one image while the panel holds its look.
        panel->flatten = true;
        const auto color = colors->at(static_cast<std::size_t>(kPanelColor[i - 1])).table();
        if (!color)
            throw std::runtime_error("vNavRing: COLORS has no entry " + std::to_string(kPanelColor[i - 1]));
        panel->setPanelColor(color);
        ring->panels_->push(Value(panel));
    }
    ring->panelGroup_->anchorChildren = true;
    ring->panelGroup_->anchorX = 0.5;
    ring->panelGroup_->anchorY = 0.5;
    ring->panelGroup_->x = 0;
    ring->panelGroup_->y = kLabelGap + ring->panelGroup_->height() / 2;

    // The ring is anchored at the centre of its parts as built, once: anchoring it anew
    // while the panel group turns would move the label and the arc up and down with
    // the turning group's box.
    const auto box = ring->localBox();
    const double cx = (box.xMin + box.xMax) / 2, cy = (box.yMin + box.yMax) / 2;
    for (const auto& part : {ring->label_, platform::DisplayObjectRef(ring->panelGroup_)}) {
        part->x -= cx;
        part->y -= cy;
    }
    ring->anchorChildren = false;
    ring->anchorX = ring->anchorY = 0.5;
    ring->x = metrics.centerX;
    ring->y = metrics.screenBottom + metrics.screenHeight;
    ring->startScale_ = ring->xScale;
    ring->set("_controller", true);
    return ring;
}

std::shared_ptr<controller::LightPanel> NavRingView::panel(std::size_t i) const {
    return panels_->at(i).object<controller::LightPanel>();
}

Value NavRingView::get(const std::string& key) const {
    if (key == "buttonLabel") return Value(std::static_pointer_cast<Object>(label_));
    if (key == "panelGroup") return Value(std::static_pointer_cast<Object>(panelGroup_));
    if (key == "panels") return Value(panels_);
    if (key == "startScale") return startScale_;
    return Group::get(key);
}

Value makeNavRingView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(NavRingView::create(rt)); });
}

}  // namespace kovira::scene::title
