/*
 * Finds the folder with the game's resources by trying a short, ordered list of places and
 * remembering each one it tried. findResources takes all its inputs as arguments;
 * defaultResourceDir feeds it the real environment and program path and turns a failed search into
 * an exception.
 */
#include "app/ResourceSearch.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kovira::app {

namespace fs = std::filesystem;

const char* version() { return KOVIRA_VERSION; }

// An unreadable link gives an empty path, which findResources takes as having no program folder to
// search from.
fs::path executablePath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self;
}

// Without the empty check, an empty path would test "model" in the current directory. The
// error_code overload turns an unreadable folder into false instead of an exception.
bool holdsResources(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir / "model", ec);
}

std::string ResourceSearch::missingMessage() const {
    std::string text = "the game's resources are missing; looked in:";
    for (const auto& place : looked) text += "\n  " + place.dir.string() + "  (" + place.why + ")";
    // Nothing was looked at only when neither a flag nor the variable named a folder and the
    // program's path is empty.
    if (looked.empty()) text += "\n  nowhere: the program's own path cannot be read (use --resources DIR)";
    return text;
}

ResourceSearch findResources(const std::optional<std::string>& flag,
                             const std::optional<std::string>& environment, const fs::path& executable) {
    ResourceSearch search;
    auto tryPlace = [&search](std::string why, fs::path dir) {
        // Recorded before it is tested, so that missingMessage can also name the places that
        // failed.
        search.looked.push_back({std::move(why), dir});
        if (!holdsResources(dir)) return false;
        search.found = std::move(dir);
        return true;
    };
    if (flag) {
        tryPlace("--resources", *flag);
        return search;
    }
    // A variable that is set but empty counts as not set.
    if (environment && !environment->empty()) {
        tryPlace("$KOVIRA_RES_DIR", *environment);
        return search;
    }
    if (executable.empty()) return search;
    // For /usr/bin/kovira this is /usr/bin, so the first place tried is /usr/share/kovira and the
    // second /usr/bin/res.
    const fs::path folder = executable.parent_path();
    if (tryPlace("../share/kovira", (folder.parent_path() / "share" / "kovira").lexically_normal()))
        return search;
    tryPlace("res/", folder / "res");
    return search;
}

fs::path defaultResourceDir() {
    std::optional<std::string> env;
    if (const char* v = std::getenv("KOVIRA_RES_DIR")) env = v;
    ResourceSearch search = findResources(std::nullopt, env, executablePath());
    if (search.found.empty()) throw std::runtime_error(search.missingMessage());
    return search.found;
}

}  // namespace kovira::app
