/*
 * Picks one scale for a title from its unscaled size and the screen's, and applies it again
 * whenever the stage or the language changes. Both kinds of event reach `handle` through one
 * listener; it passes an orientation to `fit`, which takes the smaller of a width rule and a
 * height limit. The last orientation seen is kept for translation events, from which none is read.
 */
#include "scene/title/cLevelSelect.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/DisplayObject.hpp"
#include "scene/StageEvent.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {
// The event name of the localiser's group.
const char* const kLocalizerEvent = "localizerEvent";
}  // namespace

std::optional<double> levelSelectScale(bool isDefaultOrientation, double startScale, double width,
                                       double screenWidth, double screenHeight) {
    // The negated comparison also turns away NaN, which a plain width <= 0 would let through to
    // the divisions.
    if (!(width > 0) || !std::isfinite(width)) return std::nullopt;
    if (!isDefaultOrientation) return screenHeight * 0.8 / width;
    // With a screen 320 wide and a title 400 wide the limit is 0.4: a startScale of 0.3 stays,
    // while 0.5 is replaced by 0.56, which fills 70 % of the width.
    return startScale > screenWidth * 0.5 / width ? screenWidth * 0.7 / width : startScale;
}

std::optional<double> levelSelectHeightCap(double height, double bottom) {
    if (!(height > 0) || !std::isfinite(height) || !(bottom > 0)) return std::nullopt;
    // Room for the ink above the box (an "Å" rises about a tenth of the box over it)
    // and a margin of a twentieth of that distance to the edge.
    constexpr double kInkAboveBox = 0.1, kMargin = 0.05;
    // A height of 100 and a bottom of 110 give 0.95: the box is then 95 tall and the ink above it
    // 9.5, which leaves 5.5 free at the top.
    return bottom * (1 - kMargin) / (height * (1 + kInkAboveBox));
}

cLevelSelect::cLevelSelect(core::Runtime& rt, const ObjectRef& view)
    : rt_(rt), dispatcher_(rt.module<events::Dispatcher>("Dispatcher")), view_(view) {
    if (!dispatcher_.lock()) throw std::runtime_error("cLevelSelect: the dispatcher is not loaded");
}

std::shared_ptr<cLevelSelect> cLevelSelect::create(core::Runtime& rt, const ObjectRef& view) {
    if (!view) throw std::invalid_argument("cLevelSelect needs the \"LEVEL SELECT\" view");
    std::shared_ptr<cLevelSelect> self(new cLevelSelect(rt, view));
    std::weak_ptr<cLevelSelect> weak = self;
    const Value listener = Value::function([weak](const Args& a) {
        if (auto c = weak.lock()) c->handle(a.empty() ? nullptr : a[0].table());
        return Value();
    });
    auto dispatcher = self->dispatcher_.lock();
    self->stage_ = dispatcher->connect(Value(kStageEvent), listener);
    self->localizer_ = dispatcher->connect(Value(kLocalizerEvent), listener);
    return self;
}

cLevelSelect::~cLevelSelect() = default;

void cLevelSelect::unsubscribe() {
    stage_.reset();
    localizer_.reset();
}

void cLevelSelect::handle(const TableRef& event) {
    if (!event) return;
    const Value name = event->get("name");
    if (name == Value(kStageEvent)) {
        if (event->get("phase") == Value("change")) return unsubscribe();
        lastDefault_ = event->get("isDefaultOrientation") != Value(false);
        fit(lastDefault_);
    } else if (name == Value(kLocalizerEvent) && event->get("phase") == Value("translated")) {
        // A translated text may have a new width, so the old scale no longer fits.
        fit(lastDefault_);
    }
}

void cLevelSelect::fit(bool isDefaultOrientation) {
    auto view = std::dynamic_pointer_cast<platform::DisplayObject>(view_.lock());
    if (!view) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const auto scale = levelSelectScale(isDefaultOrientation, view->get("startScale").number().value_or(1),
                                        view->width(), metrics.screenWidth, metrics.screenHeight);
    // A title without a measurable width keeps the scale it has.
    if (!scale) return;
    // The group's bottom edge stands 32 % of the screen height below the top.
    const auto cap =
        levelSelectHeightCap(view->height(), metrics.screenHeight * view->get("_y").number().value_or(0));
    // Without a usable height or `_y` there is no cap, and the width rule decides alone.
    view->xScale = view->yScale = cap ? std::min(*scale, *cap) : *scale;
}

Value makeLevelSelectController(core::Runtime& rt) {
    return Value::function([&rt](const Args& a) {
        return Value(cLevelSelect::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
