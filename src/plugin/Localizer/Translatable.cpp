#include "plugin/Localizer/Translatable.hpp"

#include "plugin/Localizer/Localizer.hpp"

namespace kovira::plugin {

namespace {
// The text an object shows for a looked-up value: numbers in their console form,
// nothing for nil.
std::string shownText(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNil()) return {};
    return v.toString();
}
}  // namespace

void Translatable::assignText(const Value& text) {
    // Copied first: `text` may be a reference to original_ itself (resetText).
    Value given = text;
    original_ = given;
    auto localizer = localizer_.lock();
    showText(shownText(localizer ? localizer->lookup(given) : given));
    if (kind_ != TextKind::Paragraph && maxWidth_) fit();
}

void Translatable::assignMaxWidth(double width) {
    maxWidth_ = width;
    if (kind_ == TextKind::Plain) fit();
}

void Translatable::fit() {
    setBothScales(1);
    const double width = widthOnScreen();
    if (width > 0 && width > *maxWidth_) setBothScales(*maxWidth_ / width);
}

std::size_t resetTexts(const DisplayTree& tree, const ObjectRef& node) {
    std::size_t count = 0;
    if (!node) return count;
    for (const auto& child : tree.children(node)) {
        if (!child) continue;
        if (!tree.children(child).empty()) {
            count += resetTexts(tree, child);
        } else if (auto* text = dynamic_cast<Translatable*>(child.get())) {
            text->resetText();
            ++count;
        }
    }
    return count;
}

}  // namespace kovira::plugin
