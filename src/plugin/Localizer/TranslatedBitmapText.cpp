/*
 * Offers each property read or write to Translatable first and leaves the names it declines to
 * BitmapText.
 */
#include "plugin/Localizer/TranslatedBitmapText.hpp"

namespace kovira::plugin {

Value TranslatedBitmapText::get(const std::string& key) const {
    if (auto v = translatableField(key)) return *v;
    return BitmapText::get(key);
}

void TranslatedBitmapText::set(const std::string& key, Value v) {
    if (!setTranslatableField(key, v)) BitmapText::set(key, std::move(v));
}

}  // namespace kovira::plugin
