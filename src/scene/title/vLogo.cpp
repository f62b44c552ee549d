/*
 * Builds the logo group from its own sprite sheet and takes it down again. `create` opens the
 * sheet, takes the still image from it and places one highlight per letter by that image's size.
 * The view holds the sheet accessor until `clean`, which drops the sprites and the sheet together.
 * Callers by name reach the same operation through `get`, which makes the function value on first
 * request and keeps it.
 */
#include "scene/title/vLogo.hpp"

#include <stdexcept>
#include <string>

#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/DisplayMethods.hpp"

namespace kovira::scene::title {

namespace {
constexpr const char* kLetters = "kovira";
}  // namespace

std::shared_ptr<LogoView> LogoView::create(core::Runtime& rt) {
    auto atlas = rt.module<display::Atlas>("Atlas");
    if (!atlas) throw std::runtime_error("vLogo: the atlas is not loaded");
    auto view = std::make_shared<LogoView>(rt);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = view;
        methods->inject(asObject);
    }
    // Its own accessor: the sheet lives as long as the title screen shows and is
    // released by `clean`.
    view->sheet_ = atlas->open(kSheet);
    view->image_ = view->sheet_->still("logo");
    if (!view->image_) throw std::runtime_error("The sprite name: logo was not found!");
    view->image_->alpha = 0;
    view->insert(view->image_);

    // content size: the image's own size at its scale (the group is not on the stage yet)
    const double w = view->image_->width() * view->image_->xScale;
    const double h = view->image_->height() * view->image_->yScale;
    auto options = Table::record({{"loopCount", 1}, {"time", kHighlightMs}});
    for (std::size_t i = 0; i < kHighlightAt.size(); ++i) {
        // The index picks both the letter and its fractions, so `kLetters` and `kHighlightAt` must
        // keep the same order and length: i = 0 asks for "k_highlight_".
        auto sprite = view->sheet_->clip(std::string(1, kLetters[i]) + "_highlight_", options);
        // The offset is relative to the image's position: with w = 400 the first highlight sits
        // 176 units to its left (−0.44 × 400).
        sprite->x = view->image_->x + kHighlightAt[i][0] * w;
        sprite->y = view->image_->y + kHighlightAt[i][1] * h;
        view->insert(sprite);
        view->highlights_->push(Value(sprite));
    }

    view->anchorChildren = true;
    view->anchorX = view->anchorY = 0.5;
    view->startScale_ = view->xScale;
    view->set("_controller", true);
    view->set("_orient", true);
    view->set("_x", 0.5);
    view->set("_y", 0.25);
    return view;
}

std::shared_ptr<platform::Sprite> LogoView::highlight(std::size_t i) const {
    return highlights_->at(i).object<platform::Sprite>();
}

void LogoView::clean() {
    if (cleaned_) return;
    // Set before the work starts, so a call that comes back in while the group is being removed
    // returns at once.
    cleaned_ = true;
    removeSelf();
    highlights_->items().clear();
    image_.reset();
    if (sheet_) sheet_->clean();
    sheet_.reset();
}

Value LogoView::get(const std::string& key) const {
    if (key == "logo") return image_ ? Value(image_) : Value();
    if (key == "highlights") return Value(highlights_);
    if (key == "startScale") return startScale_;
    if (key == "clean") {
        if (cleanFn_.isNil()) {
            // The view stores this function itself, so a strong pointer in the capture would form
            // a cycle and keep the view alive. With the weak one, a call after the view is gone
            // does nothing.
            std::weak_ptr<LogoView> weak =
                std::static_pointer_cast<LogoView>(std::const_pointer_cast<Object>(shared_from_this()));
            cleanFn_ = Value::function([weak](const Args&) {
                if (auto self = weak.lock()) self->clean();
                return Value();
            });
        }
        return cleanFn_;
    }
    return Group::get(key);
}

Value makeLogoView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(LogoView::create(rt)); });
}

}  // namespace kovira::scene::title
