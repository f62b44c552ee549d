/*
 * Keeps one screen-sized rectangle whose touch listener asks killTouch whether to swallow a touch.
 * killTouches builds or reuses it and empties the allowed list, so allowTouchFrom has to be called
 * afterwards. allowTouches removes the rectangle and forgets the list.
 */
#include "display/TouchBlocker.hpp"

#include "core/Runtime.hpp"
#include "platform/display/DisplaySystem.hpp"

namespace kovira::display {

void DisplayTouchBlocker::killTouches() {
    auto& sys = platform::DisplaySystem::of(rt_.platform());
    // A rectangle that was removed from the display by other means is built anew.
    if (!blocker_ || blocker_->removed()) {
        const double left = rt_.lookup("screenLeft").number().value_or(0);
        const double top = rt_.lookup("screenTop").number().value_or(0);
        const double w = rt_.lookup("screenWidth").number().value_or(rt_.platform().contentWidth());
        const double h = rt_.lookup("screenHeight").number().value_or(rt_.platform().contentHeight());
        auto rect = sys.newRect(left, top, w, h);
        rect->anchorX = rect->anchorY = 0;
        rect->fill = {0, 0, 0, 0};
        rect->isHitTestable = true;
        rect->addEventListener("touch", [this](const TableRef& e) { return killTouch(e); });
        blocker_ = rect;
    }
    blocker_->toFront();
    allowed_.clear();
}

void DisplayTouchBlocker::allowTouchFrom(const Args& objects) {
    for (const auto& v : objects)
        if (auto o = v.object<platform::DisplayObject>()) allowed_.push_back(o);
}

void DisplayTouchBlocker::allowTouches() {
    if (blocker_) blocker_->removeSelf();
    blocker_.reset();
    allowed_.clear();
}

// True swallows the touch, false lets it through. An allowed object spanning x 10 to 50 still
// passes a touch at x 50, if y fits too.
bool DisplayTouchBlocker::killTouch(const TableRef& touch) {
    const double x = touch->get("x").number().value_or(0), y = touch->get("y").number().value_or(0);
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < allowed_.size(); ++i) {
        auto o = allowed_[i].lock();
        if (!o || o->removed() || !o->parent()) {
            gone.push_back(i);
            continue;
        }
        const auto b = o->contentBounds();
        if (x >= b.xMin && x <= b.xMax && y >= b.yMin && y <= b.yMax) return false;
    }
    // Erasing from the back keeps the remaining indices valid: with 1 and 3 gone, 3 goes first.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        allowed_.erase(allowed_.begin() + static_cast<std::ptrdiff_t>(*it));
    return true;
}

}  // namespace kovira::display
