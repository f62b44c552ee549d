/*
 * Converts between JSON text, nlohmann::json trees and Value trees. Reading checks the nesting of
 * the raw text, lets the library parse it, then builds the Value recursively; writing builds a
 * JSON tree and dumps it. Both recursive converters count depth from 1 and throw once a container
 * lies beyond the limit. Library parse errors leave parseJson as JsonError, so its callers need to
 * catch just one type.
 */
#include "value/Json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kovira {

namespace {

[[noreturn]] void tooDeep() {
    throw JsonError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

Value fromJsonAt(const nlohmann::json& j, int depth) {
    // Only arrays and objects count as levels: a number inside the 256th array is accepted,
    // another array there is not.
    if (j.is_structured() && depth > kMaxJsonDepth) tooDeep();
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            return {};
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return static_cast<double>(j.get<long long>());
        case nlohmann::json::value_t::number_unsigned:
            // Value numbers are doubles, so integers beyond 2^53 may be rounded.
            return static_cast<double>(j.get<unsigned long long>());
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            auto t = Table::make();
            t->items().reserve(j.size());
            for (const auto& e : j) t->push(fromJsonAt(e, depth + 1));
            return t;
        }
        case nlohmann::json::value_t::object: {
            auto t = Table::make();
            for (auto it = j.begin(); it != j.end(); ++it)
                t->set(it.key(), fromJsonAt(it.value(), depth + 1));
            return t;
        }
        default:
            return {};
    }
}

nlohmann::json number(double n) {
    // The bound lies just under 2^53, where every whole double is exact and fits a long long. So
    // 3.0 is written as 3, while 1e16 stays a floating-point number. Finiteness is tested first
    // because casting NaN or infinity is undefined.
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9.0e15) return static_cast<long long>(n);
    // JSON has no form for NaN or infinity, so they become null and read back as nil.
    if (!std::isfinite(n)) return nullptr;
    return n;
}

nlohmann::json toJsonAt(const Value& v, int depth) {
    switch (v.type()) {
        case Value::Type::Nil:
            return nullptr;
        case Value::Type::Boolean:
            return v.asBool();
        case Value::Type::Number:
            return number(v.asNumber());
        case Value::Type::Text:
            return v.asText();
        case Value::Type::Table: {
            // This also ends the recursion for a table that contains itself, which would otherwise
            // never finish.
            if (depth > kMaxJsonDepth) tooDeep();
            const auto& t = *v.asTable();
            if (t.fields().empty()) {
                auto arr = nlohmann::json::array();
                for (const auto& e : t.items()) arr.push_back(toJsonAt(e, depth + 1));
                return arr;
            }
            auto obj = nlohmann::json::object();
            for (std::size_t i = 0; i < t.items().size(); ++i)
                obj[std::to_string(i + 1)] = toJsonAt(t.items()[i], depth + 1);
            // Written after the list part, so a field named "1" replaces the first list item in
            // the output.
            for (const auto& [k, e] : t.fields()) {
                // Functions and objects can be skipped here because fields go by key. In the list
                // part they become null instead, which keeps later items at their positions.
                if (e.isFunction() || e.isObject()) continue;
                obj[k] = toJsonAt(e, depth + 1);
            }
            return obj;
        }
        case Value::Type::Function:
        case Value::Type::Object:
            return nullptr;
    }
    return nullptr;
}

// Refuses text nested deeper than the bound before the parser builds anything: the
// parser itself keeps its own stack, but what is built from it would not be safe.
// Brackets inside strings do not count; malformed text is left to the parser.
void checkNesting(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // An escape covers exactly one character, so in "\\" the second backslash is consumed
            // and the next quote closes the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                throw JsonError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte " +
                                std::to_string(i + 1));
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Never drops below 0: surplus closing brackets would otherwise buy extra depth for
            // the openings after them.
            --depth;
        }
    }
}

}  // namespace

Value fromJson(const nlohmann::json& j) { return fromJsonAt(j, 1); }

nlohmann::json toJson(const Value& v) { return toJsonAt(v, 1); }

Value parseJson(std::string_view text) {
    checkNesting(text);
    try {
        // A JsonError from fromJson is not a library exception, so it passes the handler below
        // unchanged.
        return fromJson(nlohmann::json::parse(text.begin(), text.end()));
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(e.what());
    }
}

std::string writeJson(const Value& v, int indent) {
    // Text that is not valid UTF-8 gets replacement characters instead of making dump throw; other
    // non-ASCII text is written unescaped.
    return toJson(v).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kovira
