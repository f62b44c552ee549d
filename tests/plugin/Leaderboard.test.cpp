#include <gtest/gtest.h>

#include "platform/Services.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {
struct Phone {
    explicit Phone(const char* profile) : t(*platform::findDeviceProfile(profile)) {
        t.loaded();
        board = t.rt().registry().plugin("Leaderboard", Value(Table::record({{"model", "model/leaderboards.json"}})))
                    .object<plugin::Leaderboard>();
    }
    platform::Services& services() { return t.platform->services(); }
    TestRuntime t;
    std::shared_ptr<plugin::Leaderboard> board;
};
}  // namespace

TEST(Leaderboard, ScoresAndAchievementsGoOnlyToNamesTheModelKnows) {
    Phone ios("iphone");
    ASSERT_TRUE(ios.board);
    EXPECT_EQ(ios.board->provider(), "gamecenter");
    ios.board->score("DENSITY", 4321);
    ios.board->score("DENSITY", "12.5");
    ios.board->score("NOSUCH", 10);
    ios.board->score("FLUX", "fast");
    ios.board->achieve("FLUX UNLOCKED");
    ios.board->achieve("ILLUMINATED", 50);
    ios.board->achieve("NOT AN ACHIEVEMENT");
    auto requests = ios.services().calls("gameNetwork", "request");
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].arguments->get("localPlayerScore").get("category"), Value("kovira_density"));
    EXPECT_EQ(requests[0].arguments->get("localPlayerScore").get("value"), Value(4321));
    EXPECT_EQ(requests[1].arguments->get("localPlayerScore").get("value"), Value(12.5));
    EXPECT_EQ(requests[2].arguments->get("achievement").get("percentComplete"), Value(100));
    EXPECT_EQ(requests[3].arguments->get("achievement").get("percentComplete"), Value(50));
}

TEST(Leaderboard, SignInOnceAndLoseItOnAnIosSuspend) {
    Phone ios("iphone");
    ios.services().setGameNetworkResponder([](const platform::ServiceCall& call) -> TableRef {
        if (call.operation != "init") return nullptr;
        return Table::record({{"data", Table::record({{"alias", "player"}})}});
    });
    EXPECT_TRUE(ios.board->isInitialized().isNil());
    ios.board->show("leaderboards");  // signs in first, then opens the view
    EXPECT_EQ(ios.board->isInitialized(), Value(false));
    ios.t.platform->run(1);
    EXPECT_EQ(ios.board->isInitialized(), Value(true));
    EXPECT_EQ(ios.services().calls("gameNetwork", "show").size(), 1u);
    ios.board->init();
    EXPECT_EQ(ios.services().calls("gameNetwork", "init").size(), 1u);
    ios.t.platform->deliverAppEvent(platform::AppEvent::Suspend);
    EXPECT_EQ(ios.board->isInitialized(), Value(false));
    ios.board->score("FLUX", 100);  // still posted
    EXPECT_EQ(ios.services().calls("gameNetwork", "request").size(), 1u);
}

TEST(Leaderboard, AndroidAsksAPlayerWhoIsNotConnectedToLogIn) {
    Phone android("android");
    EXPECT_EQ(android.board->provider(), "google");
    android.services().setGameNetworkResponder([](const platform::ServiceCall& call) -> TableRef {
        return call.operation == "init" ? Table::record({{"isConnected", false}}) : nullptr;
    });
    android.board->init();
    android.t.platform->run(1);
    EXPECT_EQ(android.board->isInitialized(), Value(true));
    auto login = android.services().calls("gameNetwork", "request");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].arguments->get("command"), Value("login"));
    EXPECT_EQ(login[0].arguments->get("userInitiated"), Value(true));
}

TEST(Leaderboard, AMissingModelStopsWithTheLoadersError) {
    TestRuntime t;
    t.loaded();
    EXPECT_THROW(t.rt().registry().plugin("Leaderboard", Value(Table::record({{"model", "model/none.json"}}))),
                 std::runtime_error);
}

TEST(Flurry, EventsBeforeInitAreDroppedAndLogIsTheSameOperation) {
    TestRuntime t(*platform::findDeviceProfile("android"));
    t.loaded();
    auto flurry = t.rt().registry().plugin("Flurry").object<plugin::Flurry>();
    ASSERT_TRUE(flurry);
    flurry->log("Early");
    flurry->init("KEY");
    t.rt().lookup("Log").call({"Language Changed", Table::record({{"code", "de"}})});
    auto logs = t.platform->services().calls("analytics", "log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].arguments->get("event"), Value("Language Changed"));
    // The key never shows in what the bridge keeps.
    EXPECT_EQ(t.platform->services().calls("analytics", "init")[0].arguments->get("configured"), Value(true));
}
