#pragma once
// JSON in and out of Value. Arrays become list tables, objects record tables;
// whole numbers are written without a fraction so they read back the same.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "value/Value.hpp"

namespace kovira {

/// Thrown for text that is not JSON; the message says where it broke.
class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The deepest nesting of arrays and objects read or written (the top level counts
/// as 1). Every conversion walks one call deep per level, so a bound here is what keeps a
/// hostile file (tens of thousands of "[") from overflowing the stack.
inline constexpr int kMaxJsonDepth = 256;

/// Throws JsonError for a document nested deeper than kMaxJsonDepth.
Value fromJson(const nlohmann::json& j);
/// Tables with only a list part (or nothing) become arrays, others objects; a table
/// with both parts writes its list positions as keys "1", "2" …. Functions and objects
/// are left out. Throws JsonError for a tree deeper than kMaxJsonDepth (a table that
/// holds itself included).
nlohmann::json toJson(const Value& v);

/// Parses JSON text; throws JsonError on malformed input and on nesting deeper than
/// kMaxJsonDepth (refused before anything is built).
Value parseJson(std::string_view text);
/// Writes compact JSON text (indent >= 0 pretty-prints); throws as toJson does.
std::string writeJson(const Value& v, int indent = -1);

}  // namespace kovira
