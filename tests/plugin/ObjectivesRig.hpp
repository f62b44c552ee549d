#pragma once
// A game runtime with the Objectives plug-in loaded as an application loads it: the
// plug-in first, then the data store defaults, then the data file. Its resource
// directory holds the built resources (linked) and an "objectives/" folder for the
// models a test writes; the documents folder can be shared by two rigs, one after the
// other, to restart the game on the same data file.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Modules.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/DeviceProfile.hpp"
#include "platform/HeadlessBackend.hpp"
#include "plugin/Objectives/DropDown.hpp"
#include "plugin/Objectives/Objectives.hpp"
#include "plugin/Objectives/State.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

namespace kovira::test {

/// A resource folder that shows the built resources and has room for test models.
class ObjectivesResources {
  public:
    ObjectivesResources() {
        for (const auto& entry : std::filesystem::directory_iterator(resourceDir()))
            std::filesystem::create_directory_symlink(entry.path(), dir_.path() / entry.path().filename());
        std::filesystem::create_directories(dir_.path() / "objectives");
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    /// Writes "objectives/<name>.json"; the model's option is then "objectives/<name>".
    void write(const std::string& name, const std::string& json) const {
        std::ofstream(dir_.path() / "objectives" / (name + ".json")) << json;
    }

  private:
    TempDir dir_;
};

struct ObjectivesRig {
    /// `docs`: the documents folder of an earlier rig (a restart), else a fresh one.
    explicit ObjectivesRig(platform::DeviceProfile device = *platform::findDeviceProfile("simulator"),
                           std::optional<std::filesystem::path> docs = std::nullopt)
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        const std::filesystem::path documents = docs ? *docs : ownDocs.path();
        runtime = std::make_unique<core::Runtime>(*platform, app::gameModules(),
                                                  core::Paths{res.path(), documents, documents / "tmp"});
        runtime->registry().load();
    }

    core::Runtime& rt() { return *runtime; }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    plugin::State& state() { return *rt().require("com.State").object<plugin::State>(); }
    std::string console() const { return platform->console().capturedText(); }

    /// A module model: `json` (a list of sets of named records) decoded afresh each load.
    void moduleModel(const std::string& path, const std::string& json) {
        rt().modules().add(path, [json](core::Runtime&) { return parseJson(json); });
    }

    /// Loads the plug-in, registers the defaults and loads the data file; then records
    /// every "objective" event and every OBJECTIVE.list.
    std::shared_ptr<plugin::Objectives> load(TableRef options) {
        rt().registry().plugin("Objectives", Value(options));
        objectives = rt().lookup("Objectives").object<plugin::Objectives>();
        dispatcher().listen(Value("objective"), [this](const TableRef& e) {
            completed.emplace_back(static_cast<int>(e->get("rank").asNumber()),
                                   static_cast<int>(e->get("target").asNumber()));
        });
        dispatcher().listen(rt().constant("OBJECTIVE"), [this](const TableRef& e) {
            if (e->get("phase") == Value("list")) ++lists;
        });
        data().defaults();
        data().load();
        return objectives;
    }
    /// A module model loaded by name.
    std::shared_ptr<plugin::Objectives> loadModule(const std::string& json) {
        moduleModel("test.objectives", json);
        return load(Table::record({{"model", "test.objectives"}}));
    }

    /// Sends a group's phase record, or a fresh record with a name and a phase.
    void send(const std::string& group, const std::string& phase) {
        dispatcher().send(events::phase(rt(), group, phase));
    }
    void sendNamed(const std::string& name, const std::string& phase) {
        dispatcher().send(Table::record({{"name", name}, {"phase", phase}}));
    }
    /// The stored flags as text, e.g. "[[true,false],[false]]".
    std::string flags() { return writeJson(data().get(Value("objectivesList"))); }

    ObjectivesResources res;
    TempDir ownDocs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<core::Runtime> runtime;
    std::shared_ptr<plugin::Objectives> objectives;
    std::vector<std::pair<int, int>> completed;
    int lists = 0;
};

}  // namespace kovira::test
