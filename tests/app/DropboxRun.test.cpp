#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "app/Trace.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/WebPopup.hpp"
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

StandInReply dropbox(const StandInRequest& r) {
    if (r.method == "POST" && r.path() == "/1/oauth/request_token") {
        const std::string expected = std::string("OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", ") +
                                     "oauth_consumer_key=\"" + kKey + "\", oauth_signature=\"" + kSecret + "&\"";
        if (r.header("authorization") != expected) return {401, "bad header"};
        return {200, std::string("oauth_token=") + kRequestToken + "&oauth_token_secret=" + kRequestSecret};
    }
    const std::string prefix = "/1/files/sandbox/";
    if (r.method == "GET" && r.path().rfind(prefix, 0) == 0) {
        const std::string file = r.path().substr(prefix.size());
        const std::string body = test::readFile(test::resourceDir() / "model" / "songs" / file);
        if (body.empty()) return {404, "{}"};
        return {200, body, {{"x-dropbox-metadata", "{\"path\": \"/" + file + "\"}"}}};
    }
    return {404, "{}"};
}

}  // namespace

TEST(DropboxRun, ADevelopmentRunConnectsAndNoSecretReachesTheConsoleTheTraceOrAnyFile) {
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
        ASSERT_TRUE(test::runUntil(p, [&] { return p.frame() >= 420; }));  // the splash and the title
        p.finish();  // the exit saves the data file
        game.reset();
    }

    const std::string console = test::readFile(consoleFile);
    const std::string trace = test::readFile(traceFile);
    // Start-up connected: the request token was asked for with the exact header, and
    // the authorisation page was handed to the pop-up.
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty()) << console;
    EXPECT_EQ(requests.front().path(), "/1/oauth/request_token");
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
