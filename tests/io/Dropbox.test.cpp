#include "io/Dropbox.hpp"

#include <gtest/gtest.h>

#include "platform/Browser.hpp"
#include "platform/CredentialStore.hpp"
#include "platform/WebPopup.hpp"
#include "support/BrowserStandIn.hpp"
#include "support/DropboxStandIn.hpp"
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

// Builds the query expected on file requests. A PLAINTEXT signature is the app secret and the
// token secret joined by an ampersand, which has to be written as %26 here because a bare one
// would start a new query field. In the headers below it stands unescaped.
std::string signedQuery(const std::string& token, const std::string& tokenSecret) {
    return std::string("oauth_version=1.0&oauth_signature_method=PLAINTEXT&oauth_consumer_key=") + kKey +
           "&oauth_token=" + token + "&oauth_signature=" + kSecret + "%26" + tokenSecret;
}

// The Dropbox endpoints: each answers only the exact header or query it expects.
StandInReply dropboxService(const StandInRequest& r) {
    // There is no token at this first step, so the signature ends right after the ampersand.
    const std::string requestHeader =
        std::string("OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", ") +
        "oauth_consumer_key=\"" + kKey + "\", oauth_signature=\"" + kSecret + "&\"";
    // The second step is signed with the request token and its secret, the pair handed out by the
    // first endpoint, so a client that mixes up the two steps gets a 401.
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
    // This check comes after the two token endpoints because those are signed in the header and
    // carry no signed query. Everything below needs the final access token, and an unknown path
    // with a good signature still falls through to the 404.
    if (r.query() != signedQuery("acc9token", "acc9secret")) return {401, "unsigned"};
    if (r.method == "GET" && r.path() == "/1/files/sandbox/density.json")
        return {200, "{\"0\":[]}", {{"x-dropbox-metadata", "{\"path\": \"/density.json\", \"bytes\": 8}"}}};
    if (r.method == "GET" && r.path() == "/1/metadata/sandbox/density.json")
        return {200, "{\"path\": \"/density.json\"}"};
    // The path is compared in its escaped form, so the client has to send the blank in the file
    // name as %20 and leave the slash alone.
    if (r.method == "PUT" && r.path() == "/1/files_put/sandbox/notes/a%20b.txt")
        return {200, "{\"put\": \"" + r.body + "\"}"};
    if (r.method == "GET" && r.path() == "/1/account/info") return {200, "{\"display_name\": \"Dev\"}"};
    return {404, "no such endpoint"};
}

struct DropboxFixture {
    DropboxFixture() : service(dropboxService) {
        t.loaded();
        // The map stands in for the credential store and is shared with the test, which can put
        // tokens in before connect or read back what the client saved.
        store = test::fakeCredentials(*t.platform);
        // The observer is set before the client is created, so the calls the client makes are all
        // recorded. Tests search these records for secrets.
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
    // Declared last so that the fixture lets go of the client before the server and the runtime it
    // was built on.
    std::shared_ptr<io::Dropbox> dropbox;
};

}  // namespace

TEST(Dropbox, AuthorisesWithThePlaintextHeadersAndSignsFileRequestsWithTheTokenItGets) {
    DropboxFixture f;
    f.dropbox->connect(kKey, kSecret, "sandbox");
    // No token yet: the query is signed with none, and the request token is asked for.
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("", ""));
    ASSERT_TRUE(f.wait([&] { return f.popup().isOpen(); })) << f.t.console();

    // The pop-up sits 20 inside every screen edge, on the authorisation page.
    auto& p = *f.t.platform;
    const platform::PopupRect rect = f.popup().rect();
    // The origin is subtracted twice in the width because the screen may reach beyond the content
    // on both sides. With an origin of -10 and a content width of 320, left is 10 and the width is
    // 320 + 20 - 40 = 300, so the right edge is at 310, which is 20 inside the screen's edge at
    // 330.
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
    // The pop-up is already closed here, but the access token still has to be fetched, so the test
    // waits for the secret to reach the store before it reads the pair.
    ASSERT_TRUE(f.wait([&] { return f.store->count("access_token_secret") != 0; })) << f.t.console();
    EXPECT_EQ((*f.store)["access_token"], "acc9token");
    EXPECT_EQ((*f.store)["access_token_secret"], "acc9secret");
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("acc9token", "acc9secret"))
        << "the token obtained signs every request from then on";

    // The next connect reads the stored token and asks for no authorisation.
    const auto before = f.service.requests().size();
    f.dropbox->connect(kKey, kSecret, "sandbox");
    EXPECT_EQ(f.dropbox->signedQuery(), signedQuery("acc9token", "acc9secret"));

    // Each stays empty until its listener has run, which is how the wait below knows that the
    // replies are in.
    std::optional<platform::DownloadResult> file, meta, put;
    f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { file = r; });
    f.dropbox->getMeta("density.json", [&](const platform::DownloadResult& r) { meta = r; });
    f.dropbox->putFile("notes/a b.txt", [&](const platform::DownloadResult& r) { put = r; }, "12 bytes ok!",
                       {{"Content-Type", "text/plain"}});
    // getAccount takes no listener, so its console line is the only sign that the reply has come.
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
    // Starting at the count taken before the second connect, no request may touch an oauth path.
    // That shows the stored token was used without a new sign-in.
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].path().find("oauth"), std::string::npos) << requests[i].target;

    // The network lines of the trace name the method, host and path, never the signed query.
    std::size_t network = 0;
    // The app secret, the access pair and the request pair are searched for in every recorded
    // call, whatever service it belongs to. The fragments acc9 and rq7 each cover both the token
    // and its secret.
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
    // Both halves of the token are already in the store, so connect can go straight to work and
    // the root is the only thing that changes.
    f.dropbox->connect(kKey, kSecret, "dropbox");
    EXPECT_EQ(f.dropbox->root(), "dropbox");
    // An unknown root is reported on the console and otherwise ignored: the root set by the call
    // before stays in force.
    f.dropbox->connect(kKey, kSecret, "everything");
    EXPECT_EQ(f.dropbox->root(), "dropbox");
    EXPECT_NE(f.t.console().find("Invalid 'root' value: must be 'dropbox' or 'sandbox'."), std::string::npos);
    EXPECT_TRUE(f.service.requests().empty()) << "a stored token needs no authorisation";

    // A file request that fails reaches the listener as the platform's error reply.
    std::optional<platform::DownloadResult> missing;
    // The stored pair matches what the service expects, so the request passes the signature check
    // and fails only because the path is unknown. A 404 goes straight to the listener and does not
    // set off a sign-in.
    f.dropbox->getFile("nosuch.json", [&](const platform::DownloadResult& r) { missing = r; });
    ASSERT_TRUE(f.wait([&] { return missing.has_value(); }));
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->status, 404);

    // Wrong app secret: the request-token step is refused; the authorisation stops there.
    f.store->clear();
    // With the store emptied, connect has to ask for a request token again. The wrong secret
    // changes the header, the service answers 401, and without a token there is no page to open.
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
        // Each case gets a server and a runtime of its own, so the error printed in the first
        // round cannot satisfy the wait in the second.
        test::HttpStandIn service([&](const StandInRequest&) -> StandInReply {
            // The reply contains the text oauth_token only as the beginning of oauth_token_secret.
            // Looking for the name without comparing the whole field would wrongly find a token in
            // the 200 case.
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
        // The service's own error text is kept out as well, since it comes from the same body as
        // the secret.
        EXPECT_EQ(t.console().find("nope"), std::string::npos) << t.console();
    }
}

namespace {

// A client against the checking stand-in, with no callback setting: the browser comes
// back to the game's own listener. The browser opener only records the addresses.
struct FlowFixture {
    FlowFixture() : service(kKey, kSecret) {
        t.loaded();
        store = test::fakeCredentials(*t.platform);
        t.platform->setCallObserver(
            [this](const std::string& s, const std::string& op, const TableRef& args) {
                reported.push_back({s, op, args});
            });
        // Returning true tells the client that the page was opened. No browser starts; the test
        // plays its part later through allow().
        t.platform->browser().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        service.setFile("density.json", "{\"0\":[]}");
        service.setFile("flux.json", "{\"1\":[]}");
        dropbox = std::make_shared<io::Dropbox>(
            t.rt(), io::DropboxHosts{service.host(), service.host(), service.host(), ""});
    }
    platform::WebPopup& popup() { return t.platform->attachment<platform::WebPopup>(); }
    bool wait(const std::function<bool()>& done) { return test::runUntil(*t.platform, done); }
    /// The callback the authorisation page was opened with.
    std::string callback() {
        // Needs an address in opened, so a test has to wait for the authorisation page first. The
        // callback is itself a field of that page's query, and form() takes the part after the
        // question mark to pieces.
        const std::string page = opened.back();
        return test::DropboxStandIn::form(page.substr(page.find('?') + 1))["oauth_callback"];
    }
    /// The player allows access in the browser: the service's page sends the browser on
    /// to the game's listener, which answers with its page.
    std::optional<test::HttpAnswer> allow() {
        const auto page = test::fetch(opened.back());
        if (!page || page->status != 302) return std::nullopt;
        redirect = page->header("location");
        const auto [port, target] = test::loopbackTarget(redirect);
        return test::exchange(*t.platform, port, test::getRequest(target, port));
    }
    // Joins the recorded calls into one text, so that a single search covers them all.
    std::string trace() const {
        std::string out;
        for (const auto& r : reported) out += r.text() + "\n";
        return out;
    }

    test::TestRuntime t;
    test::DropboxStandIn service;
    std::shared_ptr<std::map<std::string, std::string>> store;
    std::vector<test::Reported> reported;
    std::vector<std::string> opened;
    std::string redirect;
    std::shared_ptr<io::Dropbox> dropbox;
};

}  // namespace

TEST(Dropbox, SignsInThroughTheSystemBrowserComingBackToTheGameAndFetchesWithTheNewToken) {
    FlowFixture f;
    f.dropbox->connect(kKey, kSecret, "sandbox");
    // Asked for before the sign-in is done: it waits for the token.
    std::optional<platform::DownloadResult> file;
    f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { file = r; });
    ASSERT_TRUE(f.wait([&] { return !f.opened.empty(); })) << f.t.console();
    EXPECT_TRUE(f.dropbox->authorising());

    // The browser opener got the authorisation page; its callback is the game's own
    // listener on 127.0.0.1, on a path without "callback".
    const auto [port, target] = test::loopbackTarget(f.callback());
    // The exchanges below need a port to talk to, so there is no point in going on without one.
    ASSERT_NE(port, 0) << f.callback();
    EXPECT_EQ(target, io::Dropbox::kRedirectPath);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // address begins with the given text.
    EXPECT_EQ(f.opened.back().rfind(f.service.host() + "/1/oauth/authorize?oauth_token=rq1tok&", 0), 0u);
    EXPECT_TRUE(f.popup().isOpen());

    // A page that is not the redirect of this request token is refused and changes nothing.
    const auto wrong =
        test::exchange(*f.t.platform, port, test::getRequest("/kovira-signed-in?oauth_token=rq9tok", port));
    ASSERT_TRUE(wrong);
    // The refusal must not use up the listener: the same port still has to answer the real
    // redirect that allow() sends next.
    EXPECT_EQ(wrong->status, 400);
    EXPECT_TRUE(f.popup().isOpen());
    EXPECT_FALSE(file);

    const auto page = f.allow();
    ASSERT_TRUE(page) << f.redirect;
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("You can close this window and return to Kovira"), std::string::npos);
    // Both the pop-up and its listener close as soon as the redirect has been accepted, before the
    // test waits for the file.
    EXPECT_FALSE(f.popup().isOpen());
    EXPECT_FALSE(f.popup().redirectOpen());

    ASSERT_TRUE(f.wait([&] { return file.has_value(); })) << f.t.console();
    const auto issued = f.service.issued();
    // The pair is read by index below, so the test stops here if the sign-in issued none. More
    // than one would mean that the client signed in twice.
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ((*f.store)["access_token"], issued[0].first);
    EXPECT_EQ((*f.store)["access_token_secret"], issued[0].second);
    EXPECT_EQ(file->status, 200) << f.t.console();
    EXPECT_EQ(file->body, "{\"0\":[]}");
    // The file was asked for before any token existed. Sent at once it would have been refused, so
    // a count of 0 shows that it was held back.
    EXPECT_EQ(f.service.refused(), 0) << "the waiting request went out with the new token only";
    EXPECT_FALSE(f.dropbox->authorising());
    EXPECT_NE(f.t.console().find("Dropbox: signed in"), std::string::npos);

    // The listener took one request: the same address again finds nobody.
    EXPECT_FALSE(
        test::exchange(*f.t.platform, port, test::getRequest(test::loopbackTarget(f.redirect).second, port)));

    const std::string trace = f.trace(), console = f.t.console();
    EXPECT_NE(trace.find("webPopup redirect"), std::string::npos) << trace;
    // The list covers each stage: the app secret, the request token with its secret, and the
    // access pair. None may turn up in the trace, on the console or in a file under the documents
    // folder.
    for (const std::string& secret : {std::string(kSecret), std::string("rq1tok"), std::string("rq1sec"),
                                      issued[0].first, issued[0].second}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        EXPECT_TRUE(test::filesContaining(f.t.docs.path(), secret).empty()) << secret;
    }
}

TEST(Dropbox, ARefusedTokenIsForgottenAndSignedInAgainOnceAndTheRefusedRequestsAreAskedAgain) {
    FlowFixture f;
    // A token kept from an earlier run that the service no longer takes.
    f.service.issueAccess("old1tok", "old1sec");
    f.service.revokeAll();
    (*f.store)["access_token"] = "old1tok";
    (*f.store)["access_token_secret"] = "old1sec";
    f.dropbox->connect(kKey, kSecret, "sandbox");
    // A stored token is taken as it is. The client learns that it is no longer accepted only when
    // the first request is refused.
    EXPECT_FALSE(f.dropbox->authorising());

    std::optional<platform::DownloadResult> density, flux;
    f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { density = r; });
    // Two requests go out with the same dead token, so two refusals come back. They have to share
    // one sign-in, which the counts of 1 at the end confirm.
    f.dropbox->getFile("flux.json", [&](const platform::DownloadResult& r) { flux = r; });
    ASSERT_TRUE(f.wait([&] { return !f.opened.empty(); })) << f.t.console();
    EXPECT_NE(f.t.console().find("Dropbox: the service refused the stored sign-in (401); it is forgotten"),
              std::string::npos)
        << f.t.console();
    // Token and secret have to go together, since either one left behind would be useless for
    // signing.
    EXPECT_EQ(f.store->count("access_token"), 0u);
    EXPECT_EQ(f.store->count("access_token_secret"), 0u);
    EXPECT_FALSE(density || flux) << "refused requests wait for the new sign-in";

    const auto page = f.allow();
    ASSERT_TRUE(page && page->status == 200) << f.redirect;
    ASSERT_TRUE(f.wait([&] { return density && flux; })) << f.t.console();
    EXPECT_EQ(density->status, 200);
    EXPECT_EQ(flux->body, "{\"1\":[]}");
    // Only the pair from this sign-in is listed, not old1tok, so entry 0 is the one that must now
    // be in the store.
    ASSERT_EQ(f.service.issued().size(), 1u);
    EXPECT_EQ((*f.store)["access_token"], f.service.issued()[0].first);

    // Refused again: this time the 401 reaches the caller, and no new sign-in starts.
    f.service.revokeAll();
    std::optional<platform::DownloadResult> again;
    f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { again = r; });
    ASSERT_TRUE(f.wait([&] { return again.has_value(); }));
    // Signing in again is not repeated without end: after one renewal the next refusal is handed
    // to the caller like any other failed reply.
    EXPECT_EQ(again->status, 401);
    // These frames give an unwanted second sign-in the time to show itself; checked at once, the
    // counts below could pass too early.
    for (int i = 0; i < 10; ++i) f.t.platform->runFrame();
    EXPECT_EQ(f.service.requestTokens().size(), 1u);
    EXPECT_EQ(f.opened.size(), 1u);
    EXPECT_FALSE(f.dropbox->authorising());
    const std::string console = f.t.console();
    // The first and the last place of the text are the same, so the message was printed a single
    // time. That it was printed at all has been checked above.
    EXPECT_EQ(console.find("refused the stored sign-in"), console.rfind("refused the stored sign-in"));
    for (const std::string secret : {"old1tok", "old1sec", "ac2tok", "ac2sec"})
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
}

TEST(Dropbox, ASignInThatNeverComesBackGivesUpAfterFiveMinutesAndLeavingTheFlowClosesTheListener) {
    {
        FlowFixture f;
        f.dropbox->connect(kKey, kSecret, "sandbox");
        std::optional<platform::DownloadResult> file;
        f.dropbox->getFile("density.json", [&](const platform::DownloadResult& r) { file = r; });
        ASSERT_TRUE(f.wait([&] { return f.popup().isOpen(); })) << f.t.console();
        // The port is noted while the listener is open, because it is needed to show that nobody
        // answers there afterwards.
        const int port = test::loopbackTarget(f.callback()).first;
        // Five minutes of frames (the headless clock).
        const double start = f.t.platform->now();
        while (f.t.platform->now() - start < io::Dropbox::kRedirectLifetimeMs - 100) f.t.platform->runFrame();
        // The loop stops 100 ms short of the limit, so the listener must still be open and the
        // file request still waiting.
        EXPECT_TRUE(f.popup().redirectOpen());
        EXPECT_FALSE(file);
        // Ten more frames carry the clock over the remaining 100 ms, and the sign-in must then be
        // given up.
        for (int i = 0; i < 10; ++i) f.t.platform->runFrame();
        EXPECT_FALSE(f.popup().isOpen());
        EXPECT_FALSE(f.popup().redirectOpen());
        // The waiting request is not dropped in silence: its listener gets a failed result, so the
        // caller is not left hanging.
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->ok);
        EXPECT_EQ(f.service.refused(), 0) << "never sent unsigned";
        EXPECT_NE(f.t.console().find("did not come back within 5 minutes"), std::string::npos)
            << f.t.console();
        EXPECT_FALSE(test::exchange(*f.t.platform, port,
                                    test::getRequest("/kovira-signed-in?oauth_token=rq1tok", port)));
        EXPECT_FALSE(f.dropbox->authorising());
    }
    {
        FlowFixture f;
        f.dropbox->connect(kKey, kSecret, "sandbox");
        ASSERT_TRUE(f.wait([&] { return f.popup().isOpen(); })) << f.t.console();
        const int port = test::loopbackTarget(f.callback()).first;
        // Letting go of the client is enough to close both the pop-up and the listener. No frame
        // runs before the checks, so the closing cannot be left for later.
        f.dropbox.reset();  // the game leaves the flow
        EXPECT_FALSE(f.popup().isOpen());
        EXPECT_FALSE(test::exchange(*f.t.platform, port,
                                    test::getRequest("/kovira-signed-in?oauth_token=rq1tok", port)));
    }
}

TEST(CredentialStore, WithoutAReachableStoreValuesLiveForTheRunOnlyAndThatIsSaidOnce) {
    test::TestRuntime t;
    auto fake = std::make_unique<test::FakeCredentials>();
    fake->reachable = false;
    // The map is shared with the fake, and this copy of the pointer has to be taken before the
    // fake is moved into the store, after which it can no longer be reached through the local
    // variable.
    auto values = fake->values;
    auto& store = t.platform->attachment<platform::CredentialStore>();
    store.setBackend(std::move(fake));
    EXPECT_FALSE(store.get("access_token"));
    store.set("access_token", "tok3n");
    store.set("access_token_secret", "s3cret");
    // The value is found again although the backend's map stays empty, so it is held in memory and
    // never handed to the unreachable store.
    EXPECT_EQ(store.get("access_token"), "tok3n");
    EXPECT_TRUE(values->empty());
    const auto& lines = t.platform->console().captured();
    // Two values were set, yet the notice may appear only once, so the lines are counted instead
    // of searched for a first match.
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
