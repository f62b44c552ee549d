#include "scene/game/vLightRing.hpp"

#include <cmath>
#include <numbers>

#include "controller/LightPanel.hpp"
#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "events/Dispatcher.hpp"
#include "scene/StageEvent.hpp"
#include "util/ContentScale.hpp"
#include "view/GlitchRing.hpp"

namespace kovira::scene::game {

std::shared_ptr<LightRingView> LightRingView::create(core::Runtime& rt) {
    auto ring = std::make_shared<LightRingView>(rt);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = ring;
        methods->inject(asObject);
    }
    const double radius = util::ScreenMetrics::read(rt).screenHeight * 0.5 - 16;
    ring->radius_ = radius;
    for (int i = 1; i <= 8; ++i) {
        // θ is measured from the downward y axis (screen y grows downwards)
        const double theta = (157.5 - 45.0 * (i - 1)) * std::numbers::pi / 180;
        auto panel = controller::LightPanel::create(rt, std::sin(theta) * radius, std::cos(theta) * radius,
                                                    22.5 + 45.0 * (i - 1), radius / 158, ring);
        panel->num = i;
        ring->panels_->push(Value(panel));
    }

    const double width = ring->panel(1)->preScaleWidth();
    ring->glitch1_ = view::newGlitchRing(rt, width, kGlitchColor1);
    ring->glitch2_ = view::newGlitchRing(rt, width, kGlitchColor2);
    ring->glitch1_->alpha = ring->glitch2_->alpha = 0;
    ring->glitch1_->set("z", -2);
    ring->glitch2_->set("z", -1);

    if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher")) {
        // A view dropped before any STAGE.ready takes its listener along (the view may
        // outlive the runtime: the handle holds the dispatcher weakly).
        std::weak_ptr<LightRingView> weak = ring;
        ring->readyListener_ = dispatcher->connect(Value(kStageEvent), [weak](const TableRef& event) {
            auto self = weak.lock();
            if (self && event->get("phase") == Value("ready")) self->placeGlitchRings(event);
        });
    }

    ring->anchorChildren = true;
    ring->anchorX = ring->anchorY = 0.5;
    ring->gameScale_ = ring->xScale;
    ring->set("_controller", true);
    ring->set("_orient", true);
    ring->set("_x", 0.5);
    ring->set("_y", 0.5);
    ring->set("z", 10);
    return ring;
}

void LightRingView::placeGlitchRings(const TableRef& readyEvent) {
    readyListener_.reset();
    // The scene's root group inserts by z, so the rings land behind the ring (z 10);
    // a plain group takes them at the back, placed where the stage would centre them.
    const Value root = readyEvent->get("collection").get("stage");
    if (const Value insert = root.get("insert"); insert.isFunction()) {
        insert.call({Value(glitch1_), Value(glitch2_)});
        return;
    }
    if (auto group = root.object<platform::Group>()) {
        const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
        for (const auto& glitch : {glitch2_, glitch1_}) {
            glitch->x = metrics.centerX;
            glitch->y = metrics.centerY;
            group->insert(1, glitch);
        }
    }
}

std::shared_ptr<controller::LightPanel> LightRingView::panel(std::size_t i) const {
    return panels_->at(i).object<controller::LightPanel>();
}

Value LightRingView::get(const std::string& key) const {
    if (key == "panels") return Value(panels_);
    if (key == "glitchRing1") return Value(std::static_pointer_cast<Object>(glitch1_));
    if (key == "glitchRing2") return Value(std::static_pointer_cast<Object>(glitch2_));
    if (key == "gameScale") return gameScale_;
    return Group::get(key);
}

Value makeLightRingView(core::Runtime& rt) {
    // the stage calls a view module's value without arguments
    return Value::function([&rt](const Args&) { return Value(LightRingView::create(rt)); });
}

}  // namespace kovira::scene::game
