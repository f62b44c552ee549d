/*
 * Drives a loopback redirect over real sockets on a headless platform, checking which requests it
 * accepts, how it answers the others and when it closes. The fixture opens the redirect and
 * records the addresses it reports and how often it expires. The tests send raw HTTP, then check
 * the answer, those records and whether the redirect is still open. Timeouts are reached by
 * running frames, not by sleeping.
 */
#include "platform/LoopbackRedirect.hpp"

#include <gtest/gtest.h>

#include "platform/HeadlessBackend.hpp"
#include "support/BrowserStandIn.hpp"

using namespace kovira;
using platform::LoopbackRedirect;

namespace {

// A token with characters a browser sends percent-encoded.
const std::string kToken = "rq7 tok/+";
const std::string kEncoded = "rq7%20tok%2F%2B";

struct RedirectFixture {
    // Both callbacks capture this, so the fixture must stay where it was built for as long as the
    // redirect can call them.
    explicit RedirectFixture(double lifetimeMs = LoopbackRedirect::kLifetimeMs) {
        redirect = LoopbackRedirect::open(
            *p, {"/kovira-signed-in", "oauth_token", kToken, "Close <this> & go", lifetimeMs},
            [this](const std::string& url) { heard.push_back(url); }, [this] { ++expired; });
    }
    int port() const { return redirect->port(); }
    // An empty result means no HTTP answer came back, which tells a closed port from a refusal
    // with 400.
    std::optional<test::HttpAnswer> get(const std::string& target) {
        return test::exchange(*p, port(), test::getRequest(target, port()));
    }

    std::unique_ptr<platform::Platform> p = platform::makeHeadlessPlatform();
    std::vector<std::string> heard;
    int expired = 0;
    // Declared last so that it is destroyed first, while the platform and the records its
    // callbacks write to still exist.
    std::unique_ptr<LoopbackRedirect> redirect;
};

}  // namespace

TEST(LoopbackRedirect, TakesOnlyAGetOfItsPathWithItsTokenAnswersTheRestWith400AndThenCloses) {
    RedirectFixture f;
    ASSERT_TRUE(f.redirect);
    EXPECT_EQ(f.redirect->address(), "http://127.0.0.1:" + std::to_string(f.port()) + "/kovira-signed-in");

    const std::string good = "/kovira-signed-in?uid=42&oauth_token=" + kEncoded;
    const std::string host = "Host: 127.0.0.1\r\n";
    // A repeated token is refused though both copies are right. The padding alone is as long as
    // the request limit, so the whole request exceeds it.
    const struct {
        const char* what;
        std::string raw;
    } refused[] = {
        {"another path", test::getRequest("/favicon.ico", f.port())},
        {"a longer path", test::getRequest("/kovira-signed-in/x?oauth_token=" + kEncoded, f.port())},
        {"a wrong token", test::getRequest("/kovira-signed-in?oauth_token=rq7", f.port())},
        {"the token's prefix", test::getRequest("/kovira-signed-in?oauth_token=rq7%20tok", f.port())},
        {"no token", test::getRequest("/kovira-signed-in?uid=42", f.port())},
        {"no query", test::getRequest("/kovira-signed-in", f.port())},
        {"an empty token", test::getRequest("/kovira-signed-in?oauth_token=", f.port())},
        {"the token twice", test::getRequest(good + "&oauth_token=" + kEncoded, f.port())},
        {"a POST", "POST " + good + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"},
        {"no HTTP", "hello there\r\n\r\n"},
        {"headers past the limit", "GET " + good + " HTTP/1.1\r\n" + host + "X-Pad: " +
                                       std::string(LoopbackRedirect::kMaxRequestBytes, 'a') + "\r\n\r\n"},
    };
    // One redirect serves all the refusals in turn, so a refusal must neither report nor close;
    // the good request has to come last because it ends the listening.
    for (const auto& c : refused) {
        const auto answer = test::exchange(*f.p, f.port(), c.raw);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, 400) << c.what;
        EXPECT_TRUE(f.heard.empty()) << c.what;
        EXPECT_TRUE(f.redirect->isOpen()) << c.what;
    }

    // The good request: the page (escaped), and the full address to the game, once.
    const auto answer = f.get(good);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer->header("referrer-policy"), "no-referrer");
    EXPECT_NE(answer->body.find("<p>Close &lt;this&gt; &amp; go</p>"), std::string::npos) << answer->body;
    ASSERT_EQ(f.heard.size(), 1u);
    // The reported address keeps the query as it was sent, with uid and the token still
    // percent-encoded.
    EXPECT_EQ(f.heard[0], "http://127.0.0.1:" + std::to_string(f.port()) + good);
    EXPECT_FALSE(f.redirect->isOpen());

    // A second request, even the same good one, finds nothing listening.
    EXPECT_FALSE(f.get(good));
    EXPECT_EQ(f.heard.size(), 1u);
    f.p->runFrame();
    EXPECT_EQ(f.expired, 0) << "closed by its request, not expired";
}

TEST(LoopbackRedirect, ASlowClientHoldsNeitherTheFramesNorTheGoodRequestAndIsCutOffAfterTheReadTimeout) {
    RedirectFixture f;
    // Two clients that start a request and never finish it, and one that sends nothing.
    std::vector<int> slow;
    for (const std::string start : {"GET /kovira-signed-in?oauth_tok", "GET", ""}) {
        const int fd = test::connectLoopback(f.port());
        ASSERT_GE(fd, 0);
        if (!start.empty()) ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Frames go on (the clock is the headless one: 1000/60 ms a frame).
    const double start = f.p->now();
    for (int i = 0; i < 60; ++i) f.p->runFrame();
    EXPECT_NEAR(f.p->now() - start, 1000, 1);
    char c;
    // With MSG_DONTWAIT a negative result means there is nothing to read yet; a closed connection
    // would give 0 and an answer 1.
    for (int fd : slow) EXPECT_LT(::recv(fd, &c, 1, MSG_DONTWAIT), 0) << "still waited for, not answered";

    // Past the read timeout each is answered 408 and closed.
    for (int i = 0; i < 300; ++i) f.p->runFrame();
    // The 300 frames add 5000 ms to the first 1000, so each client has now waited about six
    // seconds on the headless clock.
    for (int fd : slow) {
        const auto answer = test::finish(*f.p, fd, "");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 408);
    }
    // A timed-out client is not reported and does not close the redirect, which still takes the
    // good request below.
    EXPECT_TRUE(f.heard.empty());

    // A client that stalls does not keep the good request waiting behind it.
    const int stalled = test::connectLoopback(f.port());
    ::send(stalled, "GET /", 5, MSG_NOSIGNAL);
    const auto answer = f.get("/kovira-signed-in?oauth_token=" + kEncoded);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(f.heard.size(), 1u);
    // Closing with the good request ends the stalled one too.
    EXPECT_FALSE(test::finish(*f.p, stalled, "").has_value());
}

TEST(LoopbackRedirect, ClosesAfterItsLifetimeOrWhenItsOwnerLetsItGo) {
    {
        RedirectFixture f(1000);
        // 59 frames come to about 983 ms, just short of the 1000 ms lifetime; the three below
        // bring it to about 1033 ms.
        for (int i = 0; i < 59; ++i) f.p->runFrame();
        EXPECT_EQ(f.expired, 0);
        EXPECT_TRUE(f.redirect->isOpen());
        for (int i = 0; i < 3; ++i) f.p->runFrame();
        EXPECT_EQ(f.expired, 1);
        EXPECT_FALSE(f.get("/kovira-signed-in?oauth_token=" + kEncoded));
        EXPECT_TRUE(f.heard.empty());
        // Another 2000 ms, two lifetimes more, must not report the expiry again.
        for (int i = 0; i < 120; ++i) f.p->runFrame();
        EXPECT_EQ(f.expired, 1);
    }
    {
        RedirectFixture f;
        // Copied now because port() reads it through the redirect, which is null after the reset;
        // for the same reason the last request goes through exchange and not get().
        const int port = f.port();
        // A client that connected before the owner let go is cut off, not answered.
        const int waiting = test::connectLoopback(port);
        f.p->runFrame();
        f.redirect.reset();
        EXPECT_FALSE(test::finish(*f.p, waiting, "").has_value());
        EXPECT_FALSE(
            test::exchange(*f.p, port, test::getRequest("/kovira-signed-in?oauth_token=" + kEncoded, port)));
        for (int i = 0; i < 30; ++i) f.p->runFrame();  // its frame hook is gone with it
        EXPECT_TRUE(f.heard.empty());
        EXPECT_EQ(f.expired, 0);
    }
}
