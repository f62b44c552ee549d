#pragma once
// Write-once constants: names can be added but never rebound. Records stored in a
// constant (event groups, COLORS) keep their own fields writable.

#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {

/// Thrown when a constant that holds a value is assigned again.
class ConstantError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Constants : public Object {
  public:
    std::string typeName() const override { return "constants"; }
    Value get(const std::string& key) const override;
    /// Stores a new name; a name that holds a value (false included) throws
    /// "Attempting to change constant <name> from <old value> to <new value>".
    void set(const std::string& key, Value v) override;
    bool has(const std::string& key) const { return !get(key).isNil(); }
    /// Names in the order they were added.
    const std::vector<std::string>& names() const { return order_; }
    /// Every constant as "name\tvalue" lines, then "\n\t::CONSTANTS::\n".
    std::string toString() const;

  private:
    std::vector<std::string> order_;
};

/// The `Constants` module: `new` makes another table of this kind.
class ConstantsModule : public Object {
  public:
    std::string typeName() const override { return "Constants"; }
    static std::shared_ptr<Constants> newTable() { return std::make_shared<Constants>(); }
};

}  // namespace kovira::core
