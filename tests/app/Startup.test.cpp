#include <gtest/gtest.h>

#include "app/Startup.hpp"
#include "core/Constants.hpp"
#include "core/Data.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Services.hpp"
#include "platform/physics/World.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TempDir;

namespace {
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
    for (auto [device, expected] : std::vector<std::pair<std::string, std::string>>{
             {"de", "de"}, {"de-AT", "en"}, {"zh-Hans", "en"}, {"ko", "ko"}, {"xx", "en"}}) {
        TempDir docs;
        Started s(withLanguage(device), docs.path());
        // The localiser registers its base language; translating sets the device's.
        EXPECT_EQ(s.rt().globals()->get("Defaults").get("language"), Value("en")) << device;
        EXPECT_EQ(s.data().get("language"), Value(expected)) << device;
    }
}

TEST(Startup, ColorsHaveSixEntriesNamesAndLevelAliases) {
    TempDir docs;
    Started s(platform::desktopProfile(), docs.path());
    auto colors = s.rt().lookup("COLORS").asTable();
    EXPECT_EQ(colors->length(), 6u);
    EXPECT_EQ(colors->get("density"), colors->get("red"));
    EXPECT_EQ(colors->get("red"), colors->at(6));
    EXPECT_EQ(colors->get("spectrum").get("name"), Value("green"));
    EXPECT_EQ(colors->get("black").get("rgb").asTable()->length(), 4u);
    EXPECT_EQ(colors->get("black").get("index"), Value(7));
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_EQ(colors->at(i).get("index"), Value(static_cast<int>(i)));
}

TEST(Startup, SmallScreenIsAtMost640DevicePixelsWide) {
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
    const std::vector<std::string> expected = {"VERBOSE", "NOOK",        "AMAZON",   "VERSION",     "PACKAGE",
                                               "LAYOUT",  "DROPBOX",     "IOS_URL",  "ANDROID_URL", "LANGUAGES",
                                               "SMALLSCREEN", "UNLOCK_TIME", "FACEBOOK_ID", "COLORS"};
    std::vector<std::string> seen;
    for (const auto& name : C.names())
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) seen.push_back(name);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(C.get("PACKAGE"), Value("com.kovira."));
    EXPECT_EQ(C.get("VERSION"), Value(1.01));
    EXPECT_EQ(C.get("UNLOCK_TIME"), Value(3000));
    EXPECT_EQ(C.get("ANDROID_URL"), Value(""));
    EXPECT_THROW(C.set("UNLOCK_TIME", 3000), core::ConstantError);
    EXPECT_EQ(C.get("LANGUAGES").asTable()->length(), 12u);
    EXPECT_EQ(C.get("LANGUAGES").at(4).get("name"), Value("中国"));
}

TEST(Startup, TheFirstRunSeedsScoresAndSongsAndASecondStartChangesNothing) {
    TempDir docs;
    {
        Started s(platform::desktopProfile(), docs.path());
        EXPECT_TRUE(s.game->started());
        EXPECT_EQ(s.data().get("first"), Value(false));
        auto songs = s.data().get("songs").asTable();
        ASSERT_EQ(songs->length(), 6u);
        const char* order[] = {"density", "flux", "intensity", "spectrum", "radiance", "luminance"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(songs->at(i + 1), Value(order[i]));
            EXPECT_EQ(s.data().get(std::string("scores.") + order[i]), Value(0));
        }
        s.data().set("scores.density", 4100);
        s.platform->deliverAppEvent(platform::AppEvent::Exit);  // saves
    }
    Started again(platform::desktopProfile(), docs.path());
    EXPECT_EQ(again.data().get("scores.density"), Value(4100));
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
        auto init = services.calls("gameNetwork", "init");
        ASSERT_EQ(init.size(), 1u) << c.profile;
        EXPECT_EQ(init[0].arguments->get("provider"), Value(c.provider));
        auto logs = services.calls("analytics", "log");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].arguments->get("event"), Value("Preferred Language"));
        EXPECT_EQ(logs[0].arguments->get("params").get("code"), Value("en"));
        auto ads = services.calls("ads", "init");
        ASSERT_EQ(ads.size(), 2u);
        EXPECT_EQ(ads[0].arguments->get("provider"), Value("admob"));
        EXPECT_EQ(ads[1].arguments->get("provider"), Value("vungle"));
        EXPECT_TRUE(s.platform->physics().running());
    }
}

TEST(Startup, TheSimulatorStartsNeitherTheGameServiceNorAnalytics) {
    TempDir docs;
    auto sim = *platform::findDeviceProfile("simulator");
    sim.platformName = "iphone os";  // an iOS simulator: adverts still start
    Started s(sim, docs.path());
    EXPECT_TRUE(s.game->started());
    EXPECT_TRUE(s.platform->services().calls("gameNetwork", "init").empty());
    EXPECT_TRUE(s.platform->services().calls("analytics", "log").empty());
    EXPECT_EQ(s.platform->services().calls("ads", "init").size(), 2u);
}

TEST(Startup, TheDesktopHasNoServicesToCall) {
    TempDir docs;
    Started s(platform::desktopProfile(), docs.path());
    EXPECT_TRUE(s.platform->services().calls().empty());
}

