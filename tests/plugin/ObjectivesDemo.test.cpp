// The objectives over a real run: the whole game started on flux with the plug-in
// loaded before the defaults, a small model of the game's own events
// (tests/plugin/objectives/demo.json), the scripted player flinging the discs, and
// the banner captured over the game scene. The test owns the state table "run", which
// follows the chosen track.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Autoplayer.hpp"
#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "plugin/ObjectivesRig.hpp"

using namespace kovira;

TEST(ObjectivesDemo, BannersAnnounceTheGamesOwnObjectivesOverARealRun) {
    test::ObjectivesResources res;
    std::filesystem::copy_file(std::filesystem::path(KOVIRA_SOURCE_DIR) / "tests/plugin/objectives/demo.json",
                               res.path() / "objectives" / "demo.json");
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    platform->console().capture();
    app::BootOptions options;
    options.resourceDir = res.path();
    options.documentsDir = docs.path();
    options.song = "flux";
    options.plugins = {{"Objectives", Value(Table::record({{"model", "objectives/demo"}, {"json", true}}))}};
    app::KoviraGame game(*platform, options, app::gameModules());
    core::Runtime& rt = game.runtime();
    auto objectives = rt.lookup("Objectives").object<plugin::Objectives>();
    ASSERT_TRUE(objectives);
    ASSERT_TRUE(rt.module<core::Data>("Data")->isPersisted("objectivesList"));

    // The run's state: the track, kept up to date from the data store.
    auto run = Table::record({{"song", ""}});
    rt.require("com.State").object<plugin::State>()->setTable("run", run);
    auto& dispatcher = *rt.module<events::Dispatcher>("Dispatcher");
    dispatcher.listen(rt.constant("DATA"), [run](const TableRef& e) {
        if (e->get("phase") == Value("set") && e->get("variable") == Value("currentSong"))
            run->set("song", e->get("value"));
    });
    struct Done {
        int rank, target;
        double ms;
    };
    std::vector<Done> done;
    int lists = 0;
    dispatcher.listen(Value("objective"), [&](const TableRef& e) {
        done.push_back({static_cast<int>(e->get("rank").asNumber()),
                        static_cast<int>(e->get("target").asNumber()), platform->now()});
    });
    dispatcher.listen(rt.constant("OBJECTIVE"), [&](const TableRef& e) {
        if (e->get("phase") != Value("list")) return;
        ++lists;
        objectives->nextList();  // as an application moves on to the next set
    });
    app::Autoplayer player(rt);

    const std::filesystem::path shot = std::filesystem::path(KOVIRA_BINARY_DIR) / "objectives-banner.png";
    const std::filesystem::path headingShot =
        std::filesystem::path(KOVIRA_BINARY_DIR) / "objectives-banner-heading.png";
    std::filesystem::remove(shot);
    std::filesystem::remove(headingShot);
    bool captured = false, asked = false, headingCaptured = false, headingAsked = false;
    double firstShownAt = -1;
    std::vector<std::string> shown;  // the names of the banners, in the order they appeared
    platform::GroupRef last;
    std::size_t most = 0;
    for (int frame = 0; frame < 60 * 20; ++frame) {
        platform->run(1);
        const auto pieces = objectives->banner()->showing();
        std::size_t banners = 0;
        for (const auto& child : platform::DisplaySystem::of(*platform).stage()->children())
            if (child->get("name") == Value("objectiveBanner") && !child->removed()) ++banners;
        most = std::max(most, banners);
        if (pieces.group && pieces.group != last) {
            last = pieces.group;
            auto line = std::dynamic_pointer_cast<platform::Text>(pieces.name->child(1));
            shown.push_back(line ? line->text() : "");
            if (firstShownAt < 0) firstShownAt = platform->now();
        }
        // The first banner risen, its heading still shown.
        if (!headingAsked && firstShownAt >= 0 && platform->now() - firstShownAt >= 900) {
            headingAsked = true;
            platform::DisplaySystem::of(*platform).capture(headingShot.string(),
                                                           [&](bool ok) { headingCaptured = ok; });
        }
        // The second banner, its name shown in full, over the running game.
        if (!asked && shown.size() == 2 && pieces.name && pieces.name->alpha == 1) {
            asked = true;
            platform::DisplaySystem::of(*platform).capture(shot.string(), [&](bool ok) { captured = ok; });
        }
    }
    ASSERT_GE(done.size(), 3u);
    EXPECT_EQ(done[0].rank, 1);
    EXPECT_EQ(done[0].target, 1);  // "A run on flux", at the run's start
    EXPECT_EQ(done[1].rank, 1);
    EXPECT_EQ(done[1].target, 2);  // "Three correct hits in a row"
    EXPECT_EQ(lists, 1);
    // Set 2 opened within the run: ten more hits complete "Ten more correct hits"
    // (second in the set: "A hit …" sorts first); the chain waits for a run that starts
    // while it listens.
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].rank, 2);
    EXPECT_EQ(done[2].target, 2);
    ASSERT_TRUE(objectives->running(2, 1));
    EXPECT_EQ(objectives->running(2, 1)->get("currentTrigger"), Value(1));
    EXPECT_EQ(rt.module<core::Data>("Data")->get(Value("objectivesSet")), Value(2));
    EXPECT_EQ(most, 1u);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "A run on flux ");
    EXPECT_EQ(shown[1], "Three correct hits in a ");
    EXPECT_TRUE(captured);
    EXPECT_TRUE(headingCaptured);
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}
