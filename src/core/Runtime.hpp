#pragma once
// One running game's framework state: the program globals, the root namespace `u`,
// the constants `_C`, the module cache and the random generator. Everything the game
// keeps "for the life of the process" hangs off one Runtime, so a test can build a
// fresh game in-process and two can run side by side.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/Options.hpp"
#include "platform/Platform.hpp"
#include "value/Value.hpp"

namespace kovira::core {

class Runtime;
class Constants;
class Registry;

/// Builds a module's value. "Loading a module afresh" means calling it again.
using ModuleFactory = std::function<Value(Runtime&)>;

/// The explicit table of module factories by module path ("core.Data",
/// "com.plugin.Stage.plugin", "com.kovira.scene.game.cHud").
class ModuleTable {
  public:
    /// Adds or replaces the factory of a path.
    void add(const std::string& path, ModuleFactory factory) { factories_[path] = std::move(factory); }
    const ModuleFactory* find(const std::string& path) const;
    bool has(const std::string& path) const { return factories_.count(path) != 0; }

  private:
    std::map<std::string, ModuleFactory> factories_;
};

/// The root namespace `u`: published modules, plug-ins, screen metrics, services.
/// It reaches itself under the name "u".
class Namespace : public Object {
  public:
    std::string typeName() const override { return "namespace"; }
    Value get(const std::string& key) const override;
};

/// Where the game's files live.
struct Paths {
    std::filesystem::path resources;  ///< img/, sfx/, music/, model/
    std::filesystem::path documents;  ///< the data file and downloads
    std::filesystem::path temporary;  ///< scratch files (the system's temporary directory)
};

class Runtime {
  public:
    Runtime(platform::Platform& platform, ModuleTable modules, Paths paths);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    platform::Platform& platform() const { return platform_; }
    const Paths& paths() const { return paths_; }
    ModuleTable& modules() { return modules_; }

    /// The program's own globals (`Defaults`, `scale`, `chalet` …).
    const TableRef& globals() const { return globals_; }
    /// The root namespace `u`.
    const std::shared_ptr<Namespace>& u() const { return u_; }
    /// The constants `_C`; null until the Constants module has been loaded.
    const std::shared_ptr<Constants>& C() const { return constants_; }
    void setConstants(std::shared_ptr<Constants> c);

    /// Name resolution: the program's globals, then `u`, then `_C`; nil when none has it.
    Value lookup(const std::string& name) const;
    /// A constant's value (nil when `_C` does not exist yet or lacks it).
    Value constant(const std::string& name) const;

    /// Loads a module once by its path and gives its value; throws
    /// "module '<path>' not found" for a path without a factory.
    Value require(const std::string& path);
    bool isLoaded(const std::string& path) const { return loaded_.count(path) != 0; }
    /// Forgets a loaded module so that the next require builds it anew.
    void unrequire(const std::string& path) { loaded_.erase(path); }

    /// The module registry (manifest, depends, extend, plugin).
    Registry& registry() { return *registry_; }

    /// A manifest module by its key, typed; null when absent or of another type.
    template <class T>
    std::shared_ptr<T> module(const std::string& key);

    /// The player's options (read them here; listen to follow a change).
    OptionsStore& options() { return options_; }
    const OptionsStore& options() const { return options_; }

    /// The game's random generator (seeded by Misc when it loads).
    std::mt19937& random() { return random_; }
    /// A whole number from lo to hi inclusive.
    int randomInt(int lo, int hi);

    /// The JSON files of the resource directory decoded so far, by path: shipped files do
    /// not change while the game runs, so each is read and decoded once (the resource
    /// loader keeps them here).
    std::map<std::string, Value>& decodedResources() const { return decodedResources_; }

    /// The platform's plain print: a developer's line of the console (standard output
    /// shows it only with --verbose).
    void print(const std::string& text) { platform_.console().print(text); }
    /// A warning or error a player should read: always on standard output too.
    void warn(const std::string& text) { platform_.console().notice(text); }

  private:
    platform::Platform& platform_;
    ModuleTable modules_;
    Paths paths_;
    TableRef globals_;
    std::shared_ptr<Namespace> u_;
    std::shared_ptr<Constants> constants_;
    std::map<std::string, Value> loaded_;
    mutable std::map<std::string, Value> decodedResources_;
    std::unique_ptr<Registry> registry_;
    std::mt19937 random_;
    OptionsStore options_;
};

}  // namespace kovira::core

#include "core/Registry.hpp"

namespace kovira::core {
template <class T>
std::shared_ptr<T> Runtime::module(const std::string& key) {
    return registry_->depends(key).template object<T>();
}
}  // namespace kovira::core
