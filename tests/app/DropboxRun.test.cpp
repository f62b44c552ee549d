#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "app/Trace.hpp"
#include "core/Data.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/WebPopup.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/HttpStandIn.hpp"
#include "support/NetworkSupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using test::StandInReply;
using test::StandInRequest;

namespace {

constexpr const char* kKey = "runk3y15letters";
constexpr const char* kSecret = "runs3cr3t15lett";
constexpr const char* kRequestToken = "rq7tokenOfTheRun";
constexpr const char* kRequestSecret = "rq7secretOfTheRun";

/// Sets environment variables for one test and puts back what was there.
class Environment {
  public:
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

// The last chart's answer waits for this (the test opens it once the change is held).
std::atomic<bool> gateOpen{false};

StandInReply dropbox(const StandInRequest& r) {
    if (r.method == "POST" && r.path() == "/1/oauth/request_token") {
        const std::string expected =
            std::string("OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", ") +
            "oauth_consumer_key=\"" + kKey + "\", oauth_signature=\"" + kSecret + "&\"";
        if (r.header("authorization") != expected) return {401, "bad header"};
        return {200, std::string("oauth_token=") + kRequestToken + "&oauth_token_secret=" + kRequestSecret};
    }
    const std::string prefix = "/1/files/sandbox/";
    if (r.method == "GET" && r.path().rfind(prefix, 0) == 0) {
        const std::string file = r.path().substr(prefix.size());
        if (file == "luminance.json")
            for (int i = 0; i < 2000 && !gateOpen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string body = test::readFile(test::resourceDir() / "model" / "songs" / file);
        if (body.empty()) return {404, "{}"};
        return {200, body, {{"x-dropbox-metadata", "{\"path\": \"/" + file + "\"}"}}};
    }
    return {404, "{}"};
}

}  // namespace

TEST(DropboxRun, ADevelopmentRunFetchesTheChartsHoldsTheChangeAndNoSecretReachesTheConsoleTheTraceOrAnyFile) {
    test::HttpStandIn service(dropbox);
    test::TempDir dir;
    const auto docs = dir.path() / "docs";
    Environment env;
    env.set("KOVIRA_DROPBOX", "true");
    env.set("KOVIRA_DROPBOX_KEY", kKey);
    env.set("KOVIRA_DROPBOX_SECRET", kSecret);
    env.set("KOVIRA_DROPBOX_API_HOST", service.host());
    env.set("KOVIRA_DROPBOX_CONTENT_HOST", service.host());
    env.set("KOVIRA_DROPBOX_WEB_HOST", service.host());
    env.set("KOVIRA_DROPBOX_CALLBACK_URL", service.host() + "/allowed");
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);  // no keyring here: kept for the run only

    // The game as the runner builds it: trace and console written to files.
    const auto traceFile = dir.path() / "trace.jsonl", consoleFile = dir.path() / "console.txt";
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
        app::BootOptions boot;
        boot.resourceDir = test::resourceDir();
        boot.documentsDir = docs;
        boot.trace = [&](const TableRef& event) {
            if (event) traceOut.write(*event, p.frame(), p.now());
        };
        auto game = std::make_unique<app::KoviraGame>(p, boot, app::gameModules());
        p.run(1);
        ASSERT_TRUE(test::runUntil(p, [&] { return p.attachment<platform::WebPopup>().isOpen(); }))
            << p.console().capturedText();
        // The title asks for the six charts; five come at once, the last waits.
        auto stage = game->runtime().lookup("Stage").object<plugin::stage::Stage>();
        ASSERT_TRUE(stage);
        auto chartsIn = [&] {
            std::size_t n = 0;
            for (const char* track : {"density", "flux", "intensity", "spectrum", "radiance", "luminance"})
                n += std::filesystem::exists(docs / (std::string(track) + ".json"));
            return n;
        };
        ASSERT_TRUE(test::runUntil(p, [&] { return chartsIn() == 5; })) << p.console().capturedText();
        auto scene = stage->getCurrentScene();
        ASSERT_TRUE(scene && scene->collection()->has("logo")) << "the title shows";

        // Leaving the title for a run is held until the last chart is in.
        game->runtime().module<core::Data>("Data")->set("currentSong", "density");
        stage->renderScene("game");
        EXPECT_TRUE(stage->changeHeld());
        p.run(180);  // three seconds: looked at three times
        EXPECT_TRUE(stage->changeHeld());
        EXPECT_EQ(stage->getCurrentScene(), scene);
        gateOpen = true;
        ASSERT_TRUE(test::runUntil(p, [&] { return !stage->changeHeld(); }));
        EXPECT_EQ(chartsIn(), 6u);
        EXPECT_FALSE(stage->getCurrentScene()->collection()->has("logo")) << "the game scene follows";
        p.run(120);
        p.finish();  // the exit saves the data file
        game.reset();
    }

    const std::string console = test::readFile(consoleFile);
    const std::string trace = test::readFile(traceFile);
    // Start-up connected: the request token was asked for with the exact header, and
    // the authorisation page was handed to the pop-up.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 7u) << console;
    EXPECT_EQ(requests.front().path(), "/1/oauth/request_token");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path().rfind("/1/files/sandbox/", 0), 0u) << requests[i].target;
        // No token yet in this run: the query is signed with the app's key and secret alone.
        EXPECT_EQ(requests[i].query(), std::string("oauth_version=1.0&oauth_signature_method=PLAINTEXT&") +
                                           "oauth_consumer_key=" + kKey +
                                           "&oauth_token=&oauth_signature=" + kSecret + "%26");
    }
    EXPECT_NE(trace.find("\"operation\":\"POST\""), std::string::npos);
    EXPECT_NE(trace.find("\"path\":\"/1/oauth/request_token\""), std::string::npos);
    EXPECT_NE(trace.find("\"path\":\"/1/oauth/authorize\""), std::string::npos) << "the pop-up opened";
    EXPECT_NE(console.find("asked again at the next start"), std::string::npos);
    EXPECT_EQ(console.find("Network error!"), std::string::npos) << console;

    for (const std::string secret : {kKey, kSecret, kRequestToken, kRequestSecret}) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        EXPECT_TRUE(test::filesContaining(docs, secret).empty()) << secret;
    }
    EXPECT_TRUE(std::filesystem::exists(docs / "nuvaData"));
}
