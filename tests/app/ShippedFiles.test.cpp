/*
 * Boots the whole game headlessly over a resource folder and looks at the message with which
 * start-up stops. The intact folder goes straight to startUpFailure. Every broken case first gets
 * its own tree of links in a temporary folder, damages its files there and hands that tree to the
 * same helper. The helper turns the exception into text, so the cases compare only the file name
 * and the complaint.
 */
#include "app/ShippedFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/Startup.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
namespace fs = std::filesystem;

namespace {

// The built resources as links, file by file, so that a test can break one file of its
// own copy.
fs::path mirrorResources(const fs::path& to) {
    const fs::path from = test::resourceDir();
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path target = to / fs::relative(it->path(), from);
        // The recursive walk visits a folder before what is inside it, so the folder exists by the
        // time links are put into it.
        if (it->is_directory())
            fs::create_directories(target);
        else
            fs::create_symlink(it->path(), target);
    }
    return to;
}

// Removes the file before writing, because in the mirror it is a link: opening it directly would
// follow the link and overwrite the built resource that the other tests use.
void replace(const fs::path& file, const std::string& text) {
    fs::remove(file);
    std::ofstream(file) << text;
}

// The message start-up stops with ("" when it went through).
std::string startUpFailure(const fs::path& resources) {
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    platform->console().capture();
    app::BootOptions options;
    options.resourceDir = resources;
    options.documentsDir = docs.path();
    try {
        // The checks run inside the constructor, so no frame is needed. Only ShippedFileError
        // becomes text; another exception type passes through and fails the test.
        app::KoviraGame game(*platform, options, app::gameModules());
    } catch (const app::ShippedFileError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ShippedFiles, TheShippedFilesPass) { EXPECT_EQ(startUpFailure(test::resourceDir()), ""); }

TEST(ShippedFiles, TheFirstBrokenFileStopsStartUpWithItsNameAndWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& res)> breakIt;
        std::string message;  // the start of the message
        std::string ending = "";
    };
    // Applies fn to the files directly in img whose name begins with the stem and whose extension
    // matches exactly. Cases use it when the name of the loaded file depends on the screen.
    auto forEachVariant = [](const fs::path& res, const std::string& stem, const std::string& ext,
                             const std::function<void(const fs::path&)>& fn) {
        for (const auto& e : fs::directory_iterator(res / "img"))
            if (e.path().filename().string().rfind(stem, 0) == 0 && e.path().extension() == ext) fn(e.path());
    };
    const Case cases[] = {
        {"a chart that is not JSON",
         [](const fs::path& res) { replace(res / "model/songs/flux.json", "{\"0\": ["); },
         "model/songs/flux.json: not JSON"},
        {"a chart of the wrong shape",
         [](const fs::path& res) { replace(res / "model/songs/radiance.json", "[1, 2]"); },
         "model/songs/radiance.json: must be an object"},
        {"a missing chart", [](const fs::path& res) { fs::remove(res / "model/songs/luminance.json"); },
         "model/songs/luminance.json: No such file"},
        {"a broken track list",
         [](const fs::path& res) { replace(res / "model/songs.json", "{\"songs\": 3}"); },
         "model/songs.json: no list \"songs\""},
        {"a track without a tempo",
         [](const fs::path& res) {
             replace(res / "model/songs.json", R"({"songs": [{"name": "density"}]})");
         },
         "model/songs.json: \"density\" has no positive \"bpm\""},
        {"a broken leaderboard model",
         [](const fs::path& res) { replace(res / "model/leaderboards.json", "{"); },
         "model/leaderboards.json: not JSON"},
        {"a translation without Korean",
         [](const fs::path& res) {
             // Eleven languages are filled in and only "ko" is left out, so the complaint can be
             // about nothing else in this entry.
             replace(res / "model/translations.json", R"({"PLAY": {"en": "PLAY", "pt": "JOGAR", "es": "JUGAR",
                 "zh": "开始", "de": "SPIELEN", "fr": "JOUER", "it": "GIOCA", "nl": "SPELEN", "ja": "プレイ",
                 "sv": "SPELA", "ru": "ИГРАТЬ"}})");
         },
         "model/translations.json: \"PLAY\" has no text for \"ko\""},
        {"a missing logo sheet image",
         [&](const fs::path& res) {
             // Images go in all variants, since removing just one could hit a file this screen
             // does not load, and start-up would then pass.
             forEachVariant(res, "spritesLogo", ".png", [](const fs::path& f) { fs::remove(f); });
         },
         "img/spritesLogo", ".png: missing or not an image"},  // in the variant of this screen
        {"a sheet with an empty frame list",
         [&](const fs::path& res) {
             forEachVariant(res, "spritesGlobal", ".json",
                            [](const fs::path& f) { replace(f, R"({"frames": []})"); });
         },
         "img/spritesGlobal", ".json: the frame list is empty"},
        {"a broken tile image",
         [](const fs::path& res) { replace(res / "img/dotPattern.png", "not a picture"); },
         "img/dotPattern.png: missing or not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path res = mirrorResources(dir.path() / "res");
        c.breakIt(res);
        const std::string message = startUpFailure(res);
        // Only the start is compared, so whatever detail follows, such as a parser's own words
        // after "not JSON", may change freely.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // For sheets the variant part sits between the stem and the extension, so the ending is
        // searched for anywhere in the message and not at a fixed place.
        EXPECT_NE(message.find(c.ending), std::string::npos) << message;
    }
}
