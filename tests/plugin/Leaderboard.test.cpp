/*
 * Checks how the Leaderboard plug-in turns the game's calls for scores, achievements and views
 * into service requests, and how the answer to sign-in decides what may open. A test builds a
 * fresh simulated device, calls the plug-in directly or through its published global, runs the
 * platform where a reply has to arrive, and then reads the recorded service calls. A responder
 * that supplies the sign-in reply must be installed before the first call that signs in. The last
 * test puts Flurry's event log through the same kind of recorded calls.
 */
#include "plugin/Leaderboard/Leaderboard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/LocalGameService.hpp"
#include "platform/Services.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {

// A simulated device with the Leaderboard plug-in loaded on it. The call observer captures `this`,
// so a Device has to stay at the address where it was built; the tests keep each one as a local
// variable.
struct Device {
    // The profile must be one that findDeviceProfile knows, because its result is dereferenced
    // straight away.
    explicit Device(const char* profile) : t(*platform::findDeviceProfile(profile)) {
        t.loaded();
        // Installed after loaded() but before the plug-in is loaded, so `reported` misses the
        // calls of the runtime's own start and holds those the plug-in causes from its loading
        // onwards.
        t.platform->setCallObserver(
            [this](const std::string& service, const std::string& op, const TableRef& args) {
                reported.push_back({service, op, args});
            });
        board = t.rt()
                    .registry()
                    .plugin("Leaderboard", Value(Table::record({{"model", "model/leaderboards.json"}})))
                    .object<plugin::Leaderboard>();
    }
    platform::Services& services() { return t.platform->services(); }
    platform::LocalGameService& local() { return services().localGameService(); }
    // Adds the truth of both matches as 0 or 1 for each report. It counts what reached the
    // observer, whereas services().calls() reads the record the services keep.
    std::size_t reports(const std::string& service, const std::string& op) const {
        std::size_t n = 0;
        for (const auto& r : reported) n += r.service == service && r.operation == op;
        return n;
    }
    /// The Leaderboard as game code reaches it: `Leaderboard.<name>(…)`.
    Value call(const std::string& name, const Args& args = {}) {
        // Looks the global up again on each call and passes the arguments without a leading self,
        // as a dot call does. The colon form has to put the table in front itself.
        return t.rt().lookup("Leaderboard").get(name).call(args);
    }

    // Declared first so that it is destroyed last: the board reference and the reports are
    // released while the runtime still exists.
    TestRuntime t;
    std::vector<platform::ServiceCall> reported;  // everything the bridges reported
    std::shared_ptr<plugin::Leaderboard> board;
};

// Responder for a successful sign-in. On iOS the `data` table with the player is what makes the
// reply count; other operations get a null reply, so requests and views still go on record without
// an answer.
TableRef signedInPlayer(const platform::ServiceCall& call) {
    if (call.operation != "init") return nullptr;
    return Table::record({{"data", Table::record({{"alias", "player"}})}});
}

}  // namespace

TEST(Leaderboard, EachPlatformHasItsProviderAndItsIdentifiers) {
    struct Case {
        const char* profile;
        const char* provider;
        const char* density;  // the board's identifier, "" when there is none
    };
    // Both Apple devices share one identifier, as do both Android ones. The simulator has neither
    // provider nor identifiers, yet the plug-in must still load there.
    for (auto c : {Case{"desktop", "local", "density"}, Case{"iphone", "gamecenter", "KVDENS"},
                   Case{"ipad", "gamecenter", "KVDENS"}, Case{"android", "google", "CgkI8pXk2sQHEAIQAQ"},
                   Case{"kindle", "google", "CgkI8pXk2sQHEAIQAQ"}, Case{"simulator", "", ""}}) {
        Device d(c.profile);
        ASSERT_TRUE(d.board) << c.profile;
        EXPECT_EQ(d.board->provider(), c.provider) << c.profile;
        EXPECT_EQ(d.board->identifier("leaderboards", "DENSITY"), c.density) << c.profile;
        // An unknown name yields an empty text instead of an error, and callers can use that to
        // tell that there is nothing to send to.
        EXPECT_EQ(d.board->identifier("leaderboards", "NOSUCH"), "");
    }
    // The service identifiers have the form each service issues: short letter codes for
    // Game Center, 18 letters and digits for Google Play game services.
    for (const char* profile : {"iphone", "android"}) {
        Device d(profile);
        // Tries all twelve names in both maps, so about half of the lookups are expected to miss.
        for (const char* map : {"leaderboards", "achievements"})
            for (const char* name : {"DENSITY", "FLUX", "INTENSITY", "SPECTRUM", "RADIANCE", "LUMINANCE",
                                     "FLUX UNLOCKED", "INTENSITY UNLOCKED", "SPECTRUM UNLOCKED",
                                     "RADIANCE UNLOCKED", "LUMINANCE UNLOCKED", "ILLUMINATED"}) {
                const std::string id = d.board->identifier(map, name);
                if (id.empty()) continue;  // a board name is no achievement and the other way round
                const bool google = std::string(profile) == "android";
                // Compares two truths, so it works in both directions: "CgkI8pXk2sQHEAIQAQ" has 18
                // characters and passes on Android, while "KVDENS" has 6 and passes on the iPhone
                // because it is not 18 long.
                EXPECT_EQ(id.size() == 18, google) << id;
                // The cast to unsigned char is needed because the character tests are undefined
                // for negative values, which a plain char can hold.
                for (char ch : id)
                    EXPECT_TRUE(google ? std::isalnum(static_cast<unsigned char>(ch))
                                       : std::isupper(static_cast<unsigned char>(ch)))
                        << id;
            }
    }
}

TEST(Leaderboard, ScoresGoOnlyToKnownBoardsAsNumbersAndAchievementsDefaultTo100) {
    // One call and its expected outcome. `sent` serves twice: its presence gives the number of
    // requests, and its value is what the request must carry.
    struct Case {
        const char* what;
        std::function<void(plugin::Leaderboard&)> call;
        std::optional<double> sent;  // the value or percent sent; absent: no request
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers and texts that are numbers as a whole go out unscaled, so 383.33 stays 383.33. "12
    // fast" must not be cut down to 12, nor may true become 1, and text that parses to infinity is
    // refused like NaN. Board names are matched with their case.
    const std::vector<Case> cases = {
        {"a number", [](auto& b) { b.score("DENSITY", 4321); }, 4321},
        {"a numeric text", [](auto& b) { b.score("DENSITY", "12.5"); }, 12.5},
        {"a fraction of a hundredth", [](auto& b) { b.score("FLUX", 383.33); }, 383.33},
        {"an unknown board", [](auto& b) { b.score("NOSUCH", 10); }, std::nullopt},
        {"a board in lower case", [](auto& b) { b.score("density", 10); }, std::nullopt},
        {"a word", [](auto& b) { b.score("FLUX", "fast"); }, std::nullopt},
        {"a number and a word", [](auto& b) { b.score("FLUX", "12 fast"); }, std::nullopt},
        {"nothing", [](auto& b) { b.score("FLUX", Value()); }, std::nullopt},
        {"a boolean", [](auto& b) { b.score("FLUX", true); }, std::nullopt},
        {"not a number", [nan](auto& b) { b.score("FLUX", nan); }, std::nullopt},
        {"infinity as text", [](auto& b) { b.score("FLUX", "inf"); }, std::nullopt},
        {"an achievement without percent", [](auto& b) { b.achieve("FLUX UNLOCKED"); }, 100},
        {"an achievement at 50", [](auto& b) { b.achieve("ILLUMINATED", 50); }, 50},
        {"an unknown achievement", [](auto& b) { b.achieve("NOT AN ACHIEVEMENT"); }, std::nullopt},
    };
    for (const char* profile : {"iphone", "android", "desktop"}) {
        // Each pair of profile and case gets its own device, 42 in all, so the request count
        // starts from zero and one case can't hide behind another. No sign-in comes first: scores
        // and achievements are posted without it.
        for (const auto& c : cases) {
            Device d(profile);
            c.call(*d.board);
            auto requests = d.services().calls("gameNetwork", "request");
            ASSERT_EQ(requests.size(), c.sent ? 1u : 0u) << profile << ": " << c.what;
            if (!c.sent) continue;
            const auto& a = requests[0].arguments;
            // Scores and achievements both travel as the `request` operation and differ in their
            // command, so the command decides which argument table holds the number.
            if (a->get("command") == Value("setHighScore")) {
                EXPECT_EQ(a->get("localPlayerScore").get("value"), Value(*c.sent)) << c.what;
            } else {
                EXPECT_EQ(a->get("achievement").get("percentComplete"), Value(*c.sent)) << c.what;
                EXPECT_EQ(a->get("achievement").get("showsCompletionBanner"), Value(true));
            }
        }
    }
    // Nothing goes out on the simulator, whose section is empty.
    Device sim("simulator");
    // Counted through the observer, so this covers whatever the bridges report, with valid names
    // that would be sent on the other profiles.
    sim.board->score("DENSITY", 10);
    sim.board->achieve("FLUX UNLOCKED");
    EXPECT_EQ(sim.reports("gameNetwork", "request"), 0u);
}

// The signed-in state has three values here: nil before the first init, false while a reply is
// awaited or after the state is lost, and true once a player has arrived. Suspend and Exit must
// both drop it, so each runs the whole sequence on its own device.
TEST(Leaderboard, IosSignsInOnceShowsAfterSignInAndLosesTheStateOnSuspendOrExit) {
    for (auto event : {platform::AppEvent::Suspend, platform::AppEvent::Exit}) {
        Device ios("iphone");
        // Has to be set before show(), since show() itself sends the init request.
        ios.services().setGameNetworkResponder(signedInPlayer);
        EXPECT_TRUE(ios.board->isInitialized().isNil());
        ios.board->show("leaderboards");  // signs in first, then opens the view
        EXPECT_EQ(ios.board->isInitialized(), Value(false));
        EXPECT_TRUE(ios.services().calls("gameNetwork", "show").empty());
        // Lets the reply arrive. The view asked for above waited for it and opens now, exactly
        // once.
        ios.t.platform->run(1);
        EXPECT_EQ(ios.board->isInitialized(), Value(true));
        EXPECT_EQ(ios.services().calls("gameNetwork", "show").size(), 1u);
        // A repeated init must not send a second request, which is also why the lost state can't
        // come back further down.
        ios.board->init();
        EXPECT_EQ(ios.services().calls("gameNetwork", "init").size(), 1u);

        ios.t.platform->deliverAppEvent(event);
        EXPECT_EQ(ios.board->isInitialized(), Value(false));
        // Resume alone does not restore the state that the event before it cleared.
        ios.t.platform->deliverAppEvent(platform::AppEvent::Resume);
        // Still posted, though the player counts as signed out until the next start …
        ios.board->score("FLUX", 100);
        ios.board->achieve("FLUX UNLOCKED");
        EXPECT_EQ(ios.services().calls("gameNetwork", "request").size(), 2u);
        // … and a view asked for now never opens: init does not run again.
        ios.board->show("leaderboards");
        ios.t.platform->run(2);
        EXPECT_EQ(ios.services().calls("gameNetwork", "init").size(), 1u);
        EXPECT_EQ(ios.services().calls("gameNetwork", "show").size(), 1u);
        EXPECT_EQ(ios.board->isInitialized(), Value(false));
    }
}

TEST(Leaderboard, AnIosReplyWithoutAPlayerLeavesTheStateFalseAndRunsNoContinuation) {
    Device ios("iphone");
    // Answers init with a table that has no `data`. A reply has arrived, but without a player it
    // does not count as a sign-in on iOS.
    ios.services().setGameNetworkResponder([](const platform::ServiceCall& call) -> TableRef {
        return call.operation == "init" ? Table::record({{"isError", true}}) : nullptr;
    });
    bool ran = false;
    // The continuation is for success alone: a failed sign-in drops it and does not report the
    // failure through it.
    ios.board->init([&] { ran = true; });
    ios.t.platform->run(2);
    EXPECT_EQ(ios.board->isInitialized(), Value(false));
    EXPECT_FALSE(ran);
}

// On Android the state turns true as soon as init is answered, whether or not the player is
// connected. The connection only decides if a login request follows: none when connected, one when
// not.
TEST(Leaderboard, AndroidAsksAPlayerWhoIsNotConnectedToLogInAndRunsNoContinuation) {
    for (bool connected : {false, true}) {
        Device android("android");
        android.services().setGameNetworkResponder(
            [connected](const platform::ServiceCall& call) -> TableRef {
                return call.operation == "init" ? Table::record({{"isConnected", connected}}) : nullptr;
            });
        // This show() still starts the sign-in, but the view is not kept for later as it is on the
        // iPhone, so a second call is needed below.
        android.board->show("achievements");  // before sign-in: the Android path opens nothing
        android.t.platform->run(1);
        EXPECT_EQ(android.board->isInitialized(), Value(true));
        EXPECT_TRUE(android.services().calls("gameNetwork", "show").empty());
        auto requests = android.services().calls("gameNetwork", "request");
        ASSERT_EQ(requests.size(), connected ? 0u : 1u);
        if (!connected) {
            EXPECT_EQ(requests[0].arguments->get("command"), Value("login"));
            EXPECT_EQ(requests[0].arguments->get("userInitiated"), Value(true));
        }
        android.board->show("achievements");  // signed in: opens at once
        // The view opens even in the round where the player was not connected, because show() goes
        // by the initialized state.
        ASSERT_EQ(android.services().calls("gameNetwork", "show").size(), 1u);
        EXPECT_EQ(android.services().calls("gameNetwork", "show")[0].arguments->get("kind"),
                  Value("achievements"));
    }
}

// Counterpart to the iOS test: after Suspend the state must stay true on the other platforms. No
// responder is installed, so the services' own default answer completes the sign-in.
TEST(Leaderboard, TheSuspendRuleIsIosOnly) {
    for (const char* profile : {"android", "desktop"}) {
        Device d(profile);
        d.board->init();
        d.t.platform->run(1);
        ASSERT_EQ(d.board->isInitialized(), Value(true)) << profile;
        d.t.platform->deliverAppEvent(platform::AppEvent::Suspend);
        EXPECT_EQ(d.board->isInitialized(), Value(true)) << profile;
    }
}

TEST(Leaderboard, OnTheDesktopTheLocalServiceSignsInAndOpensTheViewAskedForBeforeSignIn) {
    Device desktop("desktop");
    // What the title screen's SCORES does, through the published functions.
    EXPECT_TRUE(desktop.call("isInitialized").isNil());
    std::vector<Value> closed;
    // Keeps the first argument of each call, or nil when there is none, so a listener called
    // without an event would show up as a failed phase check. It captures `closed` by reference,
    // which therefore has to outlive the view.
    auto listener = Value::function([&](const Args& a) {
        closed.push_back(a.empty() ? Value() : a[0]);
        return Value();
    });
    desktop.call("show", {"leaderboards", Table::record({{"listener", listener}})});
    EXPECT_EQ(desktop.services().calls("gameNetwork", "init").at(0).arguments->get("provider"),
              Value("local"));
    // Still closed: init has gone out, but its reply comes only when the platform runs.
    EXPECT_EQ(desktop.local().openView(), "");
    desktop.t.platform->run(1);
    EXPECT_EQ(desktop.call("isInitialized"), Value(true));
    EXPECT_EQ(desktop.local().openView(), "leaderboards");
    EXPECT_EQ(desktop.reports("gameService", "open"), 1u);
    // Closing the view by key is what calls the listener, once, with phase "ended".
    desktop.t.platform->deliverKey("escape");
    EXPECT_EQ(desktop.local().openView(), "");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].get("phase"), Value("ended"));

    // The local service knows the boards by the game's names, in track order.
    const auto& boards = desktop.local().boards();
    ASSERT_EQ(boards.size(), 6u);
    EXPECT_EQ(boards.front().title, "DENSITY");
    EXPECT_EQ(boards.back().title, "LUMINANCE");
    ASSERT_EQ(desktop.local().achievements().size(), 6u);
    // The local service's identifiers are in lower case, while game code keeps using
    // "ILLUMINATED"; the plug-in maps one to the other.
    EXPECT_EQ(desktop.local().achievements().back().identifier, "illuminated");

    // A new best goes to the local board, and a colon call works as well.
    TableRef reply;
    auto self = desktop.t.rt().lookup("Leaderboard");
    // A colon call passes the table itself first, so score() has to skip it and read board, value
    // and listener from the next three places.
    self.get("score").call({self, "LUMINANCE", 6123, Value::function([&](const Args& a) {
                                reply = a.at(0).table();
                                return Value();
                            })});
    desktop.call("achieve", {"ILLUMINATED"});
    // The score, the progress and the banner are there at once, before the platform runs. Only the
    // reply to the listener waits for the next run.
    EXPECT_EQ(desktop.local().best("luminance").at(0).value, 6123);
    EXPECT_EQ(desktop.local().progress("illuminated")->percent, 100);
    EXPECT_EQ(desktop.local().bannerShowing(), "illuminated");
    desktop.t.platform->run(1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get("data").get("value"), Value(6123));
}

// The local service's views speak the player's language, and call the leaderboards by the
// word of the title screen's SCORES.
TEST(Leaderboard, TheLocalServiceShowsItsViewsInThePlayersLanguage) {
    Device desktop("desktop");
    // Loaded after the Leaderboard, so the local service has to pick the language up later and
    // can't fix its texts when the plug-in loads.
    desktop.t.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    auto localizer = desktop.t.rt().lookup("Localizer").object<plugin::Localizer>();
    ASSERT_TRUE(localizer);
    struct Case {
        const char* language;
        const char* scores;       // the title screen's SCORES
        const char* achievement;  // the title of FLUX UNLOCKED
        const char* locked;
        // Expected value of the service's own monthNames flag, which is true for English and false
        // for the other two languages here.
        bool monthNames;
    };
    for (const Case& c : {Case{"en", "SCORES", "FLUX UNLOCKED", "LOCKED", true},
                          Case{"pt", "RECORDES", "FLUX DESBLOQUEADO", "BLOQUEADO", false},
                          Case{"ru", "РЕКОРДЫ", "FLUX ОТКРЫТ", "ЗАКРЫТО", false}}) {
        SCOPED_TRACE(c.language);
        localizer->translate(Value(c.language));
        EXPECT_EQ(localizer->entry("SCORES"), c.scores);
        // Only the first round signs in; the later ones find the state already true. Escape at the
        // end of a round closes the view, so that the next show() opens a new one in the new
        // language.
        desktop.call("show", {"achievements"});
        desktop.t.platform->run(1);
        ASSERT_EQ(desktop.local().openView(), "achievements");
        const auto& texts = desktop.local().texts();
        EXPECT_EQ(texts.leaderboards, c.scores);
        EXPECT_EQ(texts.locked, c.locked);
        EXPECT_EQ(texts.monthNames, c.monthNames);
        EXPECT_EQ(desktop.local().achievements().at(0).title, c.achievement);
        EXPECT_EQ(desktop.local().boards().at(0).title, "DENSITY") << "the tracks keep their names";
        desktop.t.platform->deliverKey("escape");
    }
    // A banner that shows after the language changed speaks the new one.
    localizer->translate(Value("de"));
    desktop.call("achieve", {"ILLUMINATED"});
    // Read without running the platform or opening a view: achieve() alone has to bring the texts
    // up to date.
    EXPECT_EQ(desktop.local().texts().achievementUnlocked, "ERFOLG FREIGESCHALTET");
    EXPECT_EQ(desktop.local().achievements().back().title, "ERLEUCHTET");
}

// Uses a bare TestRuntime because Device always loads the plug-in with the valid model path. The
// error must pass through the registry to the caller.
TEST(Leaderboard, AMissingModelStopsWithTheLoadersError) {
    TestRuntime t;
    t.loaded();
    EXPECT_THROW(
        t.rt().registry().plugin("Leaderboard", Value(Table::record({{"model", "model/none.json"}}))),
        std::runtime_error);
}

TEST(Flurry, EventsBeforeInitAreDroppedAndLogIsTheSameOperation) {
    TestRuntime t(*platform::findDeviceProfile("android"));
    t.loaded();
    auto flurry = t.rt().registry().plugin("Flurry").object<plugin::Flurry>();
    ASSERT_TRUE(flurry);
    EXPECT_EQ(t.rt().lookup("Log"), t.rt().lookup("Flurry").get("log"));
    // Sent once directly and once through the global, both before init. Neither is queued: after
    // init the record holds just the two later events.
    flurry->log("Early");
    t.rt().lookup("Log").call({"Also early"});
    EXPECT_FALSE(flurry->started());
    t.rt().lookup("Flurry").get("init").call({"KEY"});
    EXPECT_TRUE(flurry->started());
    t.rt().lookup("Log").call({"Language Changed", Table::record({{"code", "de"}})});
    // The colon form again, with the plug-in first. The event name must still be found behind it.
    t.rt().lookup("Flurry").get("log").call({t.rt().lookup("Flurry"), "Get Soundtrack"});
    auto logs = t.platform->services().calls("analytics", "log");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].arguments->get("event"), Value("Language Changed"));
    EXPECT_EQ(logs[0].arguments->get("params").get("code"), Value("de"));
    EXPECT_EQ(logs[1].arguments->get("event"), Value("Get Soundtrack"));
    // The key never shows in what the bridge keeps.
    EXPECT_EQ(t.platform->services().calls("analytics", "init")[0].arguments->get("configured"), Value(true));
}
