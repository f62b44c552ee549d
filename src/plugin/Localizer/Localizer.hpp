#pragma once
// The Localizer plug-in ("com.plugin.Localizer.plugin"): shows every text of the game
// in the player's language. It loads the translation model, looks texts up in the
// current language (`language` in the data store, read at each lookup), and
// `translate` switches the language, re-translates every text on the screen and
// sends LOCALIZER.translated.
//
// Published as `Localizer`, an object whose `getModel` and `translate` are function
// fields, so game code reaches it by name like any plug-in and C++ code can take the
// typed object (`rt.lookup("Localizer").object<plugin::Localizer>()`).
//
// Options: `model` (required, path without ".json"), `debug` (only true counts: texts
// without a translation show as "[" + text + "]"), `language` (the base language,
// "en" by default; it becomes the data store's default `language`).

#include <memory>
#include <optional>
#include <string>

#include "plugin/Localizer/Translatable.hpp"
#include "plugin/Localizer/Translations.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class Localizer : public Object {
  public:
    /// Loads the plug-in: sets `Defaults.language` to the base language (creating the
    /// global `Defaults` record when start-up has not), then loads and indexes the
    /// model. Throws LocalizerError ("Whoops! Invalid path to the model",
    /// "Localizer: Bad JSON file"). Entries without a base-language text are reported
    /// on the console and left out of the reverse index.
    static std::shared_ptr<Localizer> load(core::Runtime& rt, const Value& options);

    std::string typeName() const override { return "Localizer"; }
    /// `getModel` and `translate` as function values; other names as any object.
    Value get(const std::string& key) const override;

    /// The translation model itself (shared, not a copy).
    const TableRef& getModel() const { return translations_.model(); }
    /// Sets `language` in the data store (announced by DATA.set), turns the text
    /// fonts to that language's CJK face, resets every
    /// translatable text of the attached display tree in tree order, then sends
    /// LOCALIZER.translated.
    void translate(const Value& code);

    /// A text in the current language: its entry's text for `language`; otherwise
    /// "[" + text + "]" with `debug`, the text itself without. Nil stays nil.
    Value lookup(const Value& text) const;
    /// The current language code from the data store ("" when it holds none).
    std::string language() const;
    /// The model's text for the entry `key` in the current language; none when the model
    /// has no such entry or no text of it in that language.
    std::optional<std::string> entry(const std::string& key) const;
    bool debug() const { return debug_; }
    const Translations& translations() const { return translations_; }

    /// The tree `translate` walks (the plug-in attaches the platform display's); until
    /// one is attached it resets nothing.
    void attachDisplayTree(std::shared_ptr<const DisplayTree> tree) { tree_ = std::move(tree); }

  private:
    Localizer(core::Runtime& rt, Translations translations, bool debug);

    core::Runtime& rt_;
    Translations translations_;
    bool debug_;
    std::shared_ptr<const DisplayTree> tree_;
    Value getModelFn_, translateFn_;
};

/// Adds "com.plugin.Localizer.plugin" (a factory taking the options record and giving
/// {"Localizer", the Localizer, true}), its event list "com.plugin.Localizer.events"
/// (group localizer: translated) and the game module "com.kovira.model.Translations".
void addLocalizerModules(core::ModuleTable& table);

}  // namespace kovira::plugin
