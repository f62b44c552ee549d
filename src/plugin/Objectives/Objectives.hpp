#pragma once
// The Objectives plug-in ("com.plugin.Objectives.plugin"): goals the player reaches by
// causing events, written as data. Objectives come in numbered sets; only the first set
// that still has an incomplete objective is active. Each active objective listens to
// the events its patterns name, counts the matches (optionally only while a start
// event has opened it, or only when named state tables hold), and on reaching its goal
// sends the named event "objective" / "complete" (its set as `rank`, its position as
// `target`), which the drop-down banner announces. Completion flags persist in the data
// store (`objectivesList`, with the active set in `objectivesSet`).
//
// Published as `Objectives` (`getModel`, `nextList` as function fields) with the event
// group OBJECTIVE (complete, list). An application loads it before it registers the
// data store defaults: loading adds the plug-in's own.
//
// Options: `model` (required: a JSON path without ".json" with `json`, else a module
// name), `json`, `translations` (a module of the translation model's form that names
// the objectives and the heading in the current language).
//
// Lifetime: the plug-in owns the running objectives; the dispatcher holds their
// listeners, which reach them weakly.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class DropDown;

/// Raised for a bad model, a missing translation, a missing trigger list or state table.
class ObjectivesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A JSON model that is missing or does not decode to an object.
inline constexpr const char* kBadObjectivesJson = "Objectives: Bad JSON file";

class Objectives : public Object {
  public:
    /// Loads the banner, gets the model, registers `objectivesList` (all false, shaped
    /// like the model) and `objectivesSet` = 1 as data store defaults and listens to DATA.
    static std::shared_ptr<Objectives> load(core::Runtime& rt, const Value& options);
    std::string typeName() const override { return "Objectives"; }
    /// `getModel` and `nextList` as function values; other names as any object.
    Value get(const std::string& key) const override;

    /// The model read afresh (a list of sets, each a list of objective records with
    /// their `name`); also handed to the banner with the heading.
    TableRef getModel();
    /// After a completed set: reloads the data store, whose DATA.load sets up the next
    /// set that still has incomplete objectives.
    void nextList();

    /// Whether a DATA.load has set the objectives up (false again after a reset and
    /// after nextList).
    bool loaded() const { return loaded_; }
    /// The model last got.
    const TableRef& model() const { return model_; }
    /// The record an objective was set up with (its `count` and `currentTrigger` are
    /// live); null for one that was never set up since the last load.
    TableRef running(int set, int position) const;
    /// The banner.
    const std::shared_ptr<DropDown>& banner() const { return banner_; }

  private:
    struct Run;
    Objectives(core::Runtime& rt, std::string model, bool json, Value translations);

    void onData(const TableRef& event);
    void onLoad();
    void onReset();
    TableRef buildJsonModel(const Value& decoded, const TableRef& translations,
                            const std::string& language) const;
    TableRef defaultList() const;
    void registerDefaults();
    TableRef storedFlags();

    void setUp(int set, int position, const TableRef& record);
    void activateTriggers(Run& run);
    void onStart(Run& run, const TableRef& event);
    void onStop(Run& run, const TableRef& event);
    void onTrigger(Run& run, const TableRef& event);
    void onChainReset(Run& run);
    void complete(Run& run);
    void tearDown(Run& run);
    bool statesHold(const Run& run) const;

    void subscribeAll(const std::vector<TableRef>& patterns, const Value& listener);
    void unsubscribeAll(const std::vector<TableRef>& patterns, const Value& listener);
    void alert(const std::string& text);

    core::Runtime& rt_;
    std::string modelPath_;
    bool json_;
    Value translations_;
    std::shared_ptr<DropDown> banner_;
    TableRef model_;
    bool loaded_ = false;
    std::map<std::pair<int, int>, std::shared_ptr<Run>> runs_;
    Value dataListener_;
    platform::Scoped localizerListener_;
    Value getModelFn_, nextListFn_;
};

/// Adds "com.plugin.Objectives.plugin" (a factory taking the options record and giving
/// {"Objectives", the plug-in, true}), its event list "com.plugin.Objectives.events"
/// (objective: complete, list), the banner "com.plugin.Objectives.DropDown" and the
/// state tables "com.State".
void addObjectivesModules(core::ModuleTable& table);

}  // namespace kovira::plugin
