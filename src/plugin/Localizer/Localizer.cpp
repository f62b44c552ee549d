/*
 * Connects the game's texts to the translation model and keeps them in step with the current
 * language. The factory added by addLocalizerModules runs load, attaches the display tree, then
 * gives Display and Fonts makers whose texts hold the localiser weakly. Such a text asks lookup
 * for what to show, and lookup reads the language from the data store at each call instead of
 * keeping a copy. translate writes that same value and then resets the tree, which sends each
 * Translatable back through lookup. Objects that are not Translatable keep the text they have.
 */
#include "plugin/Localizer/Localizer.hpp"

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "display/Fonts.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Localizer/TranslatedBitmapText.hpp"
#include "plugin/Localizer/TranslatedParagraph.hpp"
#include "plugin/Localizer/TranslatedText.hpp"

namespace kovira::plugin {

std::shared_ptr<Localizer> Localizer::load(core::Runtime& rt, const Value& options) {
    const Value modelOption = options.get("model");
    const Value languageOption = options.get("language");
    const std::string base = languageOption.isText() ? languageOption.asText() : "en";
    const bool debug = options.get("debug") == Value(true);

    TableRef defaults = rt.globals()->get("Defaults").table();
    if (!defaults) {
        defaults = Table::make();
        rt.globals()->set("Defaults", defaults);
    }
    // An existing Defaults record keeps its other fields. This happens before the model is
    // checked, so the default language is set even when load goes on to throw.
    defaults->set("language", base);

    if (!modelOption.isText()) throw LocalizerError(kInvalidModelPath);
    Translations translations = Translations::load(rt, modelOption.asText(), base);
    for (const auto& key : translations.entriesWithoutBase())
        rt.print("Localizer: entry \"" + key + "\" has no \"" + base + "\" text");

    std::shared_ptr<Localizer> self(new Localizer(rt, std::move(translations), debug));
    // The two function values are stored in the object itself, so a strong capture would form a
    // cycle and the localiser would never be freed. Once it is gone, getModel gives nil and
    // translate does nothing.
    std::weak_ptr<Localizer> weak = self;
    self->getModelFn_ = Value::function([weak](const Args&) -> Value {
        auto me = weak.lock();
        return me ? Value(me->getModel()) : Value();
    });
    self->translateFn_ = Value::function([weak](const Args& args) -> Value {
        if (auto me = weak.lock()) me->translate(args.empty() ? Value() : args.front());
        return {};
    });
    return self;
}

Localizer::Localizer(core::Runtime& rt, Translations translations, bool debug)
    : rt_(rt), translations_(std::move(translations)), debug_(debug) {}

Value Localizer::get(const std::string& key) const {
    if (key == "getModel") return getModelFn_;
    if (key == "translate") return translateFn_;
    return Object::get(key);
}

std::string Localizer::language() const {
    auto data = rt_.module<core::Data>("Data");
    if (!data) return {};
    const Value code = data->get(Value("language"));
    return code.isText() ? code.asText() : std::string();
}

// Reads the model by key alone, without the reverse index that lookup uses, so a base-language
// text that differs from its key finds nothing here.
std::optional<std::string> Localizer::entry(const std::string& key) const {
    const Value text = getModel()->get(key).get(language());
    if (!text.isText()) return std::nullopt;
    return text.asText();
}

// An untranslated value comes back as it was given, so a number stays a number; with debug it
// becomes text, 12 giving "[12]".
Value Localizer::lookup(const Value& text) const {
    if (text.isNil()) return text;
    if (auto found = translations_.find(text, language())) return Value(*found);
    if (debug_) return Value("[" + text.toString() + "]");
    return text;
}

// The language is stored first because the font choice and each lookup during the reset read it
// back through language(). The event goes last, so its listeners find the texts already changed.
void Localizer::translate(const Value& code) {
    if (auto data = rt_.module<core::Data>("Data")) data->set(Value("language"), code);
    // The CJK face follows the language before the texts are reset, so they are measured
    // and fitted with the glyphs they will be drawn with.
    if (const auto& fonts = platform::DisplaySystem::of(rt_.platform()).fonts())
        fonts->setLanguage(language());
    if (tree_) resetTexts(*tree_, tree_->root());
    // Without a LOCALIZER record among the constants the language still changes, but no event is
    // sent.
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (dispatcher && rt_.constant("LOCALIZER").table())
        dispatcher->send(events::phase(rt_, "LOCALIZER", "translated"));
}

void addLocalizerModules(core::ModuleTable& table) {
    table.add("com.plugin.Localizer.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args& args) -> Value {
            auto localizer = Localizer::load(rt, args.empty() ? Value() : args.front());
            localizer->attachDisplayTree(std::make_shared<PlatformDisplayTree>(rt.platform()));
            // From now on every text the display factory makes is a translating one.
            if (auto display = rt.module<display::Display>("Display")) {
                std::weak_ptr<const Localizer> weak = localizer;
                // The display system is fetched at each call, not when the maker is installed. If
                // the localiser is gone by then, the maker falls back to an ordinary platform
                // text.
                display->setTextMaker(
                    [weak, &rt](const platform::TextOptions& o,
                                const platform::GroupRef& parent) -> std::shared_ptr<platform::Text> {
                        auto& system = platform::DisplaySystem::of(rt.platform());
                        if (auto l = weak.lock()) return newTranslatedText(l, system, o, parent);
                        return system.newText(o, parent);
                    });
                display->setParagraphMaker(
                    [weak, &rt](const std::string& text, double width,
                                const TableRef& format) -> std::shared_ptr<display::Paragraph> {
                        // The weak pointer is passed on unlocked: Translatable locks it at each
                        // assignment and shows the text unchanged when that fails.
                        return std::make_shared<TranslatedParagraph>(rt, text, width, format, weak);
                    });
            }
            if (auto fonts = rt.module<display::Fonts>("Fonts")) {
                std::weak_ptr<const Localizer> weak = localizer;
                fonts->setDefaultMaker([weak](std::shared_ptr<display::GlyphGroup> glyphs)
                                           -> std::shared_ptr<display::BitmapText> {
                    return std::make_shared<TranslatedBitmapText>(std::move(glyphs), weak);
                });
            }
            return Value(Table::list({"Localizer", Value(localizer), true}));
        });
    });
    table.add("com.plugin.Localizer.events", [](core::Runtime&) {
        return Value(Table::record({{"localizer", Table::list({"translated"})}}));
    });
    table.add("com.kovira.model.Translations", [](core::Runtime& rt) { return translationsModule(rt); });
}

}  // namespace kovira::plugin
