#include "plugin/Facebook/Facebook.hpp"

#include <gtest/gtest.h>

#include "core/Data.hpp"
#include "platform/Browser.hpp"
#include "platform/FacebookLibrary.hpp"
#include "platform/WebPopup.hpp"
#include "platform/display/Shapes.hpp"
#include "support/HttpStandIn.hpp"
#include "support/NetworkSupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using plugin::FacebookConnect;
using test::StandInReply;
using test::StandInRequest;

namespace {

constexpr const char* kToken = "EAAtok3nOfThePlayer";
constexpr const char* kUs = "Kovira Games";
constexpr const char* kGame = "Kovira";
// The trailing slash matters: page names such as "loadfriendranks/" are appended directly.
constexpr const char* kBase = "https://scores.example.org/kovira/";

// The two Graph requests, each answered only with the exact header (and query or body).
StandInReply graph(const StandInRequest& r) {
    // The token is checked before any route, so each successful reply also proves that the header
    // was sent.
    if (r.header("authorization") != std::string("Bearer ") + kToken) return {401, "{\"error\":{}}"};
    // The list holds the company's page but not the game's, which is why desktop checks expect
    // likeUs=true and likeGame=false.
    if (r.method == "GET" && r.target == "/me/likes")
        return {200, std::string("{\"data\":[{\"name\":\"Someone Else\"},{\"name\":\"") + kUs + "\"}]}"};
    if (r.method == "POST" && r.target == "/me/feed" &&
        r.header("content-type") == "application/x-www-form-urlencoded") {
        // The form encoding of "New best: 12:34": spaces become + and colons %3A. Any other
        // message gets the 500 below, which the tests use as a refused post.
        if (r.body == "message=New+best%3A+12%3A34") return {200, "{\"id\":\"1_2\"}"};
        return {500, "{\"error\":{}}"};
    }
    return {404, "{}"};
}

struct Facebook {
    explicit Facebook(const char* profile, std::string token = kToken)
        : t(*platform::findDeviceProfile(profile)) {
        t.loaded();
        t.rt().registry().extend();
        auto& library = t.platform->attachment<platform::FacebookLibrary>();
        library.setGraphHost(service.host());
        // The token is captured by value because the constructor's parameter is gone by the time
        // the library asks for it.
        library.setTokenSource([token] { return token; });
        fb = t.rt().registry().plugin("Facebook").object<FacebookConnect>();
        t.dispatcher().listen(Value(FacebookConnect::kEventName), [this](const TableRef& e) {
            // Each event becomes one line, such as "checkLikes likeUs=true likeGame=false". The
            // fields come in the order of this list and absent ones are left out, so tests can
            // compare whole strings.
            std::string line = e->get("type").toString();
            for (const char* field : {"value", "success", "likeUs", "likeGame", "url"})
                if (e->has(field)) line += std::string(" ") + field + "=" + e->get(field).toString();
            events.push_back(line);
        });
    }
    /// FacebookConnect as an application reaches it: `FacebookConnect.<name>(…)`.
    Value call(const std::string& name, const Args& args = {}) {
        return t.rt().lookup("FacebookConnect").get(name).call(args);
    }
    bool init() { return call("init", {"1234567890123456", kBase, kUs, kGame}).truthy(); }
    platform::WebPopup& popup() { return t.platform->attachment<platform::WebPopup>(); }
    core::Data& data() { return *t.rt().module<core::Data>("Data"); }
    // Runs frames until the condition holds. Assert on the result, since the lines after a wait
    // often read events that must have arrived.
    bool wait(const std::function<bool()>& done) { return test::runUntil(*t.platform, done); }
    bool saw(const std::string& line) const {
        return std::find(events.begin(), events.end(), line) != events.end();
    }

    // Declared before the runtime, so the server is up when the constructor asks for its host and
    // outlives the runtime at destruction.
    test::HttpStandIn service{graph};
    test::TestRuntime t;
    std::shared_ptr<FacebookConnect> fb;
    std::vector<std::string> events;
};

}  // namespace

TEST(FacebookConnect, InitNeedsAllFourArgumentsAndNothingRunsBeforeIt) {
    const Value id = "1234567890123456";
    // Each of the four arguments is missing once: the first three as nil, the last by leaving it
    // off. The empty list covers a call with none.
    for (const Args& args : std::vector<Args>{{Value(), kBase, kUs, kGame},
                                              {id, Value(), kUs, kGame},
                                              {id, kBase, Value(), kGame},
                                              {id, kBase, kUs},
                                              {}}) {
        Facebook f("desktop");
        EXPECT_EQ(f.call("init", args), Value(false)) << args.size();
        EXPECT_FALSE(f.fb->initialised());
        for (const char* op :
             {"login", "logout", "checkLikes", "showDialog", "postToWall", "postPhotoToWall"})
            EXPECT_EQ(f.call(op), Value(false)) << op;
        EXPECT_EQ(f.call("showLikeBox", {kBase}), Value(false));
        // The arguments are valid here, so false can only come from the missing init.
        EXPECT_EQ(f.call("postHighScore", {1234, "density"}), Value(false));
        EXPECT_EQ(f.call("loginStatus"), Value(false));
        EXPECT_FALSE(f.fb->hasPendingAction());
        EXPECT_FALSE(f.popup().isOpen());
        // A login would answer at the next frame, so a few frames give a wrongly started one time
        // to show up.
        f.t.platform->run(3);
        EXPECT_TRUE(f.events.empty());
    }
    Facebook f("desktop");
    EXPECT_TRUE(f.init());
    EXPECT_TRUE(f.fb->initialised());
}

TEST(FacebookConnect, CheckLikesLoggedOutLogsInFirstAndTheEventFollowsTheLikesReply) {
    Facebook f("desktop");
    ASSERT_TRUE(f.init());
    // True means that the check was accepted; its outcome comes later as an event.
    EXPECT_EQ(f.call("checkLikes"), Value(true));
    EXPECT_TRUE(f.fb->hasPendingAction());
    EXPECT_TRUE(f.events.empty()) << "the desktop's login answers at the next frame";
    ASSERT_TRUE(f.wait([&] { return f.events.size() >= 3; })) << f.t.console();
    // The login asks for the likes itself; the pending check asks once more.
    EXPECT_EQ(f.events[0], "login value=true");
    EXPECT_EQ(f.events[1], "checkLikes likeUs=true likeGame=false");
    EXPECT_EQ(f.events[2], "checkLikes likeUs=true likeGame=false");
    EXPECT_FALSE(f.fb->hasPendingAction());
    EXPECT_EQ(f.call("loginStatus"), Value(true));
    EXPECT_EQ(f.data().get("likeUs"), Value(true));
    // A like that was not found is not stored as false: the key stays nil.
    EXPECT_TRUE(f.data().get("likeGame").isNil());
    const auto requests = f.service.requests();
    // One request for each of the two checkLikes events, so neither event was made up without
    // asking.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) EXPECT_EQ(r.target, "/me/likes");

    // The token is nowhere the game writes: console, data file, documents.
    EXPECT_EQ(f.t.console().find(kToken), std::string::npos);
    EXPECT_TRUE(test::filesContaining(f.t.docs.path(), kToken).empty());
}

TEST(FacebookConnect, PhotoPostsAreAnsweredByTheirOwnEventAndOtherRepliesAreSearchedForLikes) {
    Facebook f("desktop");
    ASSERT_TRUE(f.init());
    // Asked while logged out: the post waits for the login; the likes asked for at the
    // login are not taken for the post's answer.
    f.call("postPhotoToWall", {Table::record({{"message", "New best: 12:34"}})});
    // The mode names the action still waiting for its answer. It stays on the photo post through
    // the login and its likes reply, and returns to None with the post's own answer.
    EXPECT_EQ(f.fb->mode(), FacebookConnect::Mode::PostPhotoToWall);
    ASSERT_TRUE(f.wait([&] { return f.saw("postPhotoToWall success=true"); })) << f.t.console();
    EXPECT_EQ(f.fb->mode(), FacebookConnect::Mode::None);
    EXPECT_EQ(f.events.front(), "login value=true");

    f.events.clear();
    // The player is logged in by now, so no login event comes first and the failed post is the
    // single event.
    f.call("postPhotoToWall", {Table::record({{"message", "refused"}})});
    ASSERT_TRUE(f.wait([&] { return !f.events.empty(); }));
    EXPECT_EQ(f.events, std::vector<std::string>{"postPhotoToWall success=false"});

    // A wall post is no photo post: its answer is searched for likes (none in it).
    f.events.clear();
    f.call("postToWall", {Table::record({{"message", "New best: 12:34"}})});
    ASSERT_TRUE(f.wait([&] { return !f.events.empty(); }));
    // The reply to a wall post holds just an id, so likeUs=true is what the likes reply at the
    // login had already found.
    EXPECT_EQ(f.events, std::vector<std::string>{"checkLikes likeUs=true likeGame=false"});
}

TEST(FacebookConnect, ACancelledOrFailedLoginStillRunsThePendingAction) {
    // No token: the desktop's login fails at the next frame.
    {
        Facebook f("desktop", "");
        ASSERT_TRUE(f.init());
        // Asked for while logged out, so the page has to wait for the login's answer, which here
        // is a failure.
        f.call("showLikeBox", {"https://pages.example.org/like"});
        ASSERT_TRUE(f.wait([&] { return !f.events.empty(); }));
        EXPECT_EQ(f.events.front(), "login value=false");
        EXPECT_FALSE(f.fb->hasPendingAction());
        EXPECT_TRUE(f.popup().isOpen()) << "the pending action ran while logged out";
        EXPECT_EQ(f.popup().currentUrl(), "https://pages.example.org/like");
    }
    // The player cancels: the library's answer is handed over as it would come.
    {
        Facebook f("desktop");
        ASSERT_TRUE(f.init());
        f.call("showLeaderboard", {kBase});
        // No frame is run in this block, so the desktop's own answer, due at the next frame,
        // cannot get in before the cancellation. The events can be read as soon as deliver
        // returns.
        f.t.platform->attachment<platform::FacebookLibrary>().deliver(
            {"session", "loginCancelled", false, ""});
        EXPECT_EQ(f.events.front(), "login value=false");
        EXPECT_TRUE(f.popup().isOpen());
        EXPECT_EQ(f.popup().currentUrl(), std::string(kBase) + "loadfriendranks/");
    }
}

TEST(FacebookConnect, OnTheSimulatorBothPagesAreLikedAndSaved) {
    Facebook f("simulator");
    ASSERT_TRUE(f.init());
    f.call("checkLikes");
    // The simulator answers at once, and no request leaves the machine.
    ASSERT_FALSE(f.events.empty());
    EXPECT_TRUE(f.saw("checkLikes likeUs=true likeGame=true"));
    EXPECT_TRUE(f.saw("login value=true"));
    EXPECT_EQ(f.data().get("likeUs"), Value(true));
    EXPECT_EQ(f.data().get("likeGame"), Value(true));
    EXPECT_TRUE(std::filesystem::exists(f.data().filePath())) << "each like found saves the data store";
    f.call("logout");
    EXPECT_EQ(f.events.back(), "login value=false");
    EXPECT_EQ(f.call("loginStatus"), Value(false));
    f.t.platform->run(3);
    // Checked after a few frames, so a request sent late would be seen too.
    EXPECT_TRUE(f.service.requests().empty());
}

TEST(FacebookConnect, TheFramedPopUpTheScorePageBaseAndTheReservedCloseAddress) {
    Facebook f("simulator");
    ASSERT_TRUE(f.init());
    // Logging in first lets the leaderboard open directly, and clearing the events afterwards
    // leaves only what the pop-up sends.
    f.call("login");
    f.events.clear();
    f.call("showLeaderboard", {kBase});
    ASSERT_TRUE(f.popup().isOpen());
    EXPECT_TRUE(f.saw(std::string("web url=") + kBase + "loadfriendranks/"));

    // The pop-up rectangle, the backdrop, the frame and the close button.
    const double sw = f.t.rt().lookup("screenWidth").asNumber(),
                 sh = f.t.rt().lookup("screenHeight").asNumber();
    const double sl = f.t.rt().lookup("screenLeft").asNumber(), st = f.t.rt().lookup("screenTop").asNumber();
    // The pop-up leaves 30 units free at the left and right. It sits 3 units below the middle: 33
    // are free above it and 27 below.
    const platform::PopupRect rect = f.popup().rect();
    EXPECT_DOUBLE_EQ(rect.width, sw - 60);
    EXPECT_DOUBLE_EQ(rect.height, sh - 60);
    EXPECT_DOUBLE_EQ(rect.left, sl + 30);
    EXPECT_DOUBLE_EQ(rect.top, st + 33);
    auto group = f.fb->popupGroup();
    ASSERT_TRUE(group);
    ASSERT_GE(group->numChildren(), 3u);
    // Children count from 1 and later ones are drawn in front, so the frame covers the backdrop.
    auto backdrop = std::dynamic_pointer_cast<platform::Rect>(group->child(1));
    auto frame = std::dynamic_pointer_cast<platform::Rect>(group->child(2));
    ASSERT_TRUE(backdrop && frame);
    // An alpha of 150 out of 255, about 0.59, lets the game show through; the frame itself is
    // opaque.
    EXPECT_NEAR(backdrop->fill.a, 150.0 / 255.0, 1e-6);
    EXPECT_DOUBLE_EQ(backdrop->width(), sw);
    EXPECT_DOUBLE_EQ(frame->fill.a, 1);
    EXPECT_DOUBLE_EQ(frame->width(), rect.width + 10);
    EXPECT_DOUBLE_EQ(frame->height(), rect.height + 10);
    auto button = f.fb->closeButton();
    ASSERT_TRUE(button);
    // The button sits 8 units outside the pop-up's top right corner, to the right and above, so
    // the page cannot cover its centre.
    EXPECT_DOUBLE_EQ(button->x, rect.left + rect.width + 8);
    EXPECT_DOUBLE_EQ(button->y, rect.top - 8);
    EXPECT_EQ(group->parent()->child(group->parent()->numChildren()), group) << "in front of everything";

    // A touch on the backdrop is swallowed and changes nothing.
    f.t.platform->deliverTouch({platform::TouchPhase::Began, sl + 4, st + sh - 4, 3});
    f.t.platform->deliverTouch({platform::TouchPhase::Ended, sl + 4, st + sh - 4, 3});
    EXPECT_TRUE(f.popup().isOpen());

    // The page goes on to another address: postHighScore builds on it.
    const std::string ranks = "https://scores.example.org/kovira/v2/ranks/";
    EXPECT_TRUE(f.popup().navigate(ranks));
    // The base follows the address loaded last, not the one given to init, so the score page below
    // is built on the ranks page.
    EXPECT_EQ(f.fb->scorePageBase(), ranks);
    f.call("postHighScore", {1234, "density"});
    EXPECT_EQ(f.popup().currentUrl(), ranks + "sendscore/?score=1234&mode=density");
    EXPECT_EQ(f.fb->scorePageBase(), ranks + "sendscore/?score=1234&mode=density");

    // The reserved close address does not load: the likes are checked and the pop-up closes.
    f.events.clear();
    const std::string close = std::string(platform::WebPopup::kCloseAddress) + "?done=1";
    // False means that the address was not loaded. The added query does not stop it from being
    // recognised, the web event is still sent, and the score page base keeps its former value.
    EXPECT_FALSE(f.popup().navigate(close));
    EXPECT_EQ(f.events.front(), "web url=" + close);
    EXPECT_TRUE(f.saw("checkLikes likeUs=true likeGame=true"));
    EXPECT_FALSE(f.popup().isOpen());
    EXPECT_EQ(f.fb->scorePageBase(), ranks + "sendscore/?score=1234&mode=density");
    // The test gives up its own reference, so the group can expire only if the display and the
    // plugin let go of it too.
    std::weak_ptr<platform::Group> gone = group;
    group.reset();
    // 20 frames are about 333 ms, well past the fade.
    f.t.platform->run(20);  // the 200 ms fade, then removal
    EXPECT_TRUE(gone.expired());
}

TEST(FacebookConnect, TheCloseButtonClosesThePopUpAndChecksLikes) {
    Facebook f("simulator");
    ASSERT_TRUE(f.init());
    f.call("showLikeBox", {"https://pages.example.org/like"});
    auto button = f.fb->closeButton();
    ASSERT_TRUE(button);
    // The position is copied and the pointer dropped, because holding the button would keep it
    // alive after the pop-up closes.
    const double x = button->x, y = button->y;
    button.reset();
    f.events.clear();
    f.t.platform->deliverTouch({platform::TouchPhase::Began, x, y, 5});
    EXPECT_TRUE(f.popup().isOpen()) << "only the end of a touch closes it";
    f.t.platform->deliverTouch({platform::TouchPhase::Ended, x, y, 5});
    EXPECT_FALSE(f.popup().isOpen());
    // Closing by button sends just the result of the likes check; there is no web event, as no
    // address was visited.
    EXPECT_EQ(f.events, std::vector<std::string>{"checkLikes likeUs=true likeGame=true"});
    std::weak_ptr<platform::Group> group = f.fb->popupGroup();
    // Straight after closing, the plugin has either let the group go or begun to fade it.
    EXPECT_TRUE(group.expired() || group.lock()->alpha < 1);
    f.t.platform->run(20);
    EXPECT_TRUE(std::weak_ptr<platform::Group>(f.fb->popupGroup()).expired());
    // showDialog opens the dialog once logged in; on the simulator it goes nowhere.
    EXPECT_EQ(f.call("showDialog"), Value(true));
    EXPECT_EQ(f.fb->mode(), FacebookConnect::Mode::ShowDialog);
}

TEST(FacebookConnect, OnTheDesktopTheTokenComesFromTheEnvironmentAndPagesOpenInTheBrowser) {
    struct Case {
        const char* token;  // KOVIRA_FACEBOOK_TOKEN, nullptr for none
        bool loggedIn;
    };
    // An empty variable counts as no token, the same as an unset one.
    for (const Case c : {Case{kToken, true}, Case{nullptr, false}, Case{"", false}}) {
        const char* old = std::getenv("KOVIRA_FACEBOOK_TOKEN");
        // The text is copied because the pointer from getenv may no longer be valid once the
        // variable is changed.
        const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
        if (c.token) {
            ::setenv("KOVIRA_FACEBOOK_TOKEN", c.token, 1);
        } else {
            ::unsetenv("KOVIRA_FACEBOOK_TOKEN");
        }
        // Built after the variable is set, so whenever the token is read, it is this case's value.
        test::TestRuntime t;
        t.loaded();
        t.rt().registry().extend();
        std::vector<std::string> opened;
        // Records each address in place of starting a real browser; returning true reports that
        // the page was opened.
        t.platform->browser().setOpener([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        auto& library = t.platform->attachment<platform::FacebookLibrary>();
        library.setDialogHost("https://dialogs.example.org");
        auto fb = t.rt().registry().plugin("Facebook").object<FacebookConnect>();
        ASSERT_TRUE(fb->init("1234567890123456", kBase, kUs, kGame));
        fb->showDialog();
        // The wait's result is not needed: the checks on the login status and the opened address
        // fail if the action never ran.
        test::runUntil(*t.platform, [&] { return !fb->hasPendingAction(); });
        EXPECT_EQ(fb->loginStatus(), c.loggedIn) << (c.token ? c.token : "none");
        // The dialog opens in the browser whatever the login said (the pending action
        // runs either way); the token is never part of its address.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], "https://dialogs.example.org/dialog/feed?app_id=1234567890123456");
        // Without a token this call goes through another failed login first, so its page may open
        // some frames later.
        fb->showLikeBox("https://pages.example.org/like");
        test::runUntil(
            *t.platform, [&] { return opened.size() == 2; }, 2);
        ASSERT_EQ(opened.size(), 2u) << "the web pop-up is the system browser";
        EXPECT_EQ(opened[1], "https://pages.example.org/like");
        EXPECT_EQ(t.console().find(kToken), std::string::npos);
        // An unset variable and an empty one are different states, so the optional decides between
        // setting it back and removing it.
        if (saved) {
            ::setenv("KOVIRA_FACEBOOK_TOKEN", saved->c_str(), 1);
        } else {
            ::unsetenv("KOVIRA_FACEBOOK_TOKEN");
        }
    }
}
