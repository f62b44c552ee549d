#include "plugin/Localizer/Translatable.hpp"

#include <algorithm>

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

bool Translatable::setTranslatableField(const std::string& key, const Value& value) {
    if (key == "text") {
        assignText(value);
        return true;
    }
    if (key == "maxWidth") {
        // Only a number is a width; anything else is stored as nothing.
        if (value.isNumber()) {
            assignMaxWidth(value.asNumber());
        } else {
            maxWidth_.reset();
            if (kind_ == TextKind::Plain) setBothScales(1);
        }
        return true;
    }
    return false;
}

std::optional<Value> Translatable::translatableField(const std::string& key) const {
    if (key == "originalTranslation") return original_;
    if (key == "maxWidth") return maxWidth_ ? Value(*maxWidth_) : Value();
    if (key == "resetText") {
        const auto* self = dynamic_cast<const Object*>(this);
        if (!self) return Value();
        std::weak_ptr<const Object> weak = self->weak_from_this();
        return Value::function([weak](const Args&) -> Value {
            auto object = std::const_pointer_cast<Object>(weak.lock());
            if (auto* text = dynamic_cast<Translatable*>(object.get())) text->resetText();
            return {};
        });
    }
    return std::nullopt;
}

void Translatable::fit() {
    setBothScales(1);
    const double width = widthOnScreen();
    if (width > 0 && width > *maxWidth_) setBothScales(*maxWidth_ / width);
}

std::optional<std::size_t> newTextTextPosition(const Args& args) {
    auto isText = [&](std::size_t i) { return i < args.size() && (args[i].isText() || args[i].isNumber()); };
    if (isText(0)) return 0;
    if (isText(1)) return 1;
    return std::nullopt;
}

Args newTextPassedArguments(const Args& args) {
    constexpr std::size_t kPassed = 10;
    return Args(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min(args.size(), kPassed)));
}

std::size_t resetTexts(const DisplayTree& tree, const ObjectRef& node) {
    std::size_t count = 0;
    if (!node) return count;
    for (const auto& child : tree.children(node)) {
        if (!child) continue;
        // A translatable group (a bitmap text holds its glyphs) is reset as one text;
        // walking into it would leave it in the old language.
        if (auto* text = dynamic_cast<Translatable*>(child.get())) {
            text->resetText();
            ++count;
        } else if (!tree.children(child).empty()) {
            count += resetTexts(tree, child);
        }
    }
    return count;
}

}  // namespace kovira::plugin
