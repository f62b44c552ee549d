#include "value/Json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kovira {

Value fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return {};
        case nlohmann::json::value_t::boolean: return j.get<bool>();
        case nlohmann::json::value_t::number_integer: return static_cast<double>(j.get<long long>());
        case nlohmann::json::value_t::number_unsigned: return static_cast<double>(j.get<unsigned long long>());
        case nlohmann::json::value_t::number_float: return j.get<double>();
        case nlohmann::json::value_t::string: return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            auto t = Table::make();
            t->items().reserve(j.size());
            for (const auto& e : j) t->push(fromJson(e));
            return t;
        }
        case nlohmann::json::value_t::object: {
            auto t = Table::make();
            for (auto it = j.begin(); it != j.end(); ++it) t->set(it.key(), fromJson(it.value()));
            return t;
        }
        default: return {};
    }
}

namespace {
nlohmann::json number(double n) {
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9.0e15) return static_cast<long long>(n);
    if (!std::isfinite(n)) return nullptr;
    return n;
}
}  // namespace

nlohmann::json toJson(const Value& v) {
    switch (v.type()) {
        case Value::Type::Nil: return nullptr;
        case Value::Type::Boolean: return v.asBool();
        case Value::Type::Number: return number(v.asNumber());
        case Value::Type::Text: return v.asText();
        case Value::Type::Table: {
            const auto& t = *v.asTable();
            if (t.fields().empty()) {
                auto arr = nlohmann::json::array();
                for (const auto& e : t.items()) arr.push_back(toJson(e));
                return arr;
            }
            auto obj = nlohmann::json::object();
            for (std::size_t i = 0; i < t.items().size(); ++i) obj[std::to_string(i + 1)] = toJson(t.items()[i]);
            for (const auto& [k, e] : t.fields()) {
                if (e.isFunction() || e.isObject()) continue;
                obj[k] = toJson(e);
            }
            return obj;
        }
        case Value::Type::Function:
        case Value::Type::Object: return nullptr;
    }
    return nullptr;
}

Value parseJson(std::string_view text) {
    try {
        return fromJson(nlohmann::json::parse(text.begin(), text.end()));
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(e.what());
    }
}

std::string writeJson(const Value& v, int indent) {
    return toJson(v).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kovira
