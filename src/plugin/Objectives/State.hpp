#pragma once
// The state tables ("com.State"): one registry per running game of named tables that
// their owners register and keep up to date (a run's progress, a menu's choice).
// Others only read them; the objectives check their conditions against them.

#include <map>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class ModuleTable;
}

namespace kovira::plugin {

class State : public Object {
  public:
    /// A new, empty registry.
    static std::shared_ptr<State> make();
    std::string typeName() const override { return "State"; }
    /// `set` and `get` as function values; other names as any object.
    Value get(const std::string& key) const override;

    /// Registers (or replaces) the table under a name; a nil table removes the name.
    void setTable(const std::string& name, const TableRef& table);
    /// The table registered under a name, or null.
    TableRef table(const std::string& name) const;

  private:
    std::map<std::string, TableRef> tables_;
    Value setFn_, getFn_;
};

/// Adds the module "com.State" (built once per game, shared by everyone who loads it).
void addStateModule(core::ModuleTable& table);

}  // namespace kovira::plugin
