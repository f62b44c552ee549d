#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "app/Trace.hpp"
#include "core/Data.hpp"
#include "platform/Browser.hpp"
#include "platform/CredentialStore.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/WebPopup.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/Chart.hpp"
#include "support/BrowserStandIn.hpp"
#include "support/DropboxStandIn.hpp"
#include "support/NetworkSupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

namespace {

constexpr const char* kKey = "runk3y15letters";
constexpr const char* kSecret = "runs3cr3t15lett";

/// Sets environment variables for one test and puts back what was there.
class Environment {
  public:
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv. An empty optional as the new value removes the variable.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~Environment() {
        // Restoring runs backwards so that a name set twice ends with the value it had before the
        // first change.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A chart told apart from the shipped one by its two sections.
const std::string kFetchedDensity =
    "{\"0\": [{\"beatLength\": \"quarter\", \"layout\": \"flood\"}], \"16\": []}";

}  // namespace

TEST(DropboxRun, ADevelopmentRunSignsInThroughTheBrowserFetchesTheChartsWithItsTokenAndNoSecretLeaks) {
    test::DropboxStandIn service(kKey, kSecret);
    for (const char* track : {"density", "flux", "intensity", "spectrum", "radiance", "luminance"})
        service.setFile(std::string(track) + ".json", test::readFile(test::resourceDir() / "model" / "songs" /
                                                                     (std::string(track) + ".json")));
    service.setFile("density.json", kFetchedDensity);
    // The last chart's answer waits until the test opens the gate.
    std::atomic<bool> gateOpen{false};
    service.setBeforeFile([&](const std::string& name) {
        if (name == "luminance.json")
            for (int i = 0; i < 2000 && !gateOpen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    test::TempDir dir;
    const auto docs = dir.path() / "docs";
    Environment env;
    env.set("KOVIRA_DROPBOX", "true");
    env.set("KOVIRA_DROPBOX_KEY", kKey);
    env.set("KOVIRA_DROPBOX_SECRET", kSecret);
    env.set("KOVIRA_DROPBOX_API_HOST", service.host());
    env.set("KOVIRA_DROPBOX_CONTENT_HOST", service.host());
    env.set("KOVIRA_DROPBOX_WEB_HOST", service.host());
    env.set("KOVIRA_DROPBOX_CALLBACK_URL", std::nullopt);  // the browser comes back to the game
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);     // no keyring here: kept for the run only
    env.set("LC_ALL", "fr_FR.UTF-8");                      // a French player

    // The game as the runner builds it: trace and console written to files.
    const auto traceFile = dir.path() / "trace.jsonl", consoleFile = dir.path() / "console.txt";
    std::vector<std::string> opened;
    std::string accessToken, accessSecret;
    {
        app::TraceFile traceOut;
        ASSERT_TRUE(traceOut.open(traceFile));
        std::ofstream consoleOut(consoleFile);
        auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
        auto& p = *platform;
        // The last chart's reply is held open across frames, as a slow network holds it:
        // frames must not wait for it.
        static_cast<platform::HeadlessBackend&>(p.backend()).setDownloadWait(std::chrono::milliseconds(0));
        p.console().capture();
        p.console().setSink([&](const std::string& line) { consoleOut << line << '\n'; });
        p.setCallObserver([&](const std::string& service, const std::string& op, const TableRef& args) {
            traceOut.writeCall(service, op, *args, p.frame(), p.now());
        });
        // The system browser: the test plays it.
        p.browser().setOpener([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        app::BootOptions boot;
        boot.resourceDir = test::resourceDir();
        boot.documentsDir = docs;
        boot.trace = [&](const TableRef& event) {
            if (event) traceOut.write(*event, p.frame(), p.now());
        };
        auto game = std::make_unique<app::KoviraGame>(p, boot, app::gameModules());
        p.run(1);
        // Start-up asked for the request token and opened the authorisation page.
        ASSERT_TRUE(test::runUntil(p, [&] { return !opened.empty(); })) << p.console().capturedText();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(
            opened[0].rfind(service.host() + "/1/oauth/authorize?oauth_token=rq1tok&oauth_callback=", 0), 0u);

        // The title comes meanwhile, and asks for the charts: they wait for the sign-in.
        auto stage = game->runtime().lookup("Stage").object<plugin::stage::Stage>();
        ASSERT_TRUE(stage);
        ASSERT_TRUE(test::runUntil(p, [&] {
            auto scene = stage->getCurrentScene();
            return scene && scene->collection()->has("logo");
        }));
        p.run(30);
        EXPECT_EQ(service.requests().size(), 1u) << "no chart goes out unsigned";

        // The player allows access: the service sends the browser to the game's listener,
        // which shows its page in the player's language.
        const auto authorisation = test::fetch(opened[0]);
        ASSERT_TRUE(authorisation);
        ASSERT_EQ(authorisation->status, 302);
        const auto [port, target] = test::loopbackTarget(authorisation->header("location"));
        EXPECT_EQ(target.rfind("/kovira-signed-in?", 0), 0u) << target;
        const auto page = test::exchange(p, port, test::getRequest(target, port));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("Vous pouvez fermer cette fenêtre et revenir à Kovira"), std::string::npos)
            << page->body;

        // The access token is kept (for this run: no keyring) and the charts come with it.
        auto chartsIn = [&] {
            std::size_t n = 0;
            for (const char* track : {"density", "flux", "intensity", "spectrum", "radiance", "luminance"})
                n += std::filesystem::exists(docs / (std::string(track) + ".json"));
            return n;
        };
        ASSERT_TRUE(test::runUntil(p, [&] { return chartsIn() == 5; })) << p.console().capturedText();
        auto& store = p.attachment<platform::CredentialStore>();
        ASSERT_EQ(service.issued().size(), 1u);
        std::tie(accessToken, accessSecret) = service.issued()[0];
        EXPECT_EQ(store.get("access_token"), accessToken);
        EXPECT_EQ(store.get("access_token_secret"), accessSecret);

        // Leaving the title for a run is held until the last chart is in.
        auto scene = stage->getCurrentScene();
        game->runtime().module<core::Data>("Data")->set("currentSong", "density");
        stage->renderScene("game");
        EXPECT_TRUE(stage->changeHeld());
        p.run(180);  // three seconds: looked at three times
        EXPECT_TRUE(stage->changeHeld());
        EXPECT_EQ(stage->getCurrentScene(), scene);
        gateOpen = true;
        ASSERT_TRUE(test::runUntil(p, [&] { return !stage->changeHeld(); })) << p.console().capturedText();
        EXPECT_EQ(chartsIn(), 6u);
        EXPECT_FALSE(stage->getCurrentScene()->collection()->has("logo")) << "the game scene follows";
        // The chart loader plays the fetched chart, not the shipped one.
        EXPECT_EQ(scene::game::Chart::load(game->runtime(), "density").sections().size(), 2u);
        EXPECT_GT(scene::game::Chart::load(game->runtime(), "flux").sections().size(), 2u);
        p.run(120);
        p.finish();  // the exit saves the data file
        game.reset();
    }

    const std::string console = test::readFile(consoleFile);
    const std::string trace = test::readFile(traceFile);
    // The request-token and access-token steps, then six charts signed with the token.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 9u) << console;
    EXPECT_EQ(requests[0].path(), "/1/oauth/request_token");
    EXPECT_EQ(requests[1].path(), "/1/oauth/authorize");
    EXPECT_EQ(requests[2].path(), "/1/oauth/access_token");
    for (std::size_t i = 3; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path().rfind("/1/files/sandbox/", 0), 0u) << requests[i].target;
        EXPECT_EQ(requests[i].query(), std::string("oauth_version=1.0&oauth_signature_method=PLAINTEXT&") +
                                           "oauth_consumer_key=" + kKey + "&oauth_token=" + accessToken +
                                           "&oauth_signature=" + kSecret + "%26" + accessSecret);
    }
    EXPECT_EQ(service.refused(), 0);
    EXPECT_NE(trace.find("\"operation\":\"POST\""), std::string::npos);
    EXPECT_NE(trace.find("\"path\":\"/1/oauth/request_token\""), std::string::npos);
    EXPECT_NE(trace.find("\"path\":\"/1/oauth/authorize\""), std::string::npos) << "the pop-up opened";
    EXPECT_NE(trace.find("\"path\":\"/kovira-signed-in\""), std::string::npos) << "the redirect came back";
    EXPECT_NE(console.find("asked again at the next start"), std::string::npos);
    EXPECT_NE(console.find("Dropbox: signed in"), std::string::npos);
    EXPECT_EQ(console.find("Network error!"), std::string::npos) << console;

    for (const std::string& secret : {std::string(kKey), std::string(kSecret), std::string("rq1tok"),
                                      std::string("rq1sec"), accessToken, accessSecret}) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        EXPECT_TRUE(test::filesContaining(docs, secret).empty()) << secret;
    }
    EXPECT_TRUE(std::filesystem::exists(docs / "nuvaData"));
}
