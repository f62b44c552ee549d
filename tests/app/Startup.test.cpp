/*
 * Starts the full game on headless devices and checks what it has set up: constants, colours,
 * language, saved data and calls to platform services. The Started helper runs one frame because
 * the data file is loaded on the start event, and the tests then read the runtime or the recorded
 * calls. Tests that need a song or an observer in place before the game exists build the platform
 * and the game themselves. Two starts over one documents folder stand for a restart.
 */
#include "app/Startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/Constants.hpp"
#include "core/Data.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Downloads.hpp"
#include "platform/LocalGameService.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TempDir;

namespace {
// One started game over a documents folder that the caller owns and has to keep for as long as
// this object lives.
struct Started {
    explicit Started(platform::DeviceProfile device, const std::filesystem::path& docs)
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs;
        game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        platform->run(1);  // delivers the start event: the data file loads
    }
    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    // Must stay above game: members are destroyed from the last to the first, and the game refers
    // to the platform.
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
};

platform::DeviceProfile withLanguage(const std::string& language) {
    auto p = platform::desktopProfile();
    p.language = language;
    return p;
}
}  // namespace

TEST(Startup, LanguageIsTheDevicesOnlyOnAnExactMatch) {
    // "de-AT" and "zh-Hans" begin with known codes but are not equal to one, so they fall back to
    // "en" just as the unknown "xx" does.
    for (auto [device, expected] : std::vector<std::pair<std::string, std::string>>{
             {"de", "de"}, {"de-AT", "en"}, {"zh-Hans", "en"}, {"ko", "ko"}, {"xx", "en"}}) {
        TempDir docs;
        Started s(withLanguage(device), docs.path());
        // The localiser registers its base language; translating sets the device's.
        EXPECT_EQ(s.rt().globals()->get("Defaults").get("language"), Value("en")) << device;
        EXPECT_EQ(s.data().get("language"), Value(expected)) << device;
    }
}

TEST(Startup, TheDesktopsLanguageIsTheLanguagePartOfItsLocale) {
    // LC_ALL wins over LC_MESSAGES and LANG; the game's exact match then applies to the
    // language part alone.
    struct Case {
        // Three stages are followed: the locale of the environment, the language the profile makes
        // of it, and the language the game stores.
        const char* locale;
        const char* device;
        const char* stored;
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied now, because setenv may invalidate the pointer that getenv returned. Afterwards the
    // pointer only tells whether the variable was set at all.
    const std::string before = saved ? saved : "";
    for (const Case& c :
         {Case{"de_DE.UTF-8", "de", "de"}, Case{"pt_BR", "pt", "pt"}, Case{"zh_CN.GB18030", "zh", "zh"},
          Case{"fr_CA@euro", "fr", "fr"}, Case{"ja", "ja", "ja"}, Case{"C.UTF-8", "en", "en"},
          Case{"POSIX", "en", "en"}, Case{"tlh_XX", "tlh", "en"}}) {
        SCOPED_TRACE(c.locale);
        ::setenv("LC_ALL", c.locale, 1);
        const auto device = platform::desktopProfile();
        // The language ends before "_", "." or "@": "zh_CN.GB18030" gives "zh". "C" and "POSIX"
        // name no language and give "en".
        EXPECT_EQ(device.language, c.device);
        TempDir docs;
        Started s(device, docs.path());
        // For "tlh_XX" the two values part: the device reports "tlh", but the game does not offer
        // it and stores "en".
        EXPECT_EQ(s.data().get("language"), Value(c.stored));
    }
    // The environment belongs to the whole process, so later tests must find it as it was,
    // including the case where the variable did not exist.
    if (saved)
        ::setenv("LC_ALL", before.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(Startup, TheDownloadCapIsASetting) {
    struct Case {
        const char* setting;  // nullptr: not set
        std::uint64_t cap;
        bool complaint;
    };
    for (const Case& c :
         {Case{nullptr, platform::Downloads::kDefaultMaxBytes, false}, Case{"12345", 12345, false},
          Case{"lots", platform::Downloads::kDefaultMaxBytes, true},
          Case{"0", platform::Downloads::kDefaultMaxBytes, true}}) {
        SCOPED_TRACE(c.setting ? c.setting : "(not set)");
        // Has to be set before the game starts. It is removed right after the start, so that
        // neither the next case nor another test inherits it.
        if (c.setting) ::setenv("KOVIRA_DOWNLOAD_MAX_BYTES", c.setting, 1);
        TempDir docs;
        Started s(platform::desktopProfile(), docs.path());
        ::unsetenv("KOVIRA_DOWNLOAD_MAX_BYTES");
        // "12345" is taken as it is. "lots" is no number and "0" is refused as a cap; both leave
        // the default in force and put a complaint on the console.
        EXPECT_EQ(s.platform->downloads().maxBytes(), c.cap);
        const bool complained = s.platform->console().capturedText().find(
                                    "DOWNLOAD_MAX_BYTES must be a whole number") != std::string::npos;
        EXPECT_EQ(complained, c.complaint);
    }
}

TEST(Startup, ColorsHaveSixEntriesNamesAndLevelAliases) {
    TempDir docs;
    Started s(platform::desktopProfile(), docs.path());
    auto colors = s.rt().lookup("COLORS").asTable();
    // The length counts the numbered entries only; names such as "black" or "density" are further
    // keys of the same table.
    EXPECT_EQ(colors->length(), 6u);
    EXPECT_EQ(colors->get("density"), colors->get("red"));
    // "density", "red" and entry 6 are one colour under three keys, so a level can be looked up by
    // its own name.
    EXPECT_EQ(colors->get("red"), colors->at(6));
    EXPECT_EQ(colors->get("spectrum").get("name"), Value("green"));
    EXPECT_EQ(colors->get("black").get("rgb").asTable()->length(), 4u);
    // Black carries index 7 although the list ends at 6, so a loop over the length never reaches
    // it.
    EXPECT_EQ(colors->get("black").get("index"), Value(7));
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_EQ(colors->at(i).get("index"), Value(static_cast<int>(i)));
}

TEST(Startup, SmallScreenIsAtMost640DevicePixelsWide) {
    // 640 and 641 pin the boundary: the limit itself still counts as small. The width alone is
    // varied; the height stays at 960.
    for (auto [width, small] : std::vector<std::pair<int, bool>>{{640, true}, {641, false}, {320, true}}) {
        TempDir docs;
        auto device = platform::desktopProfile();
        device.pixelWidth = width;
        device.pixelHeight = 960;
        Started s(device, docs.path());
        EXPECT_EQ(s.rt().lookup("SMALLSCREEN"), Value(small)) << width;
    }
}

TEST(Startup, ConstantsAreSetOnceInOrder) {
    TempDir docs;
    Started s(platform::desktopProfile(), docs.path());
    auto& C = *s.rt().C();
    const std::vector<std::string> expected = {
        "VERBOSE", "NOOK",        "AMAZON",    "VERSION",     "PACKAGE",     "LAYOUT",      "DROPBOX",
        "IOS_URL", "ANDROID_URL", "LANGUAGES", "SMALLSCREEN", "UNLOCK_TIME", "FACEBOOK_ID", "COLORS"};
    // Keeps the order in which the names are listed and drops those not expected here. A new
    // constant therefore does not break the test, but a swapped, missing or repeated one does.
    std::vector<std::string> seen;
    for (const auto& name : C.names())
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) seen.push_back(name);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(C.get("PACKAGE"), Value("com.kovira."));
    EXPECT_EQ(C.get("VERSION"), Value(1.01));
    EXPECT_EQ(C.get("UNLOCK_TIME"), Value(3000));
    EXPECT_EQ(C.get("ANDROID_URL"), Value(""));
    // Even the same value is refused: the rule is that a constant is set once, not merely that it
    // does not change.
    EXPECT_THROW(C.set("UNLOCK_TIME", 3000), core::ConstantError);
    EXPECT_EQ(C.get("LANGUAGES").asTable()->length(), 12u);
    EXPECT_EQ(C.get("LANGUAGES").at(4).get("name"), Value("中国"));
}

TEST(Startup, TheFirstRunSeedsScoresAndSongsAndASecondStartChangesNothing) {
    TempDir docs;
    {
        Started s(platform::desktopProfile(), docs.path());
        EXPECT_TRUE(s.game->started());
        // The first start has already cleared the mark by the time the data can be read.
        EXPECT_EQ(s.data().get("first"), Value(false));
        auto songs = s.data().get("songs").asTable();
        ASSERT_EQ(songs->length(), 6u);
        const char* order[] = {"density", "flux", "intensity", "spectrum", "radiance", "luminance"};
        for (std::size_t i = 0; i < 6; ++i) {
            // Tables count from 1, the C++ array from 0.
            EXPECT_EQ(songs->at(i + 1), Value(order[i]));
            EXPECT_EQ(s.data().get(std::string("scores.") + order[i]), Value(0));
        }
        // A value that seeding would never give, so the second start shows whether the scores were
        // reset to 0.
        s.data().set("scores.density", 4100);
        s.platform->deliverAppEvent(platform::AppEvent::Exit);  // saves
    }
    // The first game is gone at this point, as its scope has closed; the score can only come from
    // the saved file.
    Started again(platform::desktopProfile(), docs.path());
    EXPECT_EQ(again.data().get("scores.density"), Value(4100));
    // Still six: seeding again would have shown up as songs added to the list.
    EXPECT_EQ(again.data().get("songs").asTable()->length(), 6u);
}

TEST(Startup, PhonesStartTheServicesAndLogTheFirstLanguage) {
    struct Case {
        const char* profile;
        const char* provider;
    };
    for (auto c : {Case{"iphone", "gamecenter"}, Case{"android", "google"}}) {
        TempDir docs;
        Started s(*platform::findDeviceProfile(c.profile), docs.path());
        auto& services = s.platform->services();
        // Picks the recorded calls by service and operation. Exactly one is expected, so a
        // repeated sign-in during the start would fail as well.
        auto init = services.calls("gameNetwork", "init");
        ASSERT_EQ(init.size(), 1u) << c.profile;
        EXPECT_EQ(init[0].arguments->get("provider"), Value(c.provider));
        auto logs = services.calls("analytics", "log");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].arguments->get("event"), Value("Preferred Language"));
        EXPECT_EQ(logs[0].arguments->get("params").get("code"), Value("en"));
        auto ads = services.calls("ads", "init");
        // Both advert providers are started, and their order is part of what is checked.
        ASSERT_EQ(ads.size(), 2u);
        EXPECT_EQ(ads[0].arguments->get("provider"), Value("admob"));
        EXPECT_EQ(ads[1].arguments->get("provider"), Value("vungle"));
        EXPECT_TRUE(s.platform->physics().running());
    }
}

TEST(Startup, TheSimulatorStartsNeitherTheGameServiceNorAnalytics) {
    TempDir docs;
    // A copy of the profile, so the changed platform name stays within this test.
    auto sim = *platform::findDeviceProfile("simulator");
    sim.platformName = "iphone os";  // an iOS simulator: adverts still start
    Started s(sim, docs.path());
    EXPECT_TRUE(s.game->started());
    EXPECT_TRUE(s.platform->services().calls("gameNetwork", "init").empty());
    EXPECT_TRUE(s.platform->services().calls("analytics", "log").empty());
    // The same two as on the phones: being a simulator holds back the game service and analytics,
    // but not the adverts.
    EXPECT_EQ(s.platform->services().calls("ads", "init").size(), 2u);
}

TEST(Startup, TheDesktopSignsInToItsLocalGameServiceAndKeepsAnalyticsInTheTrace) {
    TempDir docs;
    auto s = std::make_unique<Started>(platform::desktopProfile(), docs.path());
    // Only the game network is kept: analytics and adverts stay in the trace.
    const auto& calls = s->platform->services().calls();
    // Counts the calls of all services together, so a recorded analytics or advert call would fail
    // here too.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "init");
    EXPECT_EQ(calls[0].arguments->get("provider"), Value("local"));
    // Gives the sign-in one more frame to be answered before the board is asked whether it is
    // ready.
    s->platform->run(1);
    auto board = s->rt().lookup("Leaderboard");
    EXPECT_EQ(board.get("isInitialized").call(), Value(true));
}

TEST(Startup, ARunsBestGoesToTheLocalBoardAndItsViewOpensOverTheRunningGame) {
    // The desktop, and an iPad whose 4:3 screen letterboxes the content: the view's shade
    // covers the whole screen either way.
    for (const char* profile : {"desktop", "ipad"}) {
        SCOPED_TRACE(profile);
        TempDir docs;
        // Built by hand because the song has to be in the options before the game is constructed.
        auto platform = platform::makeHeadlessPlatform(*platform::findDeviceProfile(profile));
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        options.song = "luminance";
        app::KoviraGame game(*platform, options, app::gameModules());
        // The run ends on its own at frame 277; the game-over screen posts the new best
        // 300 ms later.
        platform->run(300);
        auto& rt = game.runtime();
        const Value best = rt.module<core::Data>("Data")->get("scores.luminance");
        ASSERT_TRUE(best.isNumber());
        auto board = rt.lookup("Leaderboard");
        ASSERT_EQ(board.get("isInitialized").call(), Value(true));
        int closed = 0;
        // The listener writes to a local counter by reference, so the view must be closed before
        // this round of the loop ends.
        board.get("show").call({"leaderboards", Table::record({{"listener", Value::function([&](const Args&) {
                                                                    ++closed;
                                                                    return Value();
                                                                })}})});
        auto& local = platform->services().localGameService();
        ASSERT_EQ(local.openView(), "leaderboards");
        // The same song has a different board name on each profile: the iPad uses its own
        // identifier, the desktop the plain song name.
        const std::string id = std::string(profile) == "ipad" ? "KVLUMI" : "luminance";
        ASSERT_EQ(local.best(id).size(), 1u);
        EXPECT_EQ(local.best(id)[0].value, best.asNumber());
        // The quoted name must also stand in the service's file: the score is kept on disk and not
        // just in memory.
        EXPECT_NE(test::readFile(docs.path() / platform::LocalGameService::kFileName).find("\"" + id + "\""),
                  std::string::npos);
        platform->run(12);
        auto& display = platform::DisplaySystem::of(*platform);
        // The view must be the last child of the stage, after everything the running game has put
        // there.
        EXPECT_EQ(display.stage()->children().back(), local.viewGroup());
        // Pictures are written only when a folder is named in the environment, one for each
        // profile; the checks do not depend on them.
        if (const char* dir = std::getenv("KOVIRA_SHOT_DIR"); dir && *dir) {
            auto pixels = display.readPixels();
            display.saveSurface(pixels.get(), std::string(dir) + "/game-leaderboards-" + profile + ".png");
        }
        // A tap anywhere, even on the letterbox band, closes it.
        const double top = platform->screenOriginY() + 2;
        // Both events carry touch number 7 and the same place, which makes them one tap.
        platform->deliverTouch({platform::TouchPhase::Began, 240, top, 7});
        platform->deliverTouch({platform::TouchPhase::Ended, 240, top, 7});
        EXPECT_EQ(local.openView(), "");
        // Exactly one call: the listener must neither be skipped nor hear of both the press and
        // the release.
        EXPECT_EQ(closed, 1);
    }
}

TEST(Startup, TheDesktopSimulatorReportsNoGameServiceAndNoAnalyticsCall) {
    TempDir docs;
    // The platform name is left alone here, unlike in the other simulator test, so the desktop's
    // local game service could come into play but must not.
    auto device = *platform::findDeviceProfile("simulator");
    auto platform = platform::makeHeadlessPlatform(device);
    platform->console().capture();
    std::vector<std::string> reported;
    // Installed before the game is built, so that calls made during its construction are noted
    // too.
    platform->setCallObserver([&](const std::string& service, const std::string& op, const TableRef&) {
        reported.push_back(service + "." + op);
    });
    app::BootOptions options;
    options.resourceDir = test::resourceDir();
    options.documentsDir = docs.path();
    app::KoviraGame game(*platform, options, app::gameModules());
    platform->run(30);
    EXPECT_TRUE(game.started());
    for (const auto& r : reported) {
        // A result of 0 would mean that the name begins with this service; calls to other services
        // are allowed.
        EXPECT_NE(r.rfind("gameNetwork.", 0), 0u) << r;
        EXPECT_NE(r.rfind("analytics.", 0), 0u) << r;
    }
    // The first run's "Preferred Language" was dropped: analytics never started.
    auto flurry = game.runtime().lookup("Flurry").object<plugin::Flurry>();
    ASSERT_TRUE(flurry);
    EXPECT_FALSE(flurry->started());
}
