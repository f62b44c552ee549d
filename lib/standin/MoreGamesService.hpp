#pragma once
// A stand-in for the maker's more-games service on 127.0.0.1, for tests and for a local
// demo (tools/moregames): an index with three banners and nine games, their pictures
// drawn here (no file comes from anywhere else), one icon missing (404), one icon that
// answers slowly, a page per game and a feedback page. A hostile service
// (`HostileMoreGamesService`) serves one attack on the game instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/HttpServer.hpp"

namespace kovira::standin {

struct ServiceGame {
    std::string title, tag;
};

/// The games the stand-in lists, in order. Game 4's icon is missing, game 6's is slow,
/// game 7's title is too long for any row.
std::vector<ServiceGame> serviceGames();

/// A PNG of `w` × `h` pixels: a diagonal gradient between two colours with rings, drawn
/// with SDL; `seed` varies the picture.
std::string servicePicture(int w, int h, int seed);

/// A PNG of `w` × `h` black pixels (RGB), made without ever holding them: the rows are
/// deflated as they are made. 20000 × 20000 gives some 390 KB that decode to 1.2 GB.
std::string pictureBomb(std::uint32_t w, std::uint32_t h);

class MoreGamesService {
  public:
    /// Serves `banners` banners (1 to 3 make sense) and the nine games.
    explicit MoreGamesService(int banners = 3, int slowIconMs = 300);
    /// The address to set as MOREGAMES_URL (ends in "/").
    std::string base() const { return server_.url("/"); }
    const std::string& index() const { return index_; }
    HttpServer& server() { return server_; }

  private:
    static std::string page(const std::string& title, const std::string& text) {
        return "<!doctype html><title>" + title + "</title><h1>" + title + "</h1><p>" + text + "</p>";
    }
    HttpServer server_;
    std::string index_;
};

/// The attacks a hostile more-games service can make on the menu.
enum class Attack {
    GameFileNames,  ///< banners named as the game's own files (data file, game service's file, charts)
    LongTitle,      ///< a title and a tag line of 20,000 characters
    ManyRows,       ///< 8,000 games
    PictureBomb,    ///< a banner PNG of 20000 × 20000 in some 390 KB
    LargePictures,  ///< 10 banners and 100 icons, each 3.9 MB (a small picture, then filler)
    SlowHost,       ///< one banner from a second host that answers after 8 s
    SecretError,    ///< the index answers 500 with a token secret in its body
};

std::optional<Attack> attackNamed(const std::string& name);

/// A more-games service on 127.0.0.1 making one attack; everything else about its index
/// is as a good service's (at least one banner, a few games with icons).
class HostileMoreGamesService {
  public:
    /// The file names the game keeps in its documents folder, given as banner names.
    static std::vector<std::string> gameFileNames() {
        return {"nuvaData", "gameService.json", "density.json", "flux.json", "index.xml", "settings.json"};
    }
    /// A secret the SecretError attack puts in its answer.
    static constexpr const char* kSecret = "oauth_token_secret=h0st1les3cret";
    /// `slowMs` is the slow host's delay; `bombSide` the picture bomb's side.
    explicit HostileMoreGamesService(Attack attack, int slowMs = 8000, std::uint32_t bombSide = 20000);
    std::string base() const { return server_.url("/"); }
    HttpServer& server() { return server_; }
    /// The second host of the SlowHost attack (null otherwise).
    HttpServer* slowHost() { return slow_.get(); }

  private:
    HttpServer server_;
    std::unique_ptr<HttpServer> slow_;
};

}  // namespace kovira::standin
