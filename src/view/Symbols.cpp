/*
 * Keeps one symbol image in step with a colour and the option: show and the option listener both
 * end in refresh, which alone makes the picture, from the place and alpha stored so far.
 */
#include "view/Symbols.hpp"

#include "core/Runtime.hpp"
#include "view/Sprites.hpp"

namespace kovira::view {

std::string symbolFrameName(const TableRef& color) {
    if (!color) return "";
    const std::string name = color->get("name").text().value_or("");
    for (const char* known : {"red", "yellow", "blue", "orange", "green", "purple"})
        if (name == known) return "symbol_" + name;
    return "";
}

bool colourBlindAidOn(core::Runtime& rt) { return rt.options().get().colourBlindAid; }

SymbolBadge::SymbolBadge(core::Runtime& rt, const platform::GroupRef& parent, Place place)
    : rt_(rt), parent_(parent), place_(place) {
    onChange_ = rt.options().listen([this](const core::Options& now, const core::Options& before) {
        if (now.colourBlindAid != before.colourBlindAid) refresh();
    });
}

SymbolBadge::~SymbolBadge() {
    // The listener captures this, so it goes before the members it would use.
    onChange_ = {};
    if (image_) image_->removeSelf();
}

void SymbolBadge::show(const TableRef& color) {
    color_ = color;
    refresh();
}

void SymbolBadge::moveTo(double x, double y) {
    place_.x = x;
    place_.y = y;
    if (image_) {
        image_->x = x;
        image_->y = y;
    }
}

void SymbolBadge::setAlpha(double alpha) {
    alpha_ = alpha;
    if (image_) image_->alpha = alpha;
}

void SymbolBadge::refresh() {
    const std::string want = colourBlindAidOn(rt_) ? symbolFrameName(color_) : "";
    // Compares names, not records: red given twice keeps its image.
    if (want == shown_) return;
    if (image_) image_->removeSelf();
    image_ = nullptr;
    shown_ = want;
    auto parent = parent_.lock();
    if (want.empty() || !parent || parent->removed()) {
        // Left at the wanted name, shown_ would claim an image that was not made, and the check
        // above would stop a later refresh from trying again.
        shown_.clear();
        return;
    }
    image_ = spriteFrame(rt_, want);
    image_->x = place_.x;
    image_->y = place_.y;
    // Multiplied, not set: the frame may arrive with a scale that brings a high-resolution sheet
    // back to content units.
    image_->xScale *= place_.scale;
    image_->yScale *= place_.scale;
    image_->rotation = place_.rotation;
    image_->alpha = alpha_;
    parent->insert(image_);
}

}  // namespace kovira::view
