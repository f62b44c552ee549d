#pragma once
// A loaded runtime with the display framework and the Stage plug-in, on a device whose
// screen turned to landscape is exactly 480 × 320 content units (origin 0, 0), plus
// test scenes, views and controllers that record what happens to them.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/Display.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {

/// What the test modules saw.
struct StageLog {
    std::map<std::string, int> loads;      ///< module path → times its factory ran
    std::vector<std::string> events;       ///< "<path> hears <phase>" from the scenes' listeners
    std::vector<Value> controllerArgs;     ///< the objects the controllers were built with
    std::vector<std::string> controllers;  ///< controller paths in the order they were built
};

inline platform::DeviceProfile threeByTwoDevice() {
    auto d = platform::desktopProfile();
    d.pixelWidth = 640;
    d.pixelHeight = 960;
    return d;
}

struct StageRuntime {
    using Tweak = std::function<void(core::ModuleTable&, StageLog&)>;

    explicit StageRuntime(TableRef options = Table::record({{"defaultOrientation", "landscape"}}),
                          platform::DeviceProfile device = threeByTwoDevice(), const Tweak& tweak = {})
        : t(std::move(device), modules(tweak)) {
        t.loaded();
        t.rt().registry().extend(std::vector<Value>{"display", "Timer", "Loop"});
        t.rt().C()->set("PACKAGE", "com.kovira.");
        t.rt().registry().plugin("Stage", options ? Value(options) : Value());
        stage = t.rt().lookup("Stage").object<plugin::stage::Stage>();
        display = t.rt().module<display::Display>("Display");
    }

    /// A scene "com.kovira.scene.<name>" whose module records its loading and every
    /// STAGE phase it hears until the next change, and whose description is `make()`.
    static void addScene(core::ModuleTable& table, StageLog& log, const std::string& name,
                         std::function<TableRef()> make) {
        const std::string path = "com.kovira.scene." + name;
        table.add(path, [&log, path, make](core::Runtime& rt) {
            ++log.loads[path];
            // Like every scene, it stops listening when the stage changes away from it.
            auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
            // Its own registration is held weakly, or the two would keep each other alive.
            auto self = std::make_shared<std::weak_ptr<Function>>();
            const Value registration =
                dispatcher->listen(rt.constant("STAGE"), [&log, &rt, path, self](const TableRef& e) {
                    log.events.push_back(path + " hears " + e->get("phase").toString());
                    if (e->get("phase") == Value("change") && !self->expired()) {
                        rt.module<events::Dispatcher>("Dispatcher")
                            ->unsubscribe(rt.constant("STAGE"), Value(self->lock()));
                        self->reset();
                    }
                });
            *self = registration.asFunction();
            return Value(make());
        });
    }
    /// A view module giving a new group each time, with `fields` set on it.
    static void addView(core::ModuleTable& table, StageLog& log, const std::string& path,
                        TableRef fields = nullptr) {
        table.add(path, [&log, path, fields](core::Runtime& rt) {
            ++log.loads[path];
            return Value::function([&rt, fields](const Args& a) {
                auto g = rt.module<display::Display>("Display")->newGroup();
                if (fields)
                    for (const auto& [k, v] : fields->fields()) g->set(k, v);
                if (!a.empty()) g->set("builtWith", a[0]);
                return Value(g);
            });
        });
    }
    /// A controller module that records its path and the object it is built with and
    /// gives a record naming itself.
    static void addController(core::ModuleTable& table, StageLog& log, const std::string& path) {
        table.add(path, [&log, path](core::Runtime&) {
            return Value::function([&log, path](const Args& a) {
                log.controllers.push_back(path);
                log.controllerArgs.push_back(a.empty() ? Value() : a[0]);
                return Value(Table::record({{"controller", path}}));
            });
        });
    }

    core::ModuleTable modules(const Tweak& tweak) {
        auto table = app::gameModules();
        if (tweak) tweak(table, log);
        return table;
    }

    events::Dispatcher& dispatcher() { return t.dispatcher(); }
    platform::GroupRef screen() { return platform::DisplaySystem::of(*t.platform).stage(); }
    /// Records every STAGE event as "<phase> <target>".
    std::vector<std::string>& recordStage() {
        dispatcher().listen(t.rt().constant("STAGE"), [this](const TableRef& e) {
            seen.push_back(e->get("phase").toString() +
                           (e->get("target").isText() ? " " + e->get("target").asText() : ""));
        });
        return seen;
    }

    StageLog log;  // before t: the module table's factories refer to it
    TestRuntime t;
    std::shared_ptr<plugin::stage::Stage> stage;
    std::shared_ptr<display::Display> display;
    std::vector<std::string> seen;
};

}  // namespace kovira::test
