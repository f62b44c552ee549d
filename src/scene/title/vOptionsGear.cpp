#include "scene/title/vOptionsGear.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "platform/KeyFocus.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/options/vOptions.hpp"
#include "scene/title/SceneTouch.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {

Value asValue(const platform::DisplayObjectRef& o) { return Value(std::static_pointer_cast<Object>(o)); }

}  // namespace

std::shared_ptr<OptionsGear> OptionsGear::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vOptionsGear needs the display framework");
    auto view = std::make_shared<OptionsGear>(rt);
    std::weak_ptr<OptionsGear> weak = view;

    if (rt.platform().device().id == "desktop") {
        const util::ScreenMetrics m = util::ScreenMetrics::read(rt);
        view->gear_ = display->newGroup();
        const Value gear = asValue(view->gear_);
        // Teeth first, so that the ring's stroke covers their inner ends.
        for (int i = 0; i < kTeeth; ++i) {
            const double a = 2 * std::numbers::pi * i / kTeeth;
            auto tooth = display->newRect({gear, std::sin(a) * kRadius, -std::cos(a) * kRadius, 4.5, 6});
            tooth->rotation = 360.0 * i / kTeeth;
            display::setFillColor(*tooth, {kGrey, kGrey, kGrey});
        }
        auto ring = display->newCircle({gear, 0, 0, kRadius - 1.5});
        display::setFillColor(*ring, {0, 0, 0, 0});
        display::setStrokeColor(*ring, {kGrey, kGrey, kGrey});
        ring->strokeWidth = 3.5;
        view->gear_->x = m.screenRight - kMargin;
        view->gear_->y = m.screenTop + kMargin;
        view->area_ =
            display->newRect({asValue(view), view->gear_->x, view->gear_->y, kTouchSide, kTouchSide});
        view->area_->alpha = 0;
        view->area_->isHitTestable = true;
        view->insert(view->gear_);
        view->area_->addEventListener("touch", [weak](const TableRef& event) {
            auto self = weak.lock();
            if (!self) return false;
            if (event && event->get("phase") == Value("ended")) self->open();
            return true;  // the gear's touches never turn the ring
        });
    }
    view->keys_ = rt.platform().onKey([weak](const std::string& key) {
        auto self = weak.lock();
        if (!self || key != "o") return;
        auto& focus = platform::KeyFocus::of(self->rt_.platform());
        if (focus.isFor(0) && self->open()) focus.take();
    });
    return view;
}

bool OptionsGear::open() {
    auto stage = plugin::stage::Stage::published(rt_);
    const platform::GroupRef scene = stage ? stage->getCurrentScene() : nullptr;
    if (!scene || !hearsOwnTouch(*scene) || options::optionsOpen(rt_)) return false;
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("BUTTON_SFX"));
    options::openOptions(rt_);
    return true;
}

Value OptionsGear::get(const std::string& key) const {
    if (key == "gear") return gear_ ? asValue(gear_) : Value();
    if (key == "area") return area_ ? asValue(area_) : Value();
    return Group::get(key);
}

Value makeOptionsGearView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(OptionsGear::create(rt)); });
}

}  // namespace kovira::scene::title
