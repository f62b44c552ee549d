/*
 * Builds the tap-calibration screen as a single display group and exposes its parts to script code
 * by name. CalibrateView::create measures the screen, adds the dimmer, the texts, the circle and
 * the buttons, and finally sets the controller path on the group. The result texts and the buttons
 * start hidden. openCalibration doesn't call create itself: it hands the stage the view's module
 * path, while makeCalibrateView supplies a constructor function that does.
 */
#include "scene/calibrate/vCalibrate.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "plugin/Stage/Stage.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::calibrate {

namespace {

Value asValue(const platform::DisplayObjectRef& o) { return Value(std::static_pointer_cast<Object>(o)); }

}  // namespace

std::shared_ptr<CalibrateView> CalibrateView::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vCalibrate needs the display framework");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const double w = metrics.screenWidth, h = metrics.screenHeight;
    const Value chalet = rt.lookup("chalet");

    auto view = std::make_shared<CalibrateView>();
    // Optional, unlike the display: without this module the view is still built, just without the
    // injected methods.
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = view;
        methods->inject(asObject);
    }
    const Value parent = asValue(view);

    // Square and larger than either side, so it covers the screen in both orientations.
    const double side = std::max(w, h) * 1.5;
    // Added before the other children, so they are drawn over it. On a 320 by 480 screen the side
    // is 480 * 1.5 = 720 units.
    view->dimmer_ = display->newRect({parent, w / 2, h / 2, side, side});
    display::setFillColor(*view->dimmer_, {0, 0, 0});
    view->dimmer_->alpha = kDimmerAlpha;
    view->dimmer_->isHitTestable = true;

    view->title_ = display->newText({parent, "CALIBRATE", w / 2, h * 0.12, chalet, kTitleSize, 0.5, 0.5});
    display::setFillColor(*view->title_, {kTitleColor[0], kTitleColor[1], kTitleColor[2]});
    view->title_->set("maxWidth", w * 0.9);
    view->hint_ =
        display->newText({parent, "TAP ON EVERY BEAT", w / 2, h * 0.25, chalet, kTextSize, 0.5, 0.5});
    display::setFillColor(*view->hint_, {1, 1, 1});
    view->hint_->set("maxWidth", w * 0.9);

    view->circle_ = display->newCircle({parent, w / 2, h * 0.5, kCircleRadius});
    display::setFillColor(*view->circle_, {kCircleColor[0], kCircleColor[1], kCircleColor[2]});
    display::setStrokeColor(*view->circle_, {1, 1, 1});
    view->circle_->strokeWidth = 3;

    // Result and figure sit 14 units above and below the circle's centre, well inside its radius
    // of 36, so they overlap the circle whenever both are visible.
    view->result_ = display->newText({parent, "OFFSET", w / 2, h * 0.5 - 14, chalet, kTextSize, 0.5, 0.5});
    display::setFillColor(*view->result_, {1, 1, 1});
    view->result_->set("maxWidth", w * 0.9);
    view->figure_ = display->newText({parent, " ", w / 2, h * 0.5 + 14, chalet, kTitleSize, 0.5, 0.5});
    display::setFillColor(*view->figure_, {kCircleColor[0], kCircleColor[1], kCircleColor[2]});
    view->result_->isVisible = view->figure_->isVisible = false;

    // The text is made first because the touch area takes twice its height, but it is inserted
    // after the area so that it lies in front.
    auto button = [&](const char* label, double x) {
        auto group = display->newGroup();
        auto text = display->newText({label, 0, 0, chalet, kButtonSize, 0.5, 0.5});
        display::setFillColor(*text, {1, 1, 1});
        text->set("maxWidth", w * 0.3);
        auto area = display->newRect({asValue(group), 0, 0, w * 0.3, text->height() * 2});
        // An alpha of 0 would normally take the rectangle out of hit testing; isHitTestable keeps
        // it touchable while unseen.
        area->alpha = 0;
        area->isHitTestable = true;
        group->insert(text);
        group->x = x;
        group->y = h * 0.82;
        group->set("text", asValue(text));
        group->isVisible = false;
        view->insert(group);
        return group;
    };
    // The centres are 0.32 of the width apart and each area is 0.3 wide, so neighbouring buttons
    // never share a touch point.
    view->save_ = button("SAVE", w * 0.18);
    // Another round; "TRY AGAIN" is the verdict's own word.
    view->again_ = button("CALIBRATE", w * 0.5);
    view->cancel_ = button("CANCEL", w * 0.82);

    view->set("_controller", Value(std::string("/") + kCalibrateController));
    return view;
}

// The screen's own names win; any other key falls through to the group.
Value CalibrateView::get(const std::string& key) const {
    if (key == "dimmer") return asValue(dimmer_);
    if (key == "title") return asValue(title_);
    if (key == "hint") return asValue(hint_);
    if (key == "circle") return asValue(circle_);
    if (key == "result") return asValue(result_);
    if (key == "figure") return asValue(figure_);
    if (key == "save") return asValue(save_);
    if (key == "again") return asValue(again_);
    if (key == "cancel") return asValue(cancel_);
    return Group::get(key);
}

Value makeCalibrateView(core::Runtime& rt) {
    // The function holds the runtime by reference, so the runtime must outlive it. Each call
    // builds a new view.
    return Value::function([&rt](const Args&) { return Value(CalibrateView::create(rt)); });
}

void openCalibration(core::Runtime& rt) {
    plugin::stage::Stage::of(rt, "Calibration")
        ->render(Value(Table::record({{"calibrate", std::string("/") + kCalibrateView}})));
}

}  // namespace kovira::scene::calibrate
