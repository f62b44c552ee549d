#pragma once
// Build settings: service identifiers, store links and addresses. They are read from
// "settings.json" in the resource directory, then from the environment
// (KOVIRA_<NAME> overrides), and are empty by default. Nothing here is ever printed.
// Secrets (the Dropbox app key and secret) come from the environment only: a resource
// file is shipped with the game, and a secret in it would be a built-in key.

#include <filesystem>
#include <map>
#include <string>

namespace kovira::app {

class Settings {
  public:
    /// Reads the settings file (absent is fine; a broken one is reported and skipped)
    /// and the environment.
    static Settings load(const std::filesystem::path& resourceDir, std::string* problem = nullptr);

    /// A setting's value, "" when not configured.
    std::string get(const std::string& name) const;
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

    /// A flag setting: "true", "1" or "yes" is set; anything else, or none, is not.
    bool flag(const std::string& name) const;

    /// The names the game reads.
    static const char* const kNames[];
    /// The names read from the environment only, never from "settings.json".
    static const char* const kEnvironmentOnly[];
    static bool environmentOnly(const std::string& name);

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace kovira::app
