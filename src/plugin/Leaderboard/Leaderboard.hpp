#pragma once
// The leaderboard plug-in: best times to the platform's game service, achievements,
// and the service's own views. Game code names boards and achievements by the game's
// names; "model/leaderboards.json" maps them to the service's identifiers, one section
// per provider: "gamecenter" (iOS), "google" (Android) and "local", the desktop's own
// game service. A name the provider's section lacks makes its call do nothing.
//
// Signed-in state: nil before init, false while signing in, true once the service has
// signed the player in; on iOS a suspend or an exit sets it to false again, and since
// init runs once per process it stays false until the next start. Scores and
// achievements never look at it: they always go to the service.
//
// Published as `Leaderboard` with the fields init, isInitialized, score, achieve and
// show (functions, callable as Leaderboard.f(…) or Leaderboard:f(…)).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class Leaderboard : public Object {
  public:
    /// Reads the model (the loader's error when it cannot be opened, which stops
    /// start-up) and keeps the section of this platform's provider: "gamecenter" on
    /// iOS, "google" on Android, "local" on a desktop device, none on the simulator.
    Leaderboard(core::Runtime& rt, const std::string& modelPath);
    ~Leaderboard() override;
    std::string typeName() const override { return "Leaderboard"; }
    Value get(const std::string& key) const override;

    /// Starts the game service once; later calls do nothing. `then` runs once the
    /// service reports a signed-in player (iOS and the desktop; the Android path runs no
    /// continuation, but asks a player who is not connected to log in).
    void init(std::function<void()> then = {});
    /// Runs `fn` once the service has signed the player in, whatever the provider (at
    /// once when it already has): start-up posts what an earlier run could not.
    void whenSignedIn(std::function<void(Leaderboard&)> fn);
    /// nil before init, false while signing in (and after an iOS suspend), true after.
    Value isInitialized() const { return signedIn_; }
    /// Posts `value`, taken as a number, to a board the model knows; a name the model
    /// lacks or a value that is not a number makes no request.
    void score(const std::string& board, const Value& value,
               std::function<void(const TableRef&)> listener = {});
    /// Unlocks an achievement the model knows, at `percent` (100 when absent), with the
    /// service's completion banner.
    void achieve(const std::string& name, const Value& percent = Value(),
                 std::function<void(const TableRef&)> listener = {});
    /// Opens the service's view of "leaderboards" or "achievements" with `options` (a
    /// `listener` there hears the view close); not signed in, it runs init first with a
    /// continuation that opens the view.
    void show(const std::string& kind, const TableRef& options = nullptr);

    /// The provider chosen ("" on the simulator).
    const std::string& provider() const { return provider_; }
    /// The service's identifier for a board ("leaderboards") or an achievement
    /// ("achievements"); "" when the section lacks the name.
    std::string identifier(const char* map, const std::string& name) const;

    /// A number as the plug-in takes one: a finite number, or a text that reads whole as
    /// one ("12.5"); absent otherwise.
    static std::optional<double> asNumber(const Value& value);

  private:
    friend void addLeaderboardPlugin(core::ModuleTable& table);
    void describeToLocalService();
    void publishFunctions();
    void signedIn();

    core::Runtime& rt_;
    std::string provider_;
    TableRef section_;
    Value signedIn_;
    std::vector<std::function<void(Leaderboard&)>> onSignedIn_;
    platform::Scoped appListener_;
    Value initFn_, isInitializedFn_, scoreFn_, achieveFn_, showFn_;
};

/// Adds "com.plugin.Leaderboard.plugin" to the module table.
void addLeaderboardPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
