/*
 * Guards the base object's storage so that a name with a value is refused a second one, and keeps
 * the names in insertion order for the listing.
 */
#include "core/Constants.hpp"

namespace kovira::core {

Value Constants::get(const std::string& key) const { return Object::get(key); }

void Constants::set(const std::string& key, Value v) {
    Value old = Object::get(key);
    if (!old.isNil()) {
        throw ConstantError("Attempting to change constant " + key + " from " + old.toString() + " to " +
                            v.toString());
    }
    // Nil leaves a new name free for a later value and keeps it out of `order_`.
    if (v.isNil()) return;
    order_.push_back(key);
    Object::set(key, std::move(v));
}

std::string Constants::toString() const {
    std::string out;
    for (const auto& name : order_) out += name + "\t" + Object::get(name).toString() + "\n";
    out += "\n\t::CONSTANTS::\n";
    return out;
}

}  // namespace kovira::core
