#pragma once
// A fresh framework runtime on a headless platform, with its own documents folder.

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "app/Modules.hpp"
#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/HeadlessBackend.hpp"

namespace kovira::test {

/// A folder under the system's temporary directory, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("kovira-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// A file's whole content ("" when it cannot be read).
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The built resource directory (assets and models).
inline std::filesystem::path resourceDir() {
    if (const char* env = std::getenv("KOVIRA_RES_DIR"); env && *env) return env;
    return std::filesystem::path(KOVIRA_BINARY_DIR) / "res";
}

/// The game's modules with an empty headphones splash: the first scene shows nothing and
/// never changes to the title by itself.
inline core::ModuleTable gameModulesWithoutSplash() {
    auto modules = app::gameModules();
    modules.add("com.kovira.scene.bestExperience", [](core::Runtime&) { return Value(Table::make()); });
    return modules;
}

struct TestRuntime {
    explicit TestRuntime(platform::DeviceProfile device = platform::desktopProfile(),
                         core::ModuleTable modules = app::gameModules())
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        runtime = std::make_unique<core::Runtime>(
            *platform, std::move(modules), core::Paths{resourceDir(), docs.path(), docs.path() / "tmp"});
    }
    /// Loads the registry (u, _C, the core group).
    TestRuntime& loaded() {
        runtime->registry().load();
        return *this;
    }
    core::Runtime& rt() { return *runtime; }
    events::Dispatcher& dispatcher() { return *runtime->module<events::Dispatcher>("Dispatcher"); }
    TableRef event(const std::string& group, const std::string& phase) {
        return events::phase(*runtime, group, phase);
    }
    std::string console() const { return platform->console().capturedText(); }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<core::Runtime> runtime;
};

}  // namespace kovira::test
