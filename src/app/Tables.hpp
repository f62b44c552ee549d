#pragma once
// The tables the whole game shares: the display languages and the level colours.

#include <string>

#include "value/Value.hpp"

namespace kovira::app {

/// `LANGUAGES`: twelve records with `code` and `name`, in menu order.
TableRef makeLanguages();
/// The start-up language: the device's preferred language when it is exactly the
/// code of a row of `languages`, else "en" ("de" gives "de", "de-AT" gives "en").
std::string startupLanguage(const std::string& preferred, const Table& languages);

/// A colour record: `name`, `index`, `rgb` (fractions; black has a fourth, alpha 0).
TableRef makeColor(const std::string& name, int index, std::initializer_list<double> rgb);
/// `COLORS`: the six level colours in index order, each also under its colour name
/// and its level's lower-case name; `black` only by name.
TableRef makeColors();

}  // namespace kovira::app
