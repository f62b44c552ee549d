#pragma once
// JSON in and out of Value. Arrays become list tables, objects record tables;
// whole numbers are written without a fraction so they read back the same.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "value/Value.hpp"

namespace kovira {

/// Thrown for text that is not JSON; the message says where it broke.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Value fromJson(const nlohmann::json& j);
/// Tables with only a list part (or nothing) become arrays, others objects; a table
/// with both parts writes its list positions as keys "1", "2" …. Functions and objects
/// are left out.
nlohmann::json toJson(const Value& v);

/// Parses JSON text; throws JsonError on malformed input.
Value parseJson(std::string_view text);
/// Writes compact JSON text (indent >= 0 pretty-prints).
std::string writeJson(const Value& v, int indent = -1);

}  // namespace kovira
