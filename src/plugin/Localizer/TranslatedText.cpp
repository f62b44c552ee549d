/*
 * Builds the translating text objects that the display's text maker hands out, and shows the
 * platform's display tree to the localiser as plain object references. Property access tries
 * Translatable first and falls back to platform::Text.
 */
#include "plugin/Localizer/TranslatedText.hpp"

#include "plugin/Localizer/Localizer.hpp"

namespace kovira::plugin {

TranslatedText::TranslatedText(std::weak_ptr<const Localizer> localizer, platform::FontLibraryRef fonts,
                               const platform::TextOptions& o)
    : platform::Text(std::move(fonts), "", o.font, o.fontSize, o.width, o.height, o.align),
      Translatable(std::move(localizer), TextKind::Plain) {
    x = o.x;
    y = o.y;
    // The base starts with an empty text, so the untranslated one enters only here. It has to wait
    // for the constructor body, since assignText calls virtual methods this class overrides.
    assignText(Value(o.text));
}

Value TranslatedText::get(const std::string& key) const {
    if (auto v = translatableField(key)) return *v;
    return platform::Text::get(key);
}

void TranslatedText::set(const std::string& key, Value v) {
    if (!setTranslatableField(key, v)) platform::Text::set(key, std::move(v));
}

std::shared_ptr<TranslatedText> newTranslatedText(const std::shared_ptr<const Localizer>& localizer,
                                                  platform::DisplaySystem& display,
                                                  const platform::TextOptions& options,
                                                  const platform::GroupRef& parent) {
    // Without a parent the text goes on the stage.
    auto text = std::make_shared<TranslatedText>(localizer, display.fonts(), options);
    (parent ? parent : display.stage())->insert(text);
    return text;
}

ObjectRef PlatformDisplayTree::root() const { return platform::DisplaySystem::of(platform_).stage(); }

std::vector<ObjectRef> PlatformDisplayTree::children(const ObjectRef& node) const {
    std::vector<ObjectRef> kids;
    auto* group = dynamic_cast<platform::Group*>(node.get());
    // An empty list makes resetTexts treat the node as having nothing to walk into.
    if (!group) return kids;
    for (const auto& child : group->children()) kids.push_back(child);
    return kids;
}

}  // namespace kovira::plugin
