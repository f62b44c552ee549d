/*
 * Checks where the game looks for its resource folder: a folder named by flag or environment is
 * the sole candidate, otherwise places relative to the program are tried. The fixture lays out
 * folders in a scratch tree, and one table of cases passes a flag, an environment value and a
 * program path to findResources(), comparing the folder found and the places tried.
 */
#include "app/ResourceSearch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kovira::app::findResources;
using kovira::app::ResourceSearch;

namespace {

// A scratch tree of would-be programs and resource folders.
class ResourceSearchTest : public ::testing::Test {
  protected:
    // The process id keeps two test programs running at once apart, and remove_all clears what an
    // earlier one with the same id left. Each folder in the list gets a model/ inside, which is
    // what makes it count as holding resources.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kovira-resource-search-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        for (const char* held :
             {"installed/share/kovira", "build/res", "both/share/kovira", "both/bin/res", "named"})
            fs::create_directories(dir_ / held / "model");
        // A resource folder without model/ (a build whose assets were never made).
        fs::create_directories(dir_ / "unbuilt" / "res" / "img");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Joins the name to the scratch tree without checking that it exists, so cases can name "gone"
    // or a program file that was never made.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

}  // namespace

TEST_F(ResourceSearchTest, LooksInItsOrderAndStopsAtANamedFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> flag, environment;
        std::string executable;
        std::string found;                // "" when none held resources
        std::vector<std::string> looked;  // the places tried, in order
    };
    // From build/kovira the search first tries share/kovira beside the build folder, which is not
    // there, then res beside the program.
    const Case cases[] = {
        {"installed",
         {},
         {},
         at("installed/bin/kovira"),
         at("installed/share/kovira"),
         {at("installed/share/kovira")}},
        {"build tree", {}, {}, at("build/kovira"), at("build/res"), {at("share/kovira"), at("build/res")}},
        {"an installed tree wins over res/ beside the program",
         {},
         {},
         at("both/bin/kovira"),
         at("both/share/kovira"),
         {at("both/share/kovira")}},
        {"the flag wins over the environment",
         at("named"),
         at("build/res"),
         at("installed/bin/kovira"),
         at("named"),
         {at("named")}},
        {"the environment wins over the program's place",
         {},
         at("named"),
         at("installed/bin/kovira"),
         at("named"),
         {at("named")}},
        {"an empty KOVIRA_RES_DIR is unset",
         {},
         "",
         at("build/kovira"),
         at("build/res"),
         {at("share/kovira"), at("build/res")}},
        {"a named folder that is missing is not passed over",
         at("gone"),
         {},
         at("installed/bin/kovira"),
         "",
         {at("gone")}},
        {"nor one named by the environment", {}, at("gone"), at("build/kovira"), "", {at("gone")}},
        {"a folder without model/ holds no resources",
         {},
         {},
         at("unbuilt/kovira"),
         "",
         {at("share/kovira"), at("unbuilt/res")}},
        {"no program path, nothing named", {}, {}, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ResourceSearch s = findResources(c.flag, c.environment, c.executable);
        // An empty string makes an empty path, which is how a search that found nothing compares
        // equal.
        EXPECT_EQ(s.found, fs::path(c.found));
        std::vector<std::string> looked;
        for (const auto& place : s.looked) looked.push_back(place.dir.string());
        EXPECT_EQ(looked, c.looked);
        // The message for a missing folder names every place looked at.
        if (c.found.empty()) {
            // The case with no program path expects no places, so this loop has nothing to check
            // there.
            for (const auto& place : c.looked) EXPECT_NE(s.missingMessage().find(place), std::string::npos);
        }
    }
}
