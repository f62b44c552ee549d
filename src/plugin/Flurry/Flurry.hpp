#pragma once
// The analytics plug-in: named events with text parameters, sent only once started
// (events logged before init are dropped). Start-up never starts it on the simulator.
// Published as `Flurry` with the fields init and log, and its log also as the global
// `Log`.

#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class Flurry : public Object {
  public:
    explicit Flurry(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "Flurry"; }
    Value get(const std::string& key) const override;

    /// Starts the analytics service with the application's key.
    void init(const std::string& key);
    bool started() const { return started_; }
    /// Logs an event; dropped before init.
    void log(const std::string& event, const TableRef& params = nullptr);

    /// The function value of `log` (what `Log` is).
    const Value& logFunction() const { return logFn_; }

  private:
    friend void addFlurryPlugin(core::ModuleTable& table);
    void publishFunctions();

    core::Runtime& rt_;
    bool started_ = false;
    Value initFn_, logFn_;
};

/// Adds "com.plugin.Flurry.plugin" to the module table.
void addFlurryPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
