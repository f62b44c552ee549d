#pragma once
// The analytics plug-in: named events with text parameters, sent only once started.
// Also published as the global `Log`.

#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}

namespace kovira::plugin {

class Flurry : public Object {
public:
    explicit Flurry(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "Flurry"; }

    /// Starts the analytics service with the application's key.
    void init(const std::string& key);
    bool started() const { return started_; }
    /// Logs an event; dropped before init.
    void log(const std::string& event, const TableRef& params = nullptr);

private:
    core::Runtime& rt_;
    bool started_ = false;
};

/// Adds "com.plugin.Flurry.plugin" to the module table.
void addFlurryPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
