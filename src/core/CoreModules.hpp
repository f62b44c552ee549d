#pragma once
// Factories of the framework core's modules (the registry's core group, content
// scale, timers and print).

#include "core/Runtime.hpp"

namespace kovira::core {

/// Adds the factories of every core module to `table`.
void addCoreModules(ModuleTable& table);

/// A module with nothing in it, for manifest entries the game never calls.
class EmptyModule : public Object {
  public:
    explicit EmptyModule(std::string name) : name_(std::move(name)) {}
    std::string typeName() const override { return name_; }

  private:
    std::string name_;
};

}  // namespace kovira::core
