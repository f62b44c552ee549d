#pragma once
// The pattern controller: keeps the current and the queued panel colour array and
// publishes them as PATTERN events. The light ring drives it from the chart on the
// beat; the launch pad turns every fired array into indicators. One per running game,
// kept between runs and visits of the game scene.

#include <memory>
#include <string>

#include "patterns/layout.hpp"
#include "patterns/movement.hpp"

namespace kovira::patterns {

class Control : public Object {
  public:
    /// Starts with eight blacks as current and nothing queued.
    Control(core::Runtime& rt, std::shared_ptr<Layout> layouts, std::shared_ptr<Movement> movements);
    std::string typeName() const override { return "patterns.control"; }

    /// current = the layout `name` applied to params; sends PATTERN.layout with
    /// `panelData` = current.
    void layout(const Value& name, const Value& params);
    /// queued = the movement `name` ("none" when nil) applied to (current, params);
    /// sends PATTERN.queue with `panelData` = queued.
    void queueMovement(const Value& name, const Value& params);
    /// current = a new list of queued's records; sends PATTERN.fire with `panelData`
    /// = queued itself and `beatLength` (a subdivision name), leaving `isTutorial` as
    /// it was. Throws when nothing has been queued yet or beatLength names no
    /// subdivision.
    void fireQueuedMovement(const Value& beatLength);

    /// The array last laid out or fired.
    const TableRef& current() const { return current_; }
    /// The array the next fire publishes (empty until the first queue).
    const TableRef& queued() const { return queued_; }

    /// The operations by name, as function values.
    Value get(const std::string& key) const override;

  private:
    void send(const char* phase, const TableRef& panelData, const Value& beatLength = Value());

    core::Runtime& rt_;
    std::shared_ptr<Layout> layouts_;
    std::shared_ptr<Movement> movements_;
    TableRef current_;
    TableRef queued_;
};

/// The module value of "com.kovira.patterns.control".
Value makeControl(core::Runtime& rt);

}  // namespace kovira::patterns
