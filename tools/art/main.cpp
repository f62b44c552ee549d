// kovira_art: draws the game's sprite sheets into the resource directory.
//
//   kovira_art --res <dir> --shards <shards.json> [--preview <dir>]
//   kovira_art --icons <dir>
//
// Writes <dir>/img/spritesGlobal<suffix>.png/.json and spritesLogo<suffix>.png/.json for the
// suffixes "", "@1_5", "@2", "@4", and <dir>/img/dotPattern.png. With --preview it also writes a
// labelled contact sheet of each sheet and composed scenes for looking at the art. --icons writes
// the game's icon as <dir>/<N>x<N>/apps/com.kovira.Kovira.png at each size a desktop's menu takes.
//
// The data module of a sheet variant, "img.spritesGlobal@2", is the file img/spritesGlobal@2.json
// (the module name's dots are folders, as for any module): a JSON object whose "frames" is the frame
// list, each record holding "name" ("whiteLight.png"), "textureRect" {x, y, width, height},
// "spriteSourceSize" {width, height}, "spriteColorRect" {x, y, width, height}, "spriteTrimmed" and
// "textureRotated" (always false), all in the variant's pixels; "meta" gives the image's file name,
// pixel size and scale and is not part of the frame list. Sequences are listed in number order.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "Art.hpp"
#include "Preview.hpp"

namespace art = kovira::art;

namespace {

struct Options {
    std::string res, shards, preview, icons;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--res")
            o.res = argv[i + 1];
        else if (key == "--shards")
            o.shards = argv[i + 1];
        else if (key == "--preview")
            o.preview = argv[i + 1];
        else if (key == "--icons")
            o.icons = argv[i + 1];
        else
            return false;
    }
    if (!o.icons.empty()) return o.res.empty() && o.shards.empty() && o.preview.empty();
    return !o.res.empty() && !o.shards.empty();
}

}  // namespace

namespace kovira::art {

std::vector<FrameArt> globalFrames(const ShardSet& shards) {
    std::vector<FrameArt> all;
    for (auto&& list : {panelFrames(shards), shardFrames(shards), padFrames(), symbolFrames(),
                        interfaceFrames(), glyphFrames()})
        for (auto& f : list) all.push_back(f);
    return all;
}

}  // namespace kovira::art

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: kovira_art --res <dir> --shards <shards.json> [--preview <dir>]\n"
                     "       kovira_art --icons <dir>\n");
        return 2;
    }
    if (!o.icons.empty()) {
        for (int size : {48, 64, 128, 256, 512}) {
            const std::string n = std::to_string(size);
            const std::string folder = o.icons + "/" + n + "x" + n + "/apps";
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (!art::writeIcon(size, folder + "/com.kovira.Kovira.png")) {
                std::fprintf(stderr, "kovira_art: cannot write the icon into %s\n", folder.c_str());
                return 1;
            }
        }
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        const art::ShardSet shards = art::loadShards(o.shards);
        const std::string img = o.res + "/img";
        std::filesystem::create_directories(img);
        const auto global = art::globalFrames(shards);
        const auto logo = art::logoFrames();

        // one job per sheet and variant; the largest first so they finish together
        struct Job {
            const std::vector<art::FrameArt>* frames;
            std::string name;
            art::Variant variant;
        };
        std::vector<Job> jobs;
        for (auto it = art::variants().rbegin(); it != art::variants().rend(); ++it) {
            jobs.push_back({&global, "spritesGlobal", *it});
            jobs.push_back({&logo, "spritesLogo", *it});
        }
        std::vector<std::future<art::Sheet>> running;
        for (const auto& j : jobs)
            running.push_back(std::async(std::launch::async, [&j, &img] {
                art::Sheet s = art::buildSheet(j.name, j.variant, *j.frames);
                if (!art::writeSheet(s, img)) throw std::runtime_error("cannot write " + img + "/" + j.name);
                return s;
            }));
        if (!art::writeDotPattern(img + "/dotPattern.png"))
            throw std::runtime_error("cannot write dotPattern.png");
        std::vector<art::Sheet> sheets;
        for (auto& r : running) sheets.push_back(r.get());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& s : sheets)
            std::printf("%s%s.png: %d x %d px, %zu frames\n", s.name.c_str(), s.variant.suffix.c_str(),
                        s.image.width(), s.image.height(), s.frames.size());
        std::printf("sheets drawn in %.2f s\n", seconds);

        if (!o.preview.empty()) {
            std::filesystem::create_directories(o.preview);
            const art::Sheet* g2 = nullptr;
            const art::Sheet* l2 = nullptr;
            for (const auto& s : sheets)
                if (s.variant.suffix == "@2") (s.name == "spritesGlobal" ? g2 : l2) = &s;
            bool ok =
                art::writeContactSheet(*g2, o.preview + "/contact-global.png") &&
                art::writeContactSheet(*l2, o.preview + "/contact-logo.png") &&
                art::writeRingPreview(*g2, shards, img + "/dotPattern.png",
                                      o.preview + "/preview-ring.png") &&
                art::writeTitlePreview(*g2, *l2, img + "/dotPattern.png", o.preview + "/preview-title.png") &&
                art::writePartsPreview(*g2, shards, o.preview + "/preview-parts.png");
            if (!ok) throw std::runtime_error("cannot write the previews into " + o.preview);
            std::printf("previews written to %s\n", o.preview.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovira_art: %s\n", e.what());
        return 1;
    }
    return 0;
}
