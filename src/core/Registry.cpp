/*
 * Maps short module keys to module paths, has the runtime build the modules and publishes them in
 * `u`. Fetching and publishing are separate steps: depends only gives the value, while publishKey
 * also sets it in `u`. Start-up publishes the core group once, and extend later adds single
 * modules, groups or everything. Plug-ins take another road: their path is made from their name,
 * and they are dropped from the module cache after use.
 */
#include "core/Registry.hpp"

#include "core/Comm.hpp"
#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"

namespace kovira::core {

// Built once and kept until the program ends, so the row pointers findManifestEntry gives out stay
// valid. The row order is also the order in which extending everything publishes.
const std::vector<ManifestEntry>& manifest() {
    static const std::vector<ManifestEntry> rows = {
        {"Constants", "Constants", "core.Constants", "core"},
        {"Dispatcher", "Dispatcher", "events.Dispatcher", "core"},
        {"Events", "events", "events.Events", "core"},
        {"Data", "Data", "core.Data", "core"},
        {"Platform", "Platform", "core.Platform", "core"},
        {"String", "string", "core.String", "core"},
        {"Table", "table", "core.Table", "core"},
        {"Math", "math", "core.Math", "core"},
        {"Comm", "Comm", "core.Comm", "core"},
        {"Misc", "Misc", "core.Misc", "core"},
        {"Display", "display", "display.Display", "display"},
        {"DisplayMethods", "DisplayMethods", "display.DisplayMethods", "display"},
        {"ContentScale", "ContentScale", "util.ContentScale", "display"},
        {"Atlas", "Atlas", "display.Atlas", "display"},
        {"Transition", "transition", "display.Transition", "display"},
        {"Timer", "timer", "timer.Timer", "extras"},
        {"Filename", "Filename", "util.Filename", "extras"},
        {"Internet", "Internet", "util.Internet", "extras"},
        {"Inventory", "Inventory", "util.Inventory", "extras"},
        {"Loop", "Loop", "util.Loop", "extras"},
        {"Print", "print", "util.Print", "extras"},
        {"Fonts", "Fonts", "display.Fonts", "extras"},
        {"Audio", "audio", "util.Audio", ""},
        {"Beta", "Beta", "util.Beta", ""},
    };
    return rows;
}

// Membership comes from these lists, not from the manifest's group column, so a module added to a
// group needs both. Every name here must be a manifest key, because the callers dereference the
// lookup without a test.
const std::vector<std::pair<std::string, std::vector<std::string>>>& manifestGroups() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"core",
         {"Constants", "Dispatcher", "Events", "Data", "Platform", "String", "Table", "Math", "Comm",
          "Misc"}},
        {"display", {"Display", "DisplayMethods", "ContentScale", "Atlas", "Transition"}},
        {"extras", {"Timer", "Filename", "Internet", "Inventory", "Loop", "Print", "Fonts"}},
    };
    return groups;
}

const ManifestEntry* findManifestEntry(const std::string& key) {
    for (const auto& row : manifest())
        if (row.key == key) return &row;
    return nullptr;
}

namespace {
const std::vector<std::string>* findGroup(const std::string& name) {
    for (const auto& [group, members] : manifestGroups())
        if (group == name) return &members;
    return nullptr;
}
}  // namespace

void Registry::load() {
    if (loaded_) return;
    // Set before any module is built, so a module that calls load again during its own building
    // returns at once.
    loaded_ = true;
    // Comm is built ahead of the group, where it stands ninth, so it is already in the cache when
    // the other modules are built.
    depends("Comm");
    for (const auto& key : *findGroup("core")) publishKey(*findManifestEntry(key));
}

Value Registry::depends(const std::string& key) {
    const ManifestEntry* entry = findManifestEntry(key);
    // Only an unknown key gives nil; a known key whose path has no factory makes require throw.
    if (!entry) return {};
    return rt_.require(entry->path);
}

void Registry::publishKey(const ManifestEntry& entry) {
    Value module = rt_.require(entry.path);
    rt_.u()->set(entry.publishedAs, module);
}

void Registry::publishName(const std::string& name, bool announce) {
    if (announce) rt_.module<Comm>("Comm")->Alert("EXTENDING:: " + name);
    // Groups are tried before keys and case matters: "display" publishes five modules, "Display"
    // just one.
    if (const auto* members = findGroup(name)) {
        for (const auto& key : *members) publishKey(*findManifestEntry(key));
        return;
    }
    if (const ManifestEntry* entry = findManifestEntry(name)) {
        publishKey(*entry);
        return;
    }
    throw RegistryError("Not a valid extend: " + name);
}

void Registry::extend() {
    rt_.module<Comm>("Comm")->Banner("Extending everything");
    for (const auto& row : manifest()) publishKey(row);
}

void Registry::extend(const Value& arg) {
    if (arg.isNil() || arg == Value("all")) return extend();
    if (auto list = arg.table()) {
        // Items go straight to publishName, so "all" inside a list is taken as a plain name and
        // throws. Names before a bad one stay published.
        for (const auto& item : list->items()) publishName(item.toString(), true);
        return;
    }
    publishName(arg.toString(), true);
}

void Registry::extend(const std::vector<Value>& names) {
    if (names.empty()) return extend();
    // Handing over the single value keeps "all" and a nested list working when they are the only
    // argument.
    if (names.size() == 1) return extend(names.front());
    for (const auto& name : names) publishName(name.toString(), true);
}

Value Registry::plugin(const std::string& name, const Value& options) {
    rt_.module<Comm>("Comm")->Alert("PLUGIN:: " + name);
    const std::string path = "com.plugin." + name + ".plugin";
    Value module = rt_.require(path);
    // A plug-in may be a function, which receives the options, or a ready value, in which case the
    // options are not used.
    if (module.isFunction()) module = module.call({options});
    auto result = module.table();
    // The result must be a list of a text name, an interface and optionally a third value telling
    // whether it has events.
    if (!result || !result->at(1).isText() || result->at(2).isNil()) {
        rt_.unrequire(path);
        throw RegistryError("Not a valid plugin");
    }
    const Value iface = result->at(2);
    const Value events = result->at(3);
    rt_.u()->set(result->at(1).asText(), iface);
    // Forgotten on success as on failure, so the next call builds the plug-in again and can pass
    // other options.
    rt_.unrequire(path);

    auto ended = events::phase(rt_, "PLUGIN", "ended");
    ended->set("target", name);
    ended->set("events", events.truthy() ? Value(true) : Value());
    rt_.module<events::Dispatcher>("Dispatcher")->send(ended);
    // A failure held by the Events module after the send is thrown on to the caller, at a point
    // where the interface is already in `u`.
    if (auto eventsModule = rt_.module<events::Events>("Events"))
        if (auto failure = eventsModule->takeFailure()) std::rethrow_exception(failure);
    return iface;
}

}  // namespace kovira::core
