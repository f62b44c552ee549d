/*
 * Builds the shared tables afresh on each call, so it is the caller who must keep one copy to
 * share. The languages are a plain list of records; the colours are a list whose table also
 * carries named keys for the same records.
 */
#include "app/Tables.hpp"

namespace kovira::app {

TableRef makeLanguages() {
    auto list = Table::make();
    const std::pair<const char*, const char*> rows[] = {
        {"en", "ENGLISH"}, {"pt", "PORTUGUÊS"}, {"es", "ESPAÑOL"},  {"zh", "中国"},
        {"de", "DEUTSCH"}, {"fr", "FRANÇAIS"},  {"it", "ITALIANO"}, {"nl", "NEDERLANDSE"},
        {"ja", "日本"},    {"sv", "SVENSK"},    {"ru", "РОССИЯ"},   {"ko", "한국"},
    };
    for (const auto& [code, name] : rows) list->push(Table::record({{"code", code}, {"name", name}}));
    return list;
}

std::string startupLanguage(const std::string& preferred, const Table& languages) {
    // The whole text must match, case included; "DE" finds no row and falls through to "en".
    for (const auto& row : languages.items())
        if (row.get("code") == Value(preferred)) return preferred;
    return "en";
}

TableRef makeColor(const std::string& name, int index, std::initializer_list<double> rgb) {
    auto components = Table::make();
    for (double c : rgb) components->push(c);
    return Table::record({{"name", name}, {"index", index}, {"rgb", components}});
}

TableRef makeColors() {
    struct Row {
        const char* name;
        std::initializer_list<double> rgb;
        const char* level;
    };
    const Row rows[] = {
        {"green", {0.37, 1, 0.4}, "spectrum"},   {"purple", {1, 0.12, 0.97}, "luminance"},
        {"orange", {1, 0.59, 0.12}, "radiance"}, {"blue", {0, 0.83, 1}, "intensity"},
        {"yellow", {1, 1, 0.13}, "flux"},        {"red", {1, 0.14, 0.14}, "density"},
    };
    auto colors = Table::make();
    int index = 1;
    for (const auto& row : rows) {
        auto color = makeColor(row.name, index++, row.rgb);
        // One record goes in three times, not three copies: entry 1, "green" and "spectrum" all
        // lead to the same table, so a change through one shows in the others.
        colors->push(color);
        colors->set(row.name, color);
        colors->set(row.level, color);
    }
    colors->set("black", makeColor("black", 7, {0, 0, 0, 0}));
    return colors;
}

}  // namespace kovira::app
