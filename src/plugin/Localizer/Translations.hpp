#pragma once
// The translation model: one record from a key (a base-language text such as
// "NEW BEST", or a name such as `shareMessage`) to a record of texts per language
// code. Loaded from "<model>.json" in the resource directory; a reverse index built
// once at load maps each entry's base-language text back to its key, so that a text
// written in the base language finds its entry even where the key is another word.
//
// A lookup costs two keyed reads: the entry by name, else through the reverse index.

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::plugin {

/// Thrown when the model cannot be loaded; the message is the one start-up stops with.
class LocalizerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The model file does not exist (or its path leaves the resource directory).
inline constexpr const char* kInvalidModelPath = "Whoops! Invalid path to the model";
/// The model file exists but does not decode to a JSON object.
inline constexpr const char* kBadModelJson = "Localizer: Bad JSON file";

class Translations {
  public:
    /// Indexes a decoded model. Entries that are not records, or that lack a text for
    /// the base language, stay reachable by their key but are left out of the reverse
    /// index; their keys are listed by `entriesWithoutBase`.
    explicit Translations(TableRef model, std::string baseLanguage = "en");

    /// Reads and decodes "<modelPath>.json" from the resource directory. Throws
    /// LocalizerError with kInvalidModelPath when there is no such file, with
    /// kBadModelJson when it does not decode to a JSON object.
    static Translations load(const core::Runtime& rt, const std::string& modelPath,
                             std::string baseLanguage = "en");

    /// The decoded model itself (shared, not a copy).
    const TableRef& model() const { return model_; }
    const std::string& baseLanguage() const { return base_; }

    /// The entry a text finds: the entry named by it, else the entry whose base-language
    /// text it is; null for anything else (numbers included: the keys are texts).
    TableRef entry(const Value& text) const;
    /// The key whose entry has this base-language text.
    std::optional<std::string> keyOf(const std::string& baseText) const;
    /// The text's translation into `language`; absent when the text finds no entry or
    /// the entry has no text for that language.
    std::optional<std::string> find(const Value& text, const std::string& language) const;

    /// Keys of entries without a base-language text (in key order).
    const std::vector<std::string>& entriesWithoutBase() const { return withoutBase_; }

  private:
    TableRef model_;
    std::string base_;
    std::unordered_map<std::string, std::string> reverse_;
    std::vector<std::string> withoutBase_;
};

/// The game module `model.Translations` (PACKAGE + "model.Translations"): the same
/// model, decoded afresh from "model/translations.json" when the module is loaded.
/// Throws LocalizerError like the plug-in when the file is missing or undecodable.
Value translationsModule(core::Runtime& rt);

}  // namespace kovira::plugin
