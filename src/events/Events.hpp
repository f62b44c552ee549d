#pragma once
// Builds the event groups into the constants: first the game's list, then the
// framework's built-in list (merged into groups of the same name), then the list of
// every plug-in that announces one through PLUGIN.ended.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::events {

/// Group name (lower case) to phase names, in list order.
using EventList = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// The game's own groups and phases.
const EventList& gameEventList();
/// The framework's built-in groups and phases.
const EventList& builtInEventList();

/// A group record: `name` = group + "Event", and one record (`name`, `phase`) per phase.
TableRef makeGroup(const std::string& group, const std::vector<std::string>& phases);
/// Reads an event list from a record of group name to a list of phase names.
EventList eventListFromValue(const Value& v);

class Events : public Object {
  public:
    /// Builds the game's and the built-in groups into `_C` and listens for plug-ins.
    explicit Events(core::Runtime& rt);
    std::string typeName() const override { return "events"; }

    /// A failure while building a plug-in's groups, taken once (the registry rethrows
    /// it so that a clashing plug-in stops start-up).
    std::exception_ptr takeFailure() { return std::exchange(failure_, nullptr); }

  private:
    void onPluginEnded(const TableRef& event);

    core::Runtime& rt_;
    std::exception_ptr failure_;
};

/// The group record `_C.<KEY>` (e.g. "GAME"); throws when it does not exist.
TableRef group(core::Runtime& rt, const std::string& key);
/// The phase record `_C.<KEY>.<phase>`; throws when it does not exist.
TableRef phase(core::Runtime& rt, const std::string& key, const std::string& phase);

}  // namespace kovira::events
