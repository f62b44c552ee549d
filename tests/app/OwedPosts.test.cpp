/*
 * Starts the game on prepared data files and checks which scores and achievements it sends to the
 * game service for bests that were saved but not posted. The start-up tests write a data file,
 * boot the game on that folder, read back the recorded service calls, then start a second game on
 * the same folder to see what is still owed. The table test skips the service and asks owedPosts()
 * directly, with the unlock and illumination times passed in.
 */
#include "app/OwedPosts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "core/Posted.hpp"
#include "platform/LocalGameService.hpp"
#include "platform/Services.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

using namespace kovira;
using kovira::test::TempDir;

namespace {

// Flux follows density here, and the cases below expect a long enough density best to unlock flux;
// luminance comes last and has no next track to unlock.
constexpr const char* kSongs = R"(["density","flux","intensity","spectrum","radiance","luminance"])";

// A game started on a documents folder, run past the game service's sign-in.
struct StartedWithService {
    // The responder goes in before the game is built, so that it can answer the "init" call as
    // well as the posts. The five frames at the end give the sign-in and the owed posts time to go
    // out before a test looks.
    explicit StartedWithService(const std::filesystem::path& docs,
                                std::function<TableRef(const platform::ServiceCall&)> responder = {})
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        if (responder) platform->services().setGameNetworkResponder(std::move(responder));
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs;
        game = std::make_unique<app::KoviraGame>(*platform, options, test::gameModulesWithoutSplash());
        platform->run(5);
    }
    core::Data& data() { return *game->runtime().module<core::Data>("Data"); }
    // Turns each recorded request into a short line, in call order: a setHighScore with category
    // density and value 3323.3 becomes "score density 3323.3". Any other command is read as an
    // achievement.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& c : platform->services().calls("gameNetwork", "request")) {
            const auto& a = *c.arguments;
            out.push_back(a.get("command") == Value("setHighScore")
                              ? "score " + a.get("localPlayerScore").get("category").toString() + " " +
                                    a.get("localPlayerScore").get("value").toString()
                              : "achieve " + a.get("achievement").get("identifier").toString());
        }
        return out;
    }
    // The game is built on this platform, so the platform is declared first: members are destroyed
    // in reverse order, and the game goes before what it runs on.
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
};

// `scores` and `posted` are JSON text pasted in as they are. An empty `posted` leaves the key out
// altogether, as in a file that has no record of posts. The stream closes at the end of the
// statement, so the file is complete before a game reads it.
void writeData(const std::filesystem::path& docs, const std::string& scores, const std::string& posted = "") {
    std::ofstream(docs / "nuvaData") << R"({"first":false,"language":"en","music":true,"sfx":true,"songs":)"
                                     << kSongs << R"(,"scores":)" << scores
                                     << (posted.empty() ? "" : R"(,"posted":)" + posted) << "}";
}

}  // namespace

// A run ended and then the program left before the game-over screen posted its best: the
// data file holds the best, the service nothing.
TEST(OwedPosts, ABestSavedButNeverPostedIsPostedAtTheNextStartAndUnlocksOnce) {
    TempDir docs;
    writeData(docs.path(),
              R"({"density":3323.3,"flux":0,"intensity":0,"spectrum":0,"radiance":0,"luminance":0})");
    {
        // The inner scope ends this game before the next one starts on the same folder.
        StartedWithService s(docs.path());
        EXPECT_EQ(s.requests(), (std::vector<std::string>{"score density 3323.3", "achieve flux-unlocked"}));
        auto& service = platform::LocalGameService::of(*s.platform);
        ASSERT_TRUE(service.newest("density"));
        EXPECT_EQ(service.newest("density")->value, 3323.3);
        ASSERT_TRUE(service.progress("flux-unlocked"));
        EXPECT_EQ(service.progress("flux-unlocked")->percent, 100);
        // Read while the first game is still running, so the record of what was posted must
        // already be on disk without waiting for the exit.
        const Value saved = parseJson(test::readFile(docs.path() / "nuvaData"));
        EXPECT_EQ(saved.get("posted").get("scores").get("density"), Value(3323.3));
        // The file records the achievement under its name, "FLUX UNLOCKED", while the service
        // knows it by the identifier "flux-unlocked".
        EXPECT_EQ(saved.get("posted").get("achievements").get("FLUX UNLOCKED"), Value(true));
    }
    StartedWithService again(docs.path());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(again.requests().empty()) << again.requests().front();
}

// A reply that reports failure (or never comes) leaves the post owed for the next start.
TEST(OwedPosts, AFailedPostIsTriedAgainAtTheNextStart) {
    TempDir docs;
    writeData(docs.path(),
              R"({"density":4000,"flux":0,"intensity":0,"spectrum":0,"radiance":0,"luminance":0})");
    // "init" still succeeds, so the sign-in goes through and the posts are sent; the error reply
    // then meets the posts themselves.
    auto failing = [](const platform::ServiceCall& call) -> TableRef {
        if (call.operation == "init") return Table::record({{"isError", false}, {"data", Table::make()}});
        return Table::record({{"isError", true}});
    };
    {
        StartedWithService s(docs.path(), failing);
        EXPECT_EQ(s.requests().size(), 2u);
        // Both requests went out, yet a refused score must not be recorded as posted, or the next
        // start would owe nothing.
        EXPECT_EQ(core::postedScore(s.data(), "density"), 0);
    }
    StartedWithService again(docs.path());
    EXPECT_EQ(again.requests(), (std::vector<std::string>{"score density 4000", "achieve flux-unlocked"}));
}

TEST(OwedPosts, WhatTheStoredBestsOwe) {
    struct Case {
        const char* what;
        const char* scores;
        const char* posted;
        std::vector<std::string> owed;
    };
    // The limits are inclusive: 2999.9 owes just its score, 3000 owes the unlock too, and
    // luminance is illuminated at 6000 but not at 5999. With 3500 posted and 3600 stored, the
    // score is owed again but the recorded unlock is not.
    const Case cases[] = {
        {"nothing earned", R"({"density":0,"flux":0})", "", {}},
        {"a best under the unlock time", R"({"density":2999.9})", "", {"DENSITY 2999.9"}},
        {"exactly the unlock time", R"({"density":3000})", "", {"DENSITY 3000", "FLUX UNLOCKED"}},
        {"posted already",
         R"({"density":3500})",
         R"({"scores":{"density":3500},"achievements":{"FLUX UNLOCKED":true}})",
         {}},
        {"a better best than posted",
         R"({"density":3600})",
         R"({"scores":{"density":3500},"achievements":{"FLUX UNLOCKED":true}})",
         {"DENSITY 3600"}},
        {"the last track unlocks nothing but is illuminated",
         R"({"luminance":6000})",
         "",
         {"LUMINANCE 6000", "ILLUMINATED"}},
        {"luminance under the illumination time", R"({"luminance":5999})", "", {"LUMINANCE 5999"}},
        {"a posted value that is not a number counts as none",
         R"({"flux":100})",
         R"({"scores":{"flux":"x"}})",
         {"FLUX 100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new runtime and folder for each case, so no record of posts carries over. The file has
        // to be written before load() reads it.
        test::TestRuntime t;
        writeData(t.docs.path(), c.scores, c.posted);
        auto& rt = t.loaded().rt();
        auto& data = *rt.module<core::Data>("Data");
        data.load();
        std::vector<std::string> owed;
        // 3000 is the unlock time and 6000 the illumination time. A score is compared as name and
        // value, an achievement by its name alone.
        for (const auto& post : app::owedPosts(data, 3000, 6000))
            owed.push_back(post.kind == app::OwedPost::Kind::Score
                               ? post.name + " " + Value(post.value).toString()
                               : post.name);
        EXPECT_EQ(owed, c.owed);
    }
}
