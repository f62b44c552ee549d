#pragma once
// The module registry: the manifest of framework modules, `depends`, `extend` and
// `plugin`. Modules find each other through it and are published into `u`.

#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {

class Runtime;

/// One framework module: the key it is requested by, the name `extend` publishes it
/// under in `u`, its module path, and its group ("" for none).
struct ManifestEntry {
    std::string key;
    std::string publishedAs;
    std::string path;
    std::string group;
};

/// The manifest, in table order.
const std::vector<ManifestEntry>& manifest();
/// The groups with their members in order: core, display, extras.
const std::vector<std::pair<std::string, std::vector<std::string>>>& manifestGroups();
/// The manifest row of a key, or null.
const ManifestEntry* findManifestEntry(const std::string& key);

/// Thrown for misuse of the registry ("Not a valid extend: …", "Not a valid plugin").
class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Registry {
  public:
    explicit Registry(Runtime& rt) : rt_(rt) {}

    /// Builds the registry's start: `u` holds itself, Comm is loaded, and the `core`
    /// group is published without messages (creating `_C` and the event groups).
    void load();
    bool loaded() const { return loaded_; }

    /// Loads a manifest module (once) and gives its value; nil for a key that is not
    /// in the manifest. Does not publish.
    Value depends(const std::string& key);

    /// No argument: prints the banner "Extending everything" and publishes every key.
    void extend();
    /// One argument: "all" (everything), a list of names (each in order), or one name.
    void extend(const Value& arg);
    /// Several arguments: each in order, as one name.
    void extend(const std::vector<Value>& names);

    /// Loads the plug-in "com.plugin.<name>.plugin", publishes its interface record
    /// under the name it gives and sends PLUGIN.ended. Gives the interface record.
    Value plugin(const std::string& name, const Value& options = Value());

  private:
    void publishName(const std::string& name, bool announce);
    void publishKey(const ManifestEntry& entry);

    Runtime& rt_;
    bool loaded_ = false;
};

}  // namespace kovira::core
