#include "standin/MoreGamesService.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace kovira::standin {

std::vector<ServiceGame> serviceGames() {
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

std::string servicePicture(int w, int h, int seed) {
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
            const auto c = [&](double shift) {
                return static_cast<Uint8>(255 * std::clamp(k * channel(hue, shift), 0.0, 1.0));
            };
            px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, c(0), c(120), c(240), 255);
        }
    SDL_UnlockSurface(s);
    std::vector<char> buffer(static_cast<std::size_t>(w) * h * 4 + 4096);
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    std::string png;
    if (out && IMG_SavePNG_RW(s, out, 0) == 0)
        png.assign(buffer.data(), static_cast<std::size_t>(SDL_RWtell(out)));
    if (out) SDL_RWclose(out);
    SDL_FreeSurface(s);
    return png;
}

std::string pictureBomb(std::uint32_t w, std::uint32_t h) {
    auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    auto chunk = [&](std::string& png, const char* type, const std::string& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        png += body;
        be32(png, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    be32(header, w);
    be32(header, h);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string row(1 + static_cast<std::size_t>(w) * 3, '\0');
    std::string idat;
    std::vector<unsigned char> out(1 << 16);
    auto pump = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = static_cast<uInt>(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

std::optional<Attack> attackNamed(const std::string& name) {
    const std::pair<const char*, Attack> names[] = {{"game-file-names", Attack::GameFileNames},
                                                    {"long-title", Attack::LongTitle},
                                                    {"many-rows", Attack::ManyRows},
                                                    {"picture-bomb", Attack::PictureBomb},
                                                    {"large-pictures", Attack::LargePictures},
                                                    {"slow-host", Attack::SlowHost},
                                                    {"secret-error", Attack::SecretError}};
    for (const auto& [n, a] : names)
        if (name == n) return a;
    return std::nullopt;
}

MoreGamesService::MoreGamesService(int banners, int slowIconMs) : server_("not found", 404) {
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
        if (g + 1 != 4)
            server_.route(icon, {200, servicePicture(90, 90, static_cast<int>(g)),
                                 g + 1 == 6 ? slowIconMs : 0, "image/png"});
        server_.route("/game/" + n, {200, page(games[g].title, games[g].tag), 0, "text/html"});
        xml += "    <game><title>" + games[g].title + "</title><tag>" + games[g].tag + "</tag><icon>" +
               server_.url(icon) + "</icon><url>" + server_.url("/game/" + n) + "</url></game>\n";
    }
    xml += "  </games>\n</moregames>\n";
    index_ = xml;
    server_.route("/more-games-menu/", {200, xml, 0, "text/xml"});
    server_.route("/mobile-feedback/",
                  {200, page("Feedback", "Thank you for writing to us."), 0, "text/html"});
}

HostileMoreGamesService::HostileMoreGamesService(Attack attack, int slowMs, std::uint32_t bombSide)
    : server_("not found", 404) {
    const std::string picture = servicePicture(64, 32, 3);
    std::string xml = "<?xml version=\"1.0\"?>\n<moregames>\n";
    auto banner = [&](const std::string& img) {
        xml += "<banner><img>" + img + "</img><url>http://127.0.0.1/</url></banner>\n";
    };
    auto game = [&](const std::string& title, const std::string& tag, const std::string& icon) {
        xml += "<game><title>" + title + "</title><tag>" + tag + "</tag><icon>" + icon + "</icon><url>" +
               server_.url("/game") + "</url></game>\n";
    };
    auto smallGames = [&](int n) {
        xml += "<games>\n";
        for (int g = 1; g <= n; ++g) {
            const std::string icon = "/img/icon" + std::to_string(g) + ".png";
            server_.route(icon, {200, servicePicture(45, 45, g), 0, "image/png"});
            game("Game " + std::to_string(g), "A game", server_.url(icon));
        }
        xml += "</games>\n";
    };
    switch (attack) {
        case Attack::GameFileNames:
            for (const auto& name : gameFileNames()) {
                server_.route("/img/" + name, {200, picture, 0, "image/png"});
                banner(server_.url("/img/" + name));
            }
            smallGames(2);
            break;
        case Attack::LongTitle: {
            server_.route("/img/b.png", {200, picture, 0, "image/png"});
            banner(server_.url("/img/b.png"));
            server_.route("/img/i.png", {200, picture, 0, "image/png"});
            xml += "<games>\n";
            game(std::string(20000, 'W'), std::string(20000, 'w'), server_.url("/img/i.png"));
            xml += "</games>\n";
            break;
        }
        case Attack::ManyRows:
            server_.route("/img/b.png", {200, picture, 0, "image/png"});
            banner(server_.url("/img/b.png"));
            server_.route("/img/i.png", {200, picture, 0, "image/png"});
            xml += "<games>\n";
            for (int g = 1; g <= 8000; ++g)
                game("Game " + std::to_string(g), "tag", server_.url("/img/i.png"));
            xml += "</games>\n";
            break;
        case Attack::PictureBomb:
            server_.route("/img/bomb.png", {200, pictureBomb(bombSide, bombSide), 0, "image/png"});
            banner(server_.url("/img/bomb.png"));
            server_.route("/img/b.png", {200, picture, 0, "image/png"});
            banner(server_.url("/img/b.png"));
            smallGames(2);
            break;
        case Attack::LargePictures: {
            // Each a picture of a few pixels followed by filler a decoder ignores,
            // just under the download cap of one reply.
            const std::string big = picture + std::string(3900 * 1000 - picture.size(), '\0');
            for (int b = 1; b <= 10; ++b) {
                const std::string img = "/img/banner" + std::to_string(b) + ".png";
                server_.route(img, {200, big, 0, "image/png"});
                banner(server_.url(img));
            }
            xml += "<games>\n";
            for (int g = 1; g <= 20; ++g) {
                const std::string icon = "/img/icon" + std::to_string(g) + ".png";
                server_.route(icon, {200, big, 0, "image/png"});
                game("Game " + std::to_string(g), "tag", server_.url(icon));
            }
            xml += "</games>\n";
            break;
        }
        case Attack::SlowHost:
            slow_ = std::make_unique<HttpServer>("not found", 404);
            slow_->route("/img/slow.png", {200, picture, slowMs, "image/png"});
            banner(slow_->url("/img/slow.png"));
            for (int b = 1; b <= 2; ++b) {
                const std::string img = "/img/banner" + std::to_string(b) + ".png";
                server_.route(img, {200, servicePicture(64, 32, b), 0, "image/png"});
                banner(server_.url(img));
            }
            smallGames(3);
            break;
        case Attack::SecretError:
            break;
    }
    xml += "</moregames>\n";
    if (attack == Attack::SecretError)
        server_.route("/more-games-menu/", {500, std::string(kSecret) + "&error=hostile", 0, "text/plain"});
    else
        server_.route("/more-games-menu/", {200, xml, 0, "text/xml"});
    server_.route("/game", {200, "<!doctype html><title>a game</title>", 0, "text/html"});
}

}  // namespace kovira::standin
