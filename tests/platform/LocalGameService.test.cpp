/*
 * Checks the game service that keeps scores and achievements in a JSON file in the documents
 * folder and draws its own leaderboard, achievement and banner views. Most tests make a temporary
 * folder, put a headless platform on it and take the service from that platform; a second platform
 * on the same folder plays the part of a restart. Files that need repair are written before the
 * platform is made, since the service reads them as it starts. The view tests send touches and
 * keys or read pixels back, where one content unit is two pixels. The clock is fixed, so dates
 * come out the same on each run.
 */
#include "platform/LocalGameService.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/DisplayTestSupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using namespace kovira::platform;
using kovira::test::TempDir;

namespace {

// A landscape desktop screen, 960 × 640 pixels for 480 × 320 content units, whose
// documents folder is `docs`.
std::unique_ptr<Platform> desktopAt(const std::filesystem::path& docs, const char* profile = "desktop") {
    // A copy of the profile is changed, so the shared one keeps its size. The name must be that of
    // a known profile, as the result is used without a check.
    auto device = *findDeviceProfile(profile);
    // The size is given upright and the landscape content turns it, so the unit (240, 160) is the
    // pixel (480, 320).
    device.pixelWidth = 640;
    device.pixelHeight = 960;
    auto p = makeHeadlessPlatform(device, ContentSettings{480, 320, 60, 44100});
    // Output is captured before the service is first asked for, so that what it prints while
    // reading its file can be checked.
    p->console().capture();
    p->setDocumentsDirectory(docs);
    return p;
}

std::vector<GameServiceEntry> boards() {
    return {{"density", "DENSITY"},   {"flux", "FLUX"},         {"intensity", "INTENSITY"},
            {"spectrum", "SPECTRUM"}, {"radiance", "RADIANCE"}, {"luminance", "LUMINANCE"}};
}
std::vector<GameServiceEntry> achievements() {
    return {{"flux-unlocked", "FLUX UNLOCKED"},           {"intensity-unlocked", "INTENSITY UNLOCKED"},
            {"spectrum-unlocked", "SPECTRUM UNLOCKED"},   {"radiance-unlocked", "RADIANCE UNLOCKED"},
            {"luminance-unlocked", "LUMINANCE UNLOCKED"}, {"illuminated", "ILLUMINATED"}};
}

LocalGameService& serviceOf(Platform& p) {
    auto& s = LocalGameService::of(p);
    s.setCatalogue(boards(), achievements());
    s.setClock([] { return std::time_t{1798110000}; });  // 24 Dec 2026, 11:00 UTC
    return s;
}

TouchInput touch(TouchPhase phase, double x, double y, std::uint64_t id) { return {phase, x, y, id}; }

// Both halves carry the same id, which makes them one touch. Tests give each new tap an id of its
// own, so it is not mistaken for a touch that began earlier.
void tap(Platform& p, double x, double y, std::uint64_t id) {
    p.deliverTouch(touch(TouchPhase::Began, x, y, id));
    p.deliverTouch(touch(TouchPhase::Ended, x, y, id));
}

// Writes the view's picture where KOVIRA_SHOT_DIR points, for looking at.
void keepShot(Platform& p, const std::string& name) {
    const char* dir = std::getenv("KOVIRA_SHOT_DIR");
    // Without the variable, or with an empty one, no picture is written, so a normal run leaves no
    // files behind.
    if (!dir || !*dir) return;
    auto pixels = DisplaySystem::of(p).readPixels();
    DisplaySystem::of(p).saveSurface(pixels.get(), (std::filesystem::path(dir) / name).string());
}

}  // namespace

TEST(LocalGameService, ScoresAndAchievementsSurviveARestartInAFileWrittenWhole) {
    TempDir docs;
    {
        // The inner block ends the first platform before the file is read, so the checks see what
        // a finished run has left on disk.
        auto p = desktopAt(docs.path());
        auto& s = serviceOf(*p);
        s.postScore("density", 1234);
        s.postScore("flux", 383.33);
        s.unlock("flux-unlocked", 100, false);
        s.unlock("illuminated", 40, false);
    }
    // No temporary file is left behind, and the file is the service's record.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(docs.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), LocalGameService::kFileName);
    }
    EXPECT_EQ(files, 1u);
    const auto j = nlohmann::json::parse(test::readFile(docs.path() / LocalGameService::kFileName));
    ASSERT_EQ(j["scores"].size(), 2u);
    EXPECT_EQ(j["scores"][0]["board"], "density");
    EXPECT_EQ(j["scores"][0]["value"], 1234);
    EXPECT_EQ(j["scores"][0]["date"], "2026-12-24T11:00:00Z");
    EXPECT_EQ(j["achievements"][1]["achievement"], "illuminated");

    auto again = desktopAt(docs.path());
    auto& s = serviceOf(*again);
    ASSERT_EQ(s.scores().size(), 2u);
    EXPECT_DOUBLE_EQ(s.best("flux").at(0).value, 383.33);
    EXPECT_EQ(s.progress("flux-unlocked")->percent, 100);
    EXPECT_EQ(s.progress("illuminated")->percent, 40);
    EXPECT_FALSE(s.progress("spectrum-unlocked"));
    // A restart goes on adding to what was kept.
    s.postScore("density", 50);
    // Reading the file again must give three scores, the two kept and the new one. So the post was
    // already on disk while the platform was still running.
    s.reload();
    EXPECT_EQ(s.scores().size(), 3u);
}

TEST(LocalGameService, AFileThatCannotBeReadIsKeptAsideAndTheServiceStartsEmpty) {
    // The contents go wrong at different depths: no JSON, no object at the top, a list that is a
    // number, a field of the wrong type, and a missing list. None holds an entry that could be
    // carried over.
    const char* contents[] = {
        "not json at all",
        "[]",
        R"({"scores": 3, "achievements": []})",
        R"({"scores": [{"board": "density", "value": "fast"}], "achievements": []})",
        R"({"scores": [], "achievements": [{"achievement": 7, "percent": 100}]})",
        R"({"scores": []})",
    };
    for (const char* content : contents) {
        TempDir docs;
        const auto file = docs.path() / LocalGameService::kFileName;
        std::ofstream(file) << content;
        // An earlier unreadable file keeps its name: the next free number is taken.
        std::ofstream(docs.path() / "gameService.unreadable-1") << "older";
        auto p = desktopAt(docs.path());
        auto& s = serviceOf(*p);
        EXPECT_TRUE(s.scores().empty()) << content;
        EXPECT_EQ(test::readFile(docs.path() / "gameService.unreadable-2"), content);
        EXPECT_EQ(test::readFile(docs.path() / "gameService.unreadable-1"), "older");
        EXPECT_NE(p->console().capturedText().find("gameService.unreadable-2"), std::string::npos);
        s.postScore("density", 10);
        // The one score is the new post, which shows that the service still writes under the usual
        // name after the old file was moved aside.
        EXPECT_EQ(nlohmann::json::parse(test::readFile(file))["scores"].size(), 1u) << content;
    }
}

// One bad entry once set the whole file aside and the leaderboard started empty.
TEST(LocalGameService, TheWellFormedEntriesOfAPartlyBrokenFileGoOnAndTheFileIsKeptAside) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<double> kept;  // the scores carried, in order
        std::size_t achievements;
    };
    // These two entries have no date and are still carried, so a missing date does not make an
    // entry malformed.
    const std::string good = R"({"board": "density", "value": 100}, {"board": "density", "value": 200})";
    // This entry has a date that differs from the fixed clock's, so the check at the end can tell
    // a date that was carried from one made anew.
    const std::string third = R"({"board": "flux", "value": 300, "date": "2026-12-24T10:00:00Z"})";
    auto file = [](const std::string& scores, const std::string& rest = R"("achievements": [])") {
        return "{\"scores\": [" + scores + "], " + rest + "}";
    };
    // A broken entry is dropped on its own and its neighbours stay in order. An entry with a key
    // twice is dropped whole, as neither value can be preferred. The file cut short loses its last
    // 8 characters, which ends it in the middle of the word "achievements": the score list before
    // that is complete, so its three scores are carried.
    const Case cases[] = {
        {"a text for a value",
         file(good + R"(, {"board": "density", "value": "fast"}, )" + third),
         {100, 200, 300},
         0},
        {"a value below 0",
         file(good + R"(, {"board": "density", "value": -5}, )" + third),
         {100, 200, 300},
         0},
        {"a value past 10^7",
         file(good + R"(, {"board": "density", "value": 1e308}, )" + third),
         {100, 200, 300},
         0},
        {"an entry that is no record", file(good + ", 7, " + third), {100, 200, 300}, 0},
        {"a key twice in an entry",
         file(good + R"(, {"board": "density", "value": 1, "value": 9e3}, )" + third),
         {100, 200, 300},
         0},
        // The reader would keep only the later list: both are carried.
        {"the scores twice",
         "{\"scores\": [" + good + "], \"achievements\": [], \"scores\": [" + third + "]}",
         {100, 200, 300},
         0},
        {"a percent past 100",
         file(
             good + ", " + third,
             R"("achievements": [{"achievement": "flux-unlocked", "percent": 100}, {"achievement": "x", "percent": 140}])"),
         {100, 200, 300},
         1},
        {"a file cut short",
         file(good + ", " + third).substr(0, file(good + ", " + third).size() - 8),
         {100, 200, 300},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir docs;
        const auto path = docs.path() / LocalGameService::kFileName;
        std::ofstream(path) << c.content;
        auto p = desktopAt(docs.path());
        auto& s = serviceOf(*p);
        std::vector<double> kept;
        for (const auto& score : s.scores()) kept.push_back(score.value);
        EXPECT_EQ(kept, c.kept);
        // The two achievements in the percent case are 100 and 140. The limit itself is allowed,
        // so the first is kept, and the other cases have none.
        EXPECT_EQ(s.progress("flux-unlocked").has_value(), c.achievements == 1);
        // The copy set aside must equal the original byte for byte, broken entries included, so
        // nothing is lost by the repair.
        EXPECT_EQ(test::readFile(docs.path() / "gameService.unreadable-1"), c.content);
        EXPECT_NE(p->console().capturedText().find("carried 3 scores"), std::string::npos)
            << p->console().capturedText();
        // The live file holds what was carried, before any new post.
        const auto live = nlohmann::json::parse(test::readFile(path));
        EXPECT_EQ(live["scores"].size(), 3u);
        EXPECT_EQ(live["scores"][2]["date"], "2026-12-24T10:00:00Z");
    }
}

// Every post once rewrote every score ever posted: 600,000 made each post take seconds.
TEST(LocalGameService, EachBoardKeepsItsHundredBestAndItsNewest) {
    TempDir docs;
    {
        nlohmann::json scores = nlohmann::json::array();
        // 37 and 299 have no common factor, so this gives each value from 0 to 298 once, in mixed
        // order. The hundred best are therefore 199 to 298, spread over the whole file, and
        // keeping just the first or last entries would not pass.
        for (int i = 0; i < 299; ++i) scores.push_back({{"board", "density"}, {"value", (i * 37) % 299}});
        scores.push_back({{"board", "density"}, {"value", 0.5}});  // the newest, no best
        scores.push_back({{"board", "flux"}, {"value", 5}});
        std::ofstream(docs.path() / LocalGameService::kFileName)
            << nlohmann::json{{"scores", scores}, {"achievements", nlohmann::json::array()}}.dump();
    }
    auto p = desktopAt(docs.path());
    auto& s = serviceOf(*p);
    // For density that is the hundred best plus 0.5, which is kept for being the newest. The flux
    // score is counted apart, since the limit is per board.
    EXPECT_EQ(s.scores().size(), 101u + 1u);
    EXPECT_EQ(s.newest("density")->value, 0.5);
    // 0.5 is now neither among the best nor the newest and is dropped, while 1 takes its place, so
    // the board stays at 101.
    s.postScore("density", 1);  // the newest stays, though no best; the one before goes
    std::vector<PostedScore> density;
    for (const auto& score : s.scores())
        if (score.board == "density") density.push_back(score);
    ASSERT_EQ(density.size(), 101u);
    EXPECT_EQ(density.back().value, 1);
    EXPECT_EQ(s.newest("density")->value, 1);
    EXPECT_EQ(s.best("density", 1).at(0).value, 298);
    EXPECT_EQ(s.best("density", 100).back().value, 199);
    EXPECT_EQ(s.best("flux", 1).at(0).value, 5);
    s.reload();
    // The shortened list is what was written: 101 scores for density and 1 for flux.
    EXPECT_EQ(s.scores().size(), 102u);
    // A file that was merely long is no broken file.
    EXPECT_FALSE(std::filesystem::exists(docs.path() / "gameService.unreadable-1"));
}

TEST(LocalGameService, EachBoardShowsItsTenBestHighestFirstAndKnowsItsNewest) {
    TempDir docs;
    auto p = desktopAt(docs.path());
    auto& s = serviceOf(*p);
    // Thirteen scores, so three must fall out of the ten best: 60, 40 and 10. The 1200 comes twice
    // to show that equal scores both keep a place. The last one, 10, is the newest but not among
    // the best.
    const double posted[] = {500, 1200, 300, 1200, 800, 100, 950, 2000, 40, 700, 1500, 60, 10};
    for (double v : posted) s.postScore("spectrum", v);
    s.postScore("flux", 99999);  // another board's score never shows here
    auto top = s.best("spectrum");
    ASSERT_EQ(top.size(), 10u);
    const double expected[] = {2000, 1500, 1200, 1200, 950, 800, 700, 500, 300, 100};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(top[i].value, expected[i]) << i;
    // Equal values are told apart by the order in which they were posted, a lower number being
    // earlier.
    EXPECT_LT(top[2].order, top[3].order);  // equal times: the earlier first
    // Every score is kept, the ones below the ten best included.
    EXPECT_EQ(s.scores().size(), 14u);
    EXPECT_EQ(s.newest("spectrum")->value, 10);
    // A board with no post gives no value rather than a score of 0.
    EXPECT_FALSE(s.newest("radiance"));
}

TEST(LocalGameService, ACompletedAchievementShowsOneBannerForItsFirstCompletionOnly) {
    TempDir docs;
    auto p = desktopAt(docs.path());
    auto& s = serviceOf(*p);
    s.unlock("intensity-unlocked", 50, true);
    EXPECT_EQ(s.bannerShowing(), "");  // half done: no banner yet
    s.unlock("intensity-unlocked", 20, true);
    EXPECT_EQ(s.progress("intensity-unlocked")->percent, 50);  // never lowered
    s.unlock("intensity-unlocked", 100, true);
    s.unlock("illuminated", 100, true);         // waits for the first banner
    s.unlock("intensity-unlocked", 100, true);  // already complete: no second banner
    s.unlock("flux-unlocked", 100, false);      // asked without a banner
    EXPECT_EQ(s.bannerShowing(), "intensity-unlocked");
    p->run(60);
    EXPECT_EQ(s.bannerShowing(), "intensity-unlocked");
    // At 60 frames a second 2.5 s are 150 frames. With the 60 above this makes 155, just past the
    // end of the first banner, so the second has taken over.
    p->run(95);  // 2.5 s after it appeared
    EXPECT_EQ(s.bannerShowing(), "illuminated");
    // Once the second banner's time is over nothing follows, so neither the repeated unlock nor
    // the one made without a banner had joined the queue.
    p->run(155);
    EXPECT_EQ(s.bannerShowing(), "");
    // The banners have left the stage.
    EXPECT_EQ(DisplaySystem::of(*p).stage()->numChildren(), 0u);
}

TEST(LocalGameService, AViewClosesOnATapMadeOnItOrEscapeAndCallsItsListener) {
    struct Case {
        const char* kind;
        const char* how;
    };
    for (auto c :
         {Case{"leaderboards", "tap"}, Case{"achievements", "tap"}, Case{"leaderboards", "escape"}}) {
        TempDir docs;
        auto p = desktopAt(docs.path());
        auto& s = serviceOf(*p);
        // The rectangle covers the whole content area, so a touch that gets past the view is
        // counted wherever it lands. Its listener returns true to claim the touch.
        auto& display = DisplaySystem::of(*p);
        // The game below the view: it must hear no touch while the view is open.
        auto game = display.newRect(240, 160, 480, 320);
        int gameTouches = 0;
        game->addEventListener("touch", [&](const TableRef&) { return ++gameTouches, true; });

        std::vector<Value> heard;
        // The listener stores its first argument, or an empty value when called without one, so
        // that a call with no event fails the checks below and not the index.
        auto options = Table::record({{"listener", Value::function([&](const Args& a) {
                                           heard.push_back(a.empty() ? Value() : a[0]);
                                           return Value();
                                       })}});
        // The touch that opens the view began before it: its end must not close it.
        p->deliverTouch(touch(TouchPhase::Began, 240, 160, 1));
        EXPECT_EQ(gameTouches, 1);
        p->services().gameNetworkShow(c.kind, options);
        EXPECT_EQ(s.openView(), c.kind);
        // The view has not seen this touch begin, so it must ignore its end. The game does not
        // hear the end either: its count is still 1 when checked below.
        p->deliverTouch(touch(TouchPhase::Ended, 240, 160, 1));
        EXPECT_EQ(s.openView(), c.kind) << c.how;
        EXPECT_FALSE(s.open("achievements", Value()));  // one view at a time
        p->run(12);
        if (std::string(c.how) == "tap") {
            // Both halves of this tap fall on the open view, and that closes it.
            tap(*p, 100, 100, 2);
        } else {
            p->deliverKey("escape");
        }
        EXPECT_EQ(s.openView(), "") << c.kind << " " << c.how;
        // The closing tap is used up by the view. If its end went on to the game, the player would
        // press whatever lies under the view.
        EXPECT_EQ(gameTouches, 1);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].get("name"), Value(c.kind));
        EXPECT_EQ(heard[0].get("phase"), Value("ended"));
        // Closed, it hears nothing more and the game gets its touches again.
        p->deliverKey("escape");
        tap(*p, 100, 100, 3);
        EXPECT_EQ(heard.size(), 1u);
        // One touch from before the view opened, plus the beginning and the end of the last tap.
        EXPECT_EQ(gameTouches, 3);
        EXPECT_EQ(display.stage()->numChildren(), 1u);
    }
}

TEST(LocalGameService, AnOpenViewStaysAboveAScenePutOnTheStageAfterIt) {
    TempDir docs;
    auto p = desktopAt(docs.path());
    auto& s = serviceOf(*p);
    auto& display = DisplaySystem::of(*p);
    ASSERT_TRUE(s.open("leaderboards", Value()));
    auto later = display.newGroup();  // a scene built while the view shows
    display.newRect(240, 160, 480, 320, later);
    // The new group is added after the view and lies above it at first. It takes a frame for the
    // view to move back to the top, so the order is checked after one has run.
    p->runFrame();
    // The last child of the stage is drawn last, and so lies on top.
    EXPECT_EQ(display.stage()->children().back(), s.viewGroup());
    EXPECT_FALSE(s.open("scores", Value()));  // only the two kinds
}

TEST(LocalGameService, TheViewsDrawTheBoardsTimesAndAchievementsOnADarkPanel) {
    TempDir docs;
    auto p = desktopAt(docs.path());
    auto& s = serviceOf(*p);
    auto& display = DisplaySystem::of(*p);
    display.setBackgroundColor({0.8f, 0.1f, 0.1f, 1});  // a bright game behind
    // The posting order matters for flux below: 1805 comes after 3012, which makes it the newest
    // but only the second best. It must be marked in the second row.
    const double density[] = {1234, 4502, 383.33, 2210, 990, 1750, 3050, 620, 2875, 1111, 4100, 150};
    for (double v : density) s.postScore("density", v);
    s.postScore("flux", 3012);
    s.postScore("flux", 1805);
    s.postScore("luminance", 6123);
    s.unlock("flux-unlocked", 100, false);
    s.unlock("illuminated", 100, false);
    s.unlock("radiance-unlocked", 50, false);

    ASSERT_TRUE(s.open("leaderboards", Value()));
    p->run(12);
    auto pixels = display.readPixels();
    ASSERT_TRUE(pixels);
    keepShot(*p, "leaderboards.png");
    using platform::testing::pixelAt;
    // Between two columns the panel is dark; the shade darkens the game around it.
    auto panel = pixelAt(pixels.get(), 480, 400);
    EXPECT_LT(panel.r + panel.g + panel.b, 60);
    EXPECT_LT(pixelAt(pixels.get(), 4, 4).r, 80);
    // Flux's newest time (18:05, its second best) is written in the board's yellow, its
    // best (30:12) in white. Rows are 21 units high below a 24-unit heading, from y 56;
    // the flux column spans x 93 to 167.
    auto yellowIn = [&](double rowCentre) {
        for (int x = 93 * 2; x < 167 * 2; ++x)
            for (int dy = -6; dy <= 6; ++dy) {
                auto px = pixelAt(pixels.get(), x, static_cast<int>(rowCentre * 2) + dy);
                if (px.r > 150 && px.g > 150 && px.b < 100) return true;
            }
        return false;
    };
    EXPECT_FALSE(yellowIn(56 + 24 + 21 * 0.5));
    EXPECT_TRUE(yellowIn(56 + 24 + 21 * 1.5));
    // The view has to be closed before the next is opened, as the service refuses a second one
    // while one shows.
    p->deliverKey("escape");

    ASSERT_TRUE(s.open("achievements", Value()));
    p->run(12);
    keepShot(*p, "achievements.png");
    p->deliverKey("escape");

    // Unlocked with a banner after the views are gone, so the dark box measured below cannot be
    // part of a view.
    s.unlock("spectrum-unlocked", 100, true);
    p->run(30);
    keepShot(*p, "banner.png");
    auto banner = display.readPixels();
    // The banner's dark box, below its text, at the top centre of the red screen.
    auto box = platform::testing::pixelAt(banner.get(), 480, 102);
    EXPECT_LT(box.r + box.g + box.b, 60);
    // A banner does not shade the game: away from its box the red stays near its full 204, while
    // an open view darkens it.
    EXPECT_GT(platform::testing::pixelAt(banner.get(), 480, 400).r, 190);
}

TEST(LocalGameService, ATestsResponderAnswersInsteadOfTheLocalService) {
    TempDir docs;
    auto p = desktopAt(docs.path(), "iphone");
    auto& s = serviceOf(*p);
    int asked = 0;
    // The responder counts its calls and returns a bare success, so whatever the local service
    // would have added can be told from it.
    p->services().setGameNetworkResponder([&](const ServiceCall&) -> TableRef {
        ++asked;
        return Table::record({{"isError", false}});
    });
    TableRef reply;
    p->services().gameNetworkRequest(
        "setHighScore",
        Table::record({{"localPlayerScore", Table::record({{"category", "KVDENS"}, {"value", 10}})}}),
        [&](const TableRef& e) { reply = e; });
    p->services().gameNetworkShow("leaderboards", Table::make());
    p->runFrame();
    // The request and the call to show the view have both gone to the responder. The local service
    // has neither stored the score nor opened a view.
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(s.scores().empty());
    EXPECT_EQ(s.openView(), "");

    // Clearing the responder gives the calls back to the local service, on the same platform and
    // without a restart.
    p->services().setGameNetworkResponder(nullptr);
    p->services().gameNetworkRequest(
        "setHighScore",
        Table::record({{"localPlayerScore", Table::record({{"category", "KVDENS"}, {"value", 10}})}}),
        [&](const TableRef& e) { reply = e; });
    p->runFrame();
    EXPECT_EQ(reply->get("data").get("category"), Value("KVDENS"));
    // KVDENS is not among the ids of the catalogue set above, and its score is kept all the same.
    EXPECT_EQ(s.best("KVDENS").size(), 1u);
}

TEST(LocalGameService, TimesAndDatesAreWrittenAsTheGameShowsThem) {
    EXPECT_EQ(LocalGameService::timeText(1234), "12:34");
    EXPECT_EQ(LocalGameService::timeText(5), "0:05");
    // The last two digits of the whole number go after the colon and the rest before it. The
    // fraction is cut off, not rounded, or this would read 3:84. The 83 also shows that nothing is
    // carried over at 60. A small number is filled up with zeros, as 5 gives 0:05.
    EXPECT_EQ(LocalGameService::timeText(383.99), "3:83");
    EXPECT_EQ(LocalGameService::dayText("2026-12-24T10:20:00Z"), "24 DEC 2026");
    EXPECT_EQ(LocalGameService::isoDayText("2026-01-05T10:20:00Z"), "2026-01-05");
    // A text that cannot be read as a date comes back unchanged from both functions, so an odd
    // entry in the file is shown as it is.
    EXPECT_EQ(LocalGameService::isoDayText("not a date"), "not a date");
    EXPECT_EQ(LocalGameService::dayText("someday"), "someday");
}
