#pragma once
// Build settings: service identifiers, store links and addresses. They are read from
// "settings.json" in the resource directory, then from the environment
// (KOVIRA_<NAME> overrides), and are empty by default. Nothing here is ever printed.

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

    /// The names the game reads.
    static const char* const kNames[];

private:
    std::map<std::string, std::string> values_;
};

}  // namespace kovira::app
