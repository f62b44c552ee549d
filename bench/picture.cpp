// The game's pictures, headless (SDL's software renderer): the splash, the title, a run
// on flux with the autoplayer, the game-over screen, and the tablet and phone profiles.
// Writes each screenshot to --out DIR; with --reference DIR (screenshots an earlier
// build wrote the same way) prints how far each picture moved from its reference: the
// mean difference, the share of pixels that differ by more than 16 and by more than 64
// (of 255, the largest channel), and the largest difference. Edges drawn another way
// differ a little along their length; a wrong picture differs over whole areas.
// --compare A B only compares the pictures of two such folders (window screenshots of
// the same frames, say), writing nothing.
//
//   bench_picture --out DIR [--reference DIR] [--resources DIR]
//   bench_picture --compare DIR DIR

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ResourceSearch.hpp"
#include "app/Runner.hpp"

namespace fs = std::filesystem;

namespace {

struct Shot {
    const char* name;                // the run's name; its screenshots are name-FRAME.png
    std::vector<std::string> flags;  // besides --headless, --documents and --resources
    std::vector<int> frames;         // frames to capture
};

const std::vector<Shot>& shots() {
    static const std::vector<Shot> list = {
        {"splash", {}, {60, 150}},
        {"title", {}, {420}},
        {"flux", {"--song", "flux", "--autoplay"}, {700, 1200}},
        {"gameover", {"--song", "density", "--autoplay", "--autoplay-miss-at", "2000"}, {900}},
        {"ipad-flux", {"--device", "ipad", "--song", "flux", "--autoplay"}, {700}},
        {"android-flux", {"--device", "android", "--song", "flux", "--autoplay"}, {700}},
    };
    return list;
}

struct Difference {
    double mean = 0, over16 = 0, over64 = 0;
    int max = 0;
    bool sameSize = false;
};

Difference compare(SDL_Surface* a, SDL_Surface* b) {
    Difference d;
    if (a->w != b->w || a->h != b->h) return d;
    d.sameSize = true;
    long long sum = 0, n16 = 0, n64 = 0;
    for (int y = 0; y < a->h; ++y) {
        const auto* pa = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
        const auto* pb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) {
            int m = 0;
            for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(pa[x * 4 + c] - pb[x * 4 + c]));
            sum += m;
            n16 += m > 16;
            n64 += m > 64;
            d.max = std::max(d.max, m);
        }
    }
    const double n = static_cast<double>(a->w) * a->h;
    d.mean = sum / n;
    d.over16 = 100.0 * n16 / n;
    d.over64 = 100.0 * n64 / n;
    return d;
}

SDL_Surface* loadRgba(const fs::path& path) {
    SDL_Surface* s = IMG_Load(path.string().c_str());
    if (!s) return nullptr;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out, reference;
    bool compareOnly = false;
    fs::path resources = kovira::app::defaultResourceDir();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--reference") && i + 1 < argc)
            reference = argv[++i];
        else if (!std::strcmp(argv[i], "--resources") && i + 1 < argc)
            resources = argv[++i];
        else if (!std::strcmp(argv[i], "--compare") && i + 2 < argc) {
            reference = argv[++i];
            out = argv[++i];
            compareOnly = true;
        } else {
            std::fprintf(
                stderr,
                "usage: bench_picture --out DIR [--reference DIR] [--resources DIR] | --compare DIR DIR\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "bench_picture: --out DIR is needed\n");
        return 2;
    }
    int worst = 0;
    if (!compareOnly) fs::create_directories(out);
    for (const Shot& shot : compareOnly ? std::vector<Shot>{} : shots()) {
        const fs::path docs =
            fs::temp_directory_path() / ("kovira_bench_picture_" + std::to_string(::getpid()));
        fs::remove_all(docs);
        fs::create_directories(docs);
        std::vector<std::string> args{"--headless", "--documents", docs.string(), "--resources",
                                      resources.string()};
        args.insert(args.end(), shot.flags.begin(), shot.flags.end());
        const int last = *std::max_element(shot.frames.begin(), shot.frames.end());
        args.insert(args.end(), {"--frames", std::to_string(last + 1)});
        for (int f : shot.frames)
            args.insert(args.end(),
                        {"--screenshot",
                         std::to_string(f) + ":" +
                             (out / (std::string(shot.name) + "-" + std::to_string(f) + ".png")).string()});
        auto parsed = kovira::app::parseArguments(args);
        if (!parsed.options) {
            std::fprintf(stderr, "bench_picture: %s\n", parsed.error.c_str());
            return 2;
        }
        parsed.options->stats = false;
        // The game's own console output stays out of the figures.
        std::fflush(stdout);
        if (kovira::app::runGame(*parsed.options) != 0) worst = 1;
        fs::remove_all(docs);
    }
    if (!compareOnly) std::printf("pictures written to %s\n", out.string().c_str());
    if (reference.empty()) return worst;
    std::printf("%-22s %8s %9s %9s %5s\n", "picture", "mean", ">16 (%)", ">64 (%)", "max");
    for (const Shot& shot : shots()) {
        for (int f : shot.frames) {
            const std::string file = std::string(shot.name) + "-" + std::to_string(f) + ".png";
            SDL_Surface* a = loadRgba(reference / file);
            SDL_Surface* b = loadRgba(out / file);
            if (!a || !b) {
                std::printf("%-22s missing %s\n", file.c_str(), a ? "here" : "in the reference");
                worst = 1;
            } else {
                const Difference d = compare(a, b);
                if (!d.sameSize)
                    std::printf("%-22s sizes differ\n", file.c_str());
                else
                    std::printf("%-22s %8.3f %9.3f %9.3f %5d\n", file.c_str(), d.mean, d.over16, d.over64,
                                d.max);
            }
            if (a) SDL_FreeSurface(a);
            if (b) SDL_FreeSurface(b);
        }
    }
    return worst;
}
