/*
 * Builds font records and the bitmap texts drawn with them. init publishes a system font record as
 * a global, while bitmap opens a sheet, stores its record among the constants and makes text
 * creation reachable from the Display module. newBitmapText takes such a record from its options,
 * builds the glyphs, wraps them in a text object and puts that on the stage. Callers that go by
 * name reach the same methods through get, whose functions hold the module only weakly.
 */
#include "display/Fonts.hpp"

#include <stdexcept>

#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "util/Print.hpp"

namespace kovira::display {

// The lister is a static function, so the print module keeps no reference to this object. Without
// a print module the step is skipped.
Fonts::Fonts(core::Runtime& rt) : rt_(rt) {
    if (auto print = rt.module<util::Print>("Print")) print->setFontLister(&Fonts::fontNames);
}

std::vector<std::string> Fonts::fontNames() {
    // The names the platform's font library resolves to a face of its own.
    return {"Chalet-LondonNineteenSeventy", "Chalet-LondonNineteenSeventyBold", "native.systemFont",
            "native.systemFontBold"};
}

TableRef Fonts::init(const std::string& fontName, const std::string& globalName,
                     std::optional<double> xOffset, std::optional<double> yOffset) {
    const bool ios = rt_.lookup("Platform").get("ios").truthy();
    // Off iOS a given offset is dropped: an xOffset of 2 is stored as 0. The caller gets the same
    // record that is published as the global.
    auto record = Table::record({{"name", fontName},
                                 {"xOffset", ios ? xOffset.value_or(0) : 0.0},
                                 {"yOffset", ios ? yOffset.value_or(0) : 0.0}});
    rt_.globals()->set(globalName, record);
    return record;
}

TableRef Fonts::bitmap(const std::string& sheetPath, const std::string& fontName,
                       std::optional<double> kerning) {
    auto atlas = rt_.module<Atlas>("Atlas");
    if (!atlas) throw std::logic_error("Fonts.bitmap needs the Atlas module");
    auto record = Table::record(
        {{"name", fontName}, {"sheet", Value(atlas->open(sheetPath))}, {"kerning", kerning.value_or(4)}});
    // The sheet is opened first, so a failure there leaves no constant behind. A name already
    // taken throws here, before Display is touched.
    rt_.C()->set(fontName, record);
    if (auto display = rt_.module<Display>("Display"); display && display->get("newBitmapText").isNil()) {
        // The weak reference keeps the function stored in Display from owning this module; once
        // the module is gone, calls give nil.
        std::weak_ptr<Fonts> weak = std::static_pointer_cast<Fonts>(shared_from_this());
        display->set("newBitmapText", Value::function([weak](const Args& a) -> Value {
                         auto me = weak.lock();
                         return me ? Value(me->newBitmapText(arg(a, 0).table())) : Value();
                     }));
    }
    return record;
}

void Fonts::print() const {
    std::string out;
    for (const auto& name : fontNames()) out += (out.empty() ? "" : "\n") + name;
    rt_.print(out);
}

std::shared_ptr<BitmapText> Fonts::newBitmapText(const TableRef& options, const BitmapTextMaker& make) {
    if (!options) throw std::invalid_argument("Display.newBitmapText needs an options record");
    const TableRef font = options->get("font").table();
    if (!font) throw std::invalid_argument("Display.newBitmapText needs a bitmap font");
    auto glyphs = std::make_shared<GlyphGroup>(rt_, font, options->get("fontSize").number());
    glyphs->anchorX = options->get("anchorX").number().value_or(0.5);
    glyphs->anchorY = options->get("anchorY").number().value_or(0.5);
    // The caller's maker wins, then the default one, then a plain BitmapText. A maker that returns
    // null throws before the stage is changed.
    const BitmapTextMaker& maker = make ? make : defaultMaker_;
    auto text = maker ? maker(glyphs) : std::make_shared<BitmapText>(glyphs);
    if (!text) throw std::logic_error("Display.newBitmapText: the maker gave no object");
    platform::DisplaySystem::of(rt_.platform()).stage()->insert(text);
    text->insert(glyphs);
    // Through the text object, so that a translating one shows the text translated.
    if (Value first = options->get("text"); first.isNil()) {
        glyphs->setText(first);
    } else {
        text->set("text", first);
    }
    if (auto methods = rt_.module<DisplayMethods>("DisplayMethods")) methods->inject(text);
    return text;
}

Value Fonts::get(const std::string& key) const {
    // get is const, yet init and bitmap change state, so constness is cast away here.
    // shared_from_this requires the module to be owned by a shared_ptr.
    std::weak_ptr<Fonts> weak =
        std::static_pointer_cast<Fonts>(std::const_pointer_cast<Object>(shared_from_this()));
    auto with = [weak](auto body) {
        return Value::function([weak, body](const Args& a) -> Value {
            auto me = weak.lock();
            return me ? body(*me, a) : Value();
        });
    };
    if (key == "init")
        return with([](Fonts& me, const Args& a) -> Value {
            return Value(
                me.init(arg(a, 0).toString(), arg(a, 1).toString(), arg(a, 2).number(), arg(a, 3).number()));
        });
    if (key == "bitmap")
        return with([](Fonts& me, const Args& a) -> Value {
            return Value(me.bitmap(arg(a, 0).toString(), arg(a, 1).toString(), arg(a, 2).number()));
        });
    if (key == "print")
        return with([](Fonts& me, const Args&) -> Value {
            me.print();
            return {};
        });
    if (key == "newBitmapText")
        return with(
            [](Fonts& me, const Args& a) -> Value { return Value(me.newBitmapText(arg(a, 0).table())); });
    return Object::get(key);
}

}  // namespace kovira::display
