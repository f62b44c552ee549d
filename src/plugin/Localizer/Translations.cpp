/*
 * Decodes a table of texts per language and finds entries in it by key or by base-language text.
 * `load` checks and reads the file, then hands the decoded table to the constructor, which builds
 * the reverse index; `find` goes through `entry`, which falls back on that index. The index is
 * filled once, so a base text changed later in the shared model table is not found through it.
 */
#include "plugin/Localizer/Translations.hpp"

#include <filesystem>
#include <system_error>

#include "core/Runtime.hpp"
#include "io/Resources.hpp"

namespace kovira::plugin {

// A null model becomes an empty table, so lookups need no null check.
Translations::Translations(TableRef model, std::string baseLanguage)
    : model_(model ? std::move(model) : Table::make()), base_(std::move(baseLanguage)) {
    for (const auto& [key, value] : model_->fields()) {
        auto entry = value.table();
        const Value baseText = entry ? entry->get(base_) : Value();
        if (!baseText.isText()) {
            withoutBase_.push_back(key);
            continue;
        }
        // Two entries with the same base text: the later key wins; which one is
        // not promised to anyone.
        reverse_[baseText.asText()] = key;
    }
}

Translations Translations::load(const core::Runtime& rt, const std::string& modelPath,
                                std::string baseLanguage) {
    const std::string path = modelPath + ".json";
    std::filesystem::path file;
    try {
        file = io::resolve(rt, path);
    } catch (const io::ResourceError&) {
        throw LocalizerError(kInvalidModelPath);
    }
    // With an error_code a file system failure counts as false here rather than throwing its own
    // exception type, so callers get a LocalizerError.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) throw LocalizerError(kInvalidModelPath);

    Value decoded;
    try {
        decoded = io::load(rt, path);
    } catch (const io::ResourceError&) {
        // There but unreadable: nothing decodes from it.
        throw LocalizerError(kBadModelJson);
    }
    // A model is one JSON object; a bare text, number or list cannot be looked up in.
    auto model = decoded.table();
    if (!model || model->length() != 0) throw LocalizerError(kBadModelJson);
    return Translations(std::move(model), std::move(baseLanguage));
}

TableRef Translations::entry(const Value& text) const {
    if (!text.isText()) return nullptr;
    // A key wins over a base text: with keys "Share" and "shareMessage", the latter reading
    // "Share" in the base language, the text "Share" finds the first entry.
    if (auto byKey = model_->get(text.asText()).table()) return byKey;
    auto it = reverse_.find(text.asText());
    return it == reverse_.end() ? nullptr : model_->get(it->second).table();
}

std::optional<std::string> Translations::keyOf(const std::string& baseText) const {
    auto it = reverse_.find(baseText);
    if (it == reverse_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Translations::find(const Value& text, const std::string& language) const {
    auto e = entry(text);
    if (!e) return std::nullopt;
    const Value translated = e->get(language);
    if (!translated.isText()) return std::nullopt;
    return translated.asText();
}

Value translationsModule(core::Runtime& rt) {
    return Value(Translations::load(rt, "model/translations").model());
}

}  // namespace kovira::plugin
