#pragma once
// Where the game's resources (img/, sfx/, music/, model/) are, found relative to the
// program rather than fixed at build time, so that a build folder, an installed game
// and a copied one all start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovira::app {

/// The game's version, from the build (one source for the game and its package).
const char* version();

/// The running program's own file (/proc/self/exe, symlinks resolved); empty when it
/// cannot be read.
std::filesystem::path executablePath();

/// Whether a folder holds the game's resources: it has the model/ folder every build
/// and install writes.
bool holdsResources(const std::filesystem::path& dir);

/// One place the search looked at.
struct ResourcePlace {
    std::string why;  ///< "--resources", "$KOVIRA_RES_DIR", "../share/kovira", "res/"
    std::filesystem::path dir;
};

struct ResourceSearch {
    std::filesystem::path found;        ///< empty when no place held resources
    std::vector<ResourcePlace> looked;  ///< every place tried, in order
    /// "the game's resources are missing; looked in: …", one place a line.
    std::string missingMessage() const;
};

/// The search: the folder the player named (--resources), else $KOVIRA_RES_DIR — either
/// is the only place looked at when given, so that a mistyped folder is an error, not
/// another folder silently used — else ../share/kovira from the program's folder (an
/// installed game), else res/ in the program's folder (the build tree).
ResourceSearch findResources(const std::optional<std::string>& flag,
                             const std::optional<std::string>& environment,
                             const std::filesystem::path& executable);

/// The folder programs of this build (benchmarks, a boot without one named) use:
/// $KOVIRA_RES_DIR, else found beside the running program. Throws std::runtime_error
/// with the places looked at when none holds resources.
std::filesystem::path defaultResourceDir();

}  // namespace kovira::app
