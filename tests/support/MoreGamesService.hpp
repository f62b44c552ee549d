#pragma once
// A stand-in for the maker's more-games service on 127.0.0.1, for tests and for a local
// demo (tools/moregames): an index with three banners and nine games, their pictures
// drawn here (no file comes from anywhere else), one icon missing (404), one icon that
// answers slowly, a page per game and a feedback page.

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/HttpServer.hpp"

namespace kovira::test {

struct ServiceGame {
    std::string title, tag;
};

/// The games the stand-in lists, in order. Game 4's icon is missing, game 6's is slow,
/// game 7's title is too long for any row.
inline std::vector<ServiceGame> serviceGames() {
    return {{"Neon Drift", "Steer a comet through a city of light"},
            {"Pulse Garden", "Grow flowers to the beat"},
            {"Orbit Tiles", "Slide the planets home"},
            {"Glow Runner", "An endless run through the night"},
            {"Prism Pop", "Split the light, match the colours"},
            {"Echo Valley", "Sing the echoes back in order"},
            {"Starlit Sailing: The Extraordinarily Long Voyage Edition",
             "Cross seven seas by the stars alone, with a tag line far longer than any row can hold"},
            {"Circuit Bloom", "Wire the garden before it wilts"},
            {"Quiet Comet", "A puzzle for slow evenings"}};
}

/// A PNG of `w` × `h` pixels: a diagonal gradient between two colours with rings, drawn
/// with SDL; `seed` varies the picture.
inline std::string servicePicture(int w, int h, int seed) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return {};
    const double hue = std::fmod(seed * 67.0, 360.0);
    auto channel = [](double h, double shift) { return 0.5 + 0.5 * std::cos((h + shift) * M_PI / 180); };
    SDL_LockSurface(s);
    auto* px = static_cast<Uint32*>(s->pixels);
    const double cx = w * (0.3 + 0.1 * (seed % 4)), cy = h * 0.5;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double t = (static_cast<double>(x) / w + static_cast<double>(y) / h) / 2;
            const double r = std::hypot(x - cx, y - cy) / std::max(1, std::min(w, h));
            const double ring = 0.5 + 0.5 * std::cos(r * 6 * M_PI);
            const double k = (0.35 + 0.5 * t) * (0.75 + 0.25 * ring);
            const auto c = [&](double shift) { return static_cast<Uint8>(255 * std::clamp(k * channel(hue, shift), 0.0, 1.0)); };
            px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, c(0), c(120), c(240), 255);
        }
    SDL_UnlockSurface(s);
    std::vector<char> buffer(static_cast<std::size_t>(w) * h * 4 + 4096);
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    std::string png;
    if (out && IMG_SavePNG_RW(s, out, 0) == 0) png.assign(buffer.data(), static_cast<std::size_t>(SDL_RWtell(out)));
    if (out) SDL_RWclose(out);
    SDL_FreeSurface(s);
    return png;
}

class MoreGamesService {
public:
    /// Serves `banners` banners (1 to 3 make sense) and the nine games.
    explicit MoreGamesService(int banners = 3, int slowIconMs = 300) : server_("not found", 404) {
        const auto games = serviceGames();
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<moregames>\n";
        for (int b = 1; b <= banners; ++b) {
            const std::string img = "/img/banner" + std::to_string(b) + ".png";
            server_.route(img, {200, servicePicture(640, 160, b + 10), 0, "image/png"});
            xml += "  <banner><img>" + server_.url(img) + "</img>" + (b % 2 ? "<url>" : "<link>") +
                   server_.url("/game/" + std::to_string(b)) + (b % 2 ? "</url>" : "</link>") + "</banner>\n";
        }
        xml += "  <games>\n";
        for (std::size_t g = 0; g < games.size(); ++g) {
            const std::string n = std::to_string(g + 1);
            const std::string icon = "/img/icon" + n + ".png";
            if (g + 1 != 4) server_.route(icon, {200, servicePicture(90, 90, static_cast<int>(g)), g + 1 == 6 ? slowIconMs : 0, "image/png"});
            server_.route("/game/" + n, {200, page(games[g].title, games[g].tag), 0, "text/html"});
            xml += "    <game><title>" + games[g].title + "</title><tag>" + games[g].tag + "</tag><icon>" +
                   server_.url(icon) + "</icon><url>" + server_.url("/game/" + n) + "</url></game>\n";
        }
        xml += "  </games>\n</moregames>\n";
        index_ = xml;
        server_.route("/more-games-menu/", {200, xml, 0, "text/xml"});
        server_.route("/mobile-feedback/", {200, page("Feedback", "Thank you for writing to us."), 0, "text/html"});
    }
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

}  // namespace kovira::test
