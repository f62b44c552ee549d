#pragma once
// The leaderboard plug-in: best times to the platform's game service, achievements,
// and the service's own views. Game code names boards and achievements by the game's
// names; "model/leaderboards.json" maps them to the service's identifiers.

#include <functional>
#include <string>

#include "platform/Platform.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}

namespace kovira::plugin {

class Leaderboard : public Object {
public:
    /// Reads the model (the loader's error when it is missing) and keeps the section of
    /// this platform's provider: "gamecenter" on iOS, "google" on Android.
    Leaderboard(core::Runtime& rt, const std::string& modelPath);
    ~Leaderboard() override;
    std::string typeName() const override { return "Leaderboard"; }

    /// Starts the game service once; later calls do nothing. On iOS `then` runs once a
    /// player has signed in.
    void init(std::function<void()> then = {});
    /// nil before init, false while signing in (and after an iOS suspend), true after.
    Value isInitialized() const { return signedIn_; }
    /// Posts a number to a board the model knows; anything else does nothing.
    void score(const std::string& board, const Value& value, std::function<void(const TableRef&)> listener = {});
    /// Unlocks an achievement the model knows, at `percent` (100 when absent).
    void achieve(const std::string& name, const Value& percent = Value(),
                 std::function<void(const TableRef&)> listener = {});
    /// Opens the service's view of "leaderboards" or "achievements", signing in first.
    void show(const std::string& kind, const TableRef& options = nullptr);

    /// The provider chosen ("" on other platforms).
    const std::string& provider() const { return provider_; }

private:
    std::string identifier(const char* map, const std::string& name) const;

    core::Runtime& rt_;
    std::string provider_;
    TableRef section_;
    Value signedIn_;
    platform::ListenerId appListener_;
};

/// Adds "com.plugin.Leaderboard.plugin" to the module table.
void addLeaderboardPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
