#pragma once
// How the pattern modules show a value in their error messages: texts in quotes,
// everything else as it prints.

#include <string>

#include "value/Value.hpp"

namespace kovira::patterns {

inline std::string describe(const Value& v) { return v.isText() ? "\"" + v.asText() + "\"" : v.toString(); }

}  // namespace kovira::patterns
