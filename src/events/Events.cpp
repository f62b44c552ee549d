/*
 * Turns lists of group and phase names into event records and publishes them as constants. The
 * constructor gathers the game's and the built-in groups, publishes them and then subscribes to
 * the PLUGIN group it has just made. A later PLUGIN.ended that announces events makes
 * onPluginEnded load that plug-in's list and publish its groups too. group and phase read the
 * records back and throw rather than return null.
 */
#include "events/Events.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"

namespace kovira::events {

const EventList& gameEventList() {
    static const EventList list = {
        {"game", {"init", "levelComplete", "over", "replay", "title", "tutorial"}},
        {"beat", {"data", "count", "advance", "begin"}},
        {"light", {"dead", "wrong", "correct"}},
        {"disc", {"create"}},
        {"facebook", {"rankShared"}},
        {"navigation", {"options", "moregames", "title"}},
        {"pattern", {"queue", "layout", "fire", "empty"}},
    };
    return list;
}

const EventList& builtInEventList() {
    static const EventList list = {
        {"data", {"save", "load", "reset", "set"}},
        {"loop", {"init", "clean", "add", "remove", "kill"}},
        {"plugin", {"ended"}},
        {"inventory", {"add", "remove"}},
        {"game", {"pause", "resume"}},
    };
    return list;
}

namespace {
std::string upper(std::string s) {
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

TableRef phaseRecord(const std::string& eventName, const std::string& phase) {
    return Table::record({{"name", eventName}, {"phase", phase}});
}
}  // namespace

// Group "game" with phase "over" gives name "gameEvent" and an entry over = {name "gameEvent",
// phase "over"}. As the phases share the name, one listener list serves the whole group.
TableRef makeGroup(const std::string& group, const std::vector<std::string>& phases) {
    const std::string eventName = group + "Event";
    auto g = Table::record({{"name", eventName}});
    for (const auto& p : phases) g->set(p, phaseRecord(eventName, p));
    return g;
}

EventList eventListFromValue(const Value& v) {
    EventList list;
    auto t = v.table();
    if (!t) throw std::runtime_error("an event list must be a record of group names to phase lists");
    // A group whose value is not a table stays in the list with no phases.
    for (const auto& [group, phases] : t->fields()) {
        std::vector<std::string> names;
        if (auto pt = phases.table())
            for (const auto& p : pt->items()) names.push_back(p.toString());
        list.emplace_back(group, std::move(names));
    }
    return list;
}

Events::Events(core::Runtime& rt) : rt_(rt) {
    // The map sorts its keys, so the order of first appearance is kept apart: GAME is published
    // before BEAT.
    std::vector<std::string> order;
    std::map<std::string, TableRef> groups;
    for (const EventList* list : {&gameEventList(), &builtInEventList()}) {
        for (const auto& [group, phases] : *list) {
            const std::string key = upper(group);
            auto it = groups.find(key);
            if (it == groups.end()) {
                groups[key] = makeGroup(group, phases);
                order.push_back(key);
            } else {
                // GAME stands in both lists: its six phases from the game's list gain pause and
                // resume here, under the event name the group already has.
                rt.print("Merge " + key);
                const std::string eventName = it->second->get("name").asText();
                for (const auto& p : phases) it->second->set(p, phaseRecord(eventName, p));
            }
        }
    }
    // Publishing waits until the merging is done, so each key is set once.
    for (const auto& key : order) rt.C()->set(key, groups[key]);

    auto dispatcher = rt.module<Dispatcher>("Dispatcher");
    // Has to follow the loop above, which creates the PLUGIN constant whose name is subscribed to.
    dispatcher->listen(rt.constant("PLUGIN"), [this](const TableRef& e) { onPluginEnded(e); });
}

void Events::onPluginEnded(const TableRef& event) {
    if (!(event->get("phase") == Value("ended")) || !event->get("events").truthy()) return;
    try {
        const std::string plugin = event->get("target").toString();
        // A target "ads" loads the module "com.plugin.ads.events".
        const EventList list = eventListFromValue(rt_.require("com.plugin." + plugin + ".events"));
        // Groups of a plug-in are set directly, without the merging the constructor does.
        for (const auto& [group, phases] : list) rt_.C()->set(upper(group), makeGroup(group, phases));
    } catch (...) {
        // The dispatcher catches and prints whatever a listener throws, so the exception is kept
        // for takeFailure before it is passed on.
        failure_ = std::current_exception();
        throw;
    }
}

TableRef group(core::Runtime& rt, const std::string& key) {
    auto g = rt.constant(key).table();
    if (!g) throw std::runtime_error("no event group " + key);
    return g;
}

TableRef phase(core::Runtime& rt, const std::string& key, const std::string& phase) {
    auto p = group(rt, key)->get(phase).table();
    if (!p) throw std::runtime_error("no event " + key + "." + phase);
    return p;
}

}  // namespace kovira::events
