#pragma once
// Opening links in the system's browser (the soundtrack button, the more-games menu,
// the sharing pages). Only web and mail addresses are opened: a link that names another
// scheme ("file:", "javascript:", an application's own) could start anything on the
// player's machine, so it is refused with a console line. An empty address (a link
// setting left empty) opens nothing and says so once.
//
// The game's own folders (the soundtrack's music/ of the resource tree) open in the
// desktop's file manager through openOwnFolder, which takes a folder the game names and
// never an address: open() keeps refusing "file:", so no setting or download can reach
// a file through it.
//
// Every address handed over is reported to the platform's call observer as service
// "browser", operation "open", with its scheme, host and path only: a query can carry
// what the player wrote or an account value, and the trace keeps neither.

#include <filesystem>
#include <functional>
#include <string>

namespace kovira::platform {

class Platform;

/// The scheme, host and path of an address ("" for the parts it lacks); the scheme in
/// lower case, without "://".
struct UrlParts {
    std::string scheme, host, path;
};
UrlParts splitUrl(const std::string& url);

class Browser {
  public:
    explicit Browser(Platform& platform);

    /// Opens the address; false when it was empty, refused or the system could not open
    /// it (each said on the console).
    bool open(const std::string& url);

    /// Replaces the system's browser (tests record the addresses). It is given only
    /// addresses that passed the scheme check; its result says whether it opened them.
    using Opener = std::function<bool(const std::string& url)>;
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    /// Opens one of the game's own folders in the desktop's file manager; false (said on
    /// the console) when it is not a folder or the system could not open it. Reported
    /// to the call observer as service "browser", operation "openOwnFolder", with `path`.
    bool openOwnFolder(const std::filesystem::path& folder);
    /// Replaces the file manager (tests record the folders).
    using FolderOpener = std::function<bool(const std::filesystem::path& folder)>;
    void setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

    /// Whether the address is one the browser may open: http, https or mailto.
    static bool allowed(const std::string& url);

  private:
    Platform& platform_;
    Opener opener_;
    FolderOpener folderOpener_;
    bool saidEmpty_ = false;
};

}  // namespace kovira::platform
