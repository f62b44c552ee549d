#include "io/Dropbox.hpp"

#include <gtest/gtest.h>

#include "platform/WebPopup.hpp"
#include "support/HttpStandIn.hpp"
#include "support/NetworkSupport.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using test::StandInReply;
using test::StandInRequest;

namespace {

// Configuration values of the form the service issues (15 lower-case letters and digits).
constexpr const char* kKey = "k3y0f15letters0";
constexpr const char* kSecret = "s3cr3t15letters";

std::string signedQuery(const std::string& token, const std::string& tokenSecret) {
    return std::string("oauth_version=1.0&oauth_signature_method=PLAINTEXT&oauth_consumer_key=") + kKey +
           "&oauth_token=" + token + "&oauth_signature=" + kSecret + "%26" + tokenSecret;
}

// The Dropbox endpoints: each answers only the exact header or query it expects.
StandInReply dropboxService(const StandInRequest& r) {
    const std::string requestHeader =
        std::string("OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", ") +
        "oauth_consumer_key=\"" + kKey + "\", oauth_signature=\"" + kSecret + "&\"";
    const std::string accessHeader =
        std::string("OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", ") +
        "oauth_consumer_key=\"" + kKey + "\", oauth_token=\"rq7token\", oauth_signature=\"" + kSecret +
        "&rq7secret\"";
    if (r.method == "POST" && r.path() == "/1/oauth/request_token") {
        if (r.header("authorization") != requestHeader || r.header("content-type") != "text/plain")
            return {401, "bad"};
        return {200, "oauth_token_secret=rq7secret&oauth_token=rq7token"};
    }
    if (r.method == "POST" && r.path() == "/1/oauth/access_token") {
        if (r.header("authorization") != accessHeader || r.header("content-type") != "text/plain")
            return {401, "bad"};
        return {200, "oauth_token=acc9token&oauth_token_secret=acc9secret&uid=42"};
    }
    if (r.query() != signedQuery("acc9token", "acc9secret")) return {401, "unsigned"};
    if (r.method == "GET" && r.path() == "/1/files/sandbox/density.json")
        return {200, "{\"0\":[]}", {{"x-dropbox-metadata", "{\"path\": \"/density.json\", \"bytes\": 8}"}}};
    if (r.method == "GET" && r.path() == "/1/metadata/sandbox/density.json")
        return {200, "{\"path\": \"/density.json\"}"};
    if (r.method == "PUT" && r.path() == "/1/files_put/sandbox/notes/a%20b.txt")
        return {200, "{\"put\": \"" + r.body + "\"}"};
    if (r.method == "GET" && r.path() == "/1/account/info") return {200, "{\"display_name\": \"Dev\"}"};
    return {404, "no such endpoint"};
}

struct DropboxFixture {
    DropboxFixture() : service(dropboxService) {
        t.loaded();
        store = test::fakeCredentials(*t.platform);
        t.platform->setCallObserver(
            [this](const std::string& s, const std::string& op, const TableRef& args) {
                reported.push_back({s, op, args});
            });
        dropbox = std::make_shared<io::Dropbox>(
            t.rt(),
            io::DropboxHosts{service.host(), service.host(), service.host(), service.host() + "/allowed"});
    }
    platform::WebPopup& popup() { return t.platform->attachment<platform::WebPopup>(); }
    bool wait(const std::function<bool()>& done) { return test::runUntil(*t.platform, done); }

    test::TestRuntime t;
    test::HttpStandIn service;
    std::shared_ptr<std::map<std::string, std::string>> store;
    std::vector<test::Reported> reported;
    std::shared_ptr<io::Dropbox> dropbox;
};

}  // namespace

TEST(Dropbox, AuthorisesWithThePlaintextHeadersAndSignsFileRequestsFromTheNextConnectOn) {
    DropboxFixture f;
    f.dropbox->connect(kKey, kSecret, "sandbox");
    // No token yet: the query is signed with none, and the request token is asked for.
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("", ""));
    ASSERT_TRUE(f.wait([&] { return f.popup().isOpen(); })) << f.t.console();

    // The pop-up sits 20 inside every screen edge, on the authorisation page.
    auto& p = *f.t.platform;
    const platform::PopupRect rect = f.popup().rect();
    EXPECT_DOUBLE_EQ(rect.left, p.screenOriginX() + 20);
    EXPECT_DOUBLE_EQ(rect.top, p.screenOriginY() + 20);
    EXPECT_DOUBLE_EQ(rect.width, p.contentWidth() - 2 * p.screenOriginX() - 40);
    EXPECT_DOUBLE_EQ(rect.height, p.contentHeight() - 2 * p.screenOriginY() - 40);
    const std::string callback = f.service.host() + "/allowed";
    EXPECT_EQ(f.popup().currentUrl(), f.service.host() +
                                          "/1/oauth/authorize?oauth_token=rq7token&oauth_callback=" +
                                          platform::Downloads::encodeQuery(callback));

    // Pages on the way load; the redirect with the token (no "callback" in it) is refused,
    // closes the pop-up and gets the access token, which is stored.
    EXPECT_TRUE(f.popup().navigate(f.service.host() + "/login?oauth_callback=x&oauth_token=rq7token"));
    EXPECT_TRUE(f.popup().navigate(f.service.host() + "/1/oauth/authorize/confirm"));
    EXPECT_FALSE(f.popup().navigate(callback + "?uid=42&oauth_token=rq7token"));
    EXPECT_FALSE(f.popup().isOpen());
    ASSERT_TRUE(f.wait([&] { return f.store->count("access_token_secret") != 0; })) << f.t.console();
    EXPECT_EQ((*f.store)["access_token"], "acc9token");
    EXPECT_EQ((*f.store)["access_token_secret"], "acc9secret");
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("", ""))
        << "a token obtained during connect waits for the next";

    // The next connect reads the stored token and asks for no authorisation.
    const auto before = f.service.requests().size();
    f.dropbox->connect(kKey, kSecret, "sandbox");
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("acc9token", "acc9secret"));

    std::optional<platform::DownloadResult> file, meta, put;
    f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { file = r; });
    f.dropbox->getMeta("density.json", [&](const platform::DownloadResult& r) { meta = r; });
    f.dropbox->putFile("notes/a b.txt", [&](const platform::DownloadResult& r) { put = r; }, "12 bytes ok!",
                       {{"Content-Type", "text/plain"}});
    f.dropbox->getAccount();
    ASSERT_TRUE(f.wait(
        [&] { return file && meta && put && f.t.console().find("Dropbox account") != std::string::npos; }));
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "{\"0\":[]}");
    EXPECT_EQ(file->headers.at("x-dropbox-metadata"), "{\"path\": \"/density.json\", \"bytes\": 8}");
    EXPECT_EQ(meta->body, "{\"path\": \"/density.json\"}");
    EXPECT_EQ(put->status, 200);
    EXPECT_EQ(put->body, "{\"put\": \"12 bytes ok!\"}")
        << "the path's blank is escaped, the body goes as given";
    // The account reply names its owner: the console hears only that it came.
    EXPECT_NE(f.t.console().find("Dropbox account: 200 (answered)"), std::string::npos) << f.t.console();
    EXPECT_EQ(f.t.console().find("Dev"), std::string::npos) << f.t.console();
    const auto requests = f.service.requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].path().find("oauth"), std::string::npos) << requests[i].target;

    // The network lines of the trace name the method, host and path, never the signed query.
    std::size_t network = 0;
    for (const auto& r : f.reported) {
        const std::string line = r.text();
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        EXPECT_EQ(line.find("acc9"), std::string::npos) << line;
        EXPECT_EQ(line.find("rq7"), std::string::npos) << line;
        if (r.service == "network") {
            ++network;
            EXPECT_EQ(r.args->fields().size(), 2u) << line;
            EXPECT_EQ(r.args->get("host"), Value(f.service.host().substr(7)));
        }
    }
    EXPECT_EQ(network, 6u);  // two token requests, file, metadata, upload, account
    EXPECT_EQ(f.t.console().find(kSecret), std::string::npos);
}

TEST(Dropbox, AnInvalidRootKeepsThePreviousOneAndFailedTokenRequestsSayNetworkError) {
    DropboxFixture f;
    (*f.store)["access_token"] = "acc9token";
    (*f.store)["access_token_secret"] = "acc9secret";
    f.dropbox->connect(kKey, kSecret, "dropbox");
    EXPECT_EQ(f.dropbox->root(), "dropbox");
    f.dropbox->connect(kKey, kSecret, "everything");
    EXPECT_EQ(f.dropbox->root(), "dropbox");
    EXPECT_NE(f.t.console().find("Invalid 'root' value: must be 'dropbox' or 'sandbox'."), std::string::npos);
    EXPECT_TRUE(f.service.requests().empty()) << "a stored token needs no authorisation";

    // A file request that fails reaches the listener as the platform's error reply.
    std::optional<platform::DownloadResult> missing;
    f.dropbox->getFile("nosuch.json", [&](const platform::DownloadResult& r) { missing = r; });
    ASSERT_TRUE(f.wait([&] { return missing.has_value(); }));
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->status, 404);

    // Wrong app secret: the request-token step is refused; the authorisation stops there.
    f.store->clear();
    f.dropbox->connect(kKey, "wrongwrongwrong", "sandbox");
    ASSERT_TRUE(f.wait([&] { return f.t.console().find("Network error!") != std::string::npos; }));
    EXPECT_NE(f.t.console().find("Network error! 401 (the service refused the request)"), std::string::npos)
        << f.t.console();
    EXPECT_FALSE(f.popup().isOpen());
}

TEST(Dropbox, AFailedTokenStepPrintsStatusAndReasonButNeverTheReplyBody) {
    // Replies that carry a token secret but fail the step: an error status, and a 200
    // without the token itself.
    const struct {
        int status;
        const char* printed;
    } cases[] = {{500, "Network error! 500 (the service refused the request)"},
                 {200, "Network error! 200 (the reply holds no token)"}};
    for (const auto& c : cases) {
        test::HttpStandIn service([&](const StandInRequest&) -> StandInReply {
            return {c.status, "oauth_token_secret=l3aked5ecret&error=nope"};
        });
        test::TestRuntime t;
        t.loaded();
        auto store = test::fakeCredentials(*t.platform);
        auto dropbox = std::make_shared<io::Dropbox>(
            t.rt(),
            io::DropboxHosts{service.host(), service.host(), service.host(), service.host() + "/allowed"});
        dropbox->connect(kKey, kSecret, "sandbox");
        ASSERT_TRUE(test::runUntil(*t.platform,
                                   [&] { return t.console().find("Network error!") != std::string::npos; }));
        EXPECT_NE(t.console().find(c.printed), std::string::npos) << t.console();
        EXPECT_EQ(t.console().find("l3aked5ecret"), std::string::npos) << t.console();
        EXPECT_EQ(t.console().find("nope"), std::string::npos) << t.console();
    }
}

TEST(CredentialStore, WithoutAReachableStoreValuesLiveForTheRunOnlyAndThatIsSaidOnce) {
    test::TestRuntime t;
    auto fake = std::make_unique<test::FakeCredentials>();
    fake->reachable = false;
    auto values = fake->values;
    auto& store = t.platform->attachment<platform::CredentialStore>();
    store.setBackend(std::move(fake));
    EXPECT_FALSE(store.get("access_token"));
    store.set("access_token", "tok3n");
    store.set("access_token_secret", "s3cret");
    EXPECT_EQ(store.get("access_token"), "tok3n");
    EXPECT_TRUE(values->empty());
    const auto& lines = t.platform->console().captured();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("asked again at the next start") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(t.console().find("tok3n"), std::string::npos);
    // Nothing holding them was written anywhere in the documents folder.
    EXPECT_TRUE(test::filesContaining(t.docs.path(), "tok3n").empty());
    EXPECT_TRUE(test::filesContaining(t.docs.path(), "s3cret").empty());
}
