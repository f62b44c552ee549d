#include "platform/Downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/HeadlessBackend.hpp"
#include "support/HttpServer.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using namespace kovira::platform;

namespace {
// Runs frames until `done` or about ten seconds of wall time have passed.
template <class F>
void runUntil(Platform& p, F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        p.run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
}  // namespace

TEST(Downloads, AFileArrivesAndCompletesOnTheMainThread) {
    test::HttpServer server("ID3 pretend mp3");
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::optional<DownloadResult> result;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id calledOn;
    p->downloads().download(server.url("/translate_tts?tl=en&q=hello+world"), dir.path() / "hello+world.mp3",
                            [&](const DownloadResult& r) {
                                result = r;
                                calledOn = std::this_thread::get_id();
                            });
    runUntil(*p, [&] { return result.has_value(); });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok) << result->error;
    EXPECT_EQ(calledOn, mainThread);
    std::ifstream in(dir.path() / "hello+world.mp3");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "ID3 pretend mp3");
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/translate_tts?tl=en&q=hello+world"}));
}

TEST(Downloads, FailuresAreReportedAndLeaveNoFile) {
    test::HttpServer server("missing", 404);
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::vector<DownloadResult> results;
    p->downloads().download(server.url("/x"), dir.path() / "x.mp3",
                            [&](const DownloadResult& r) { results.push_back(r); });
    p->downloads().download("file:///etc/passwd", dir.path() / "y",
                            [&](const DownloadResult& r) { results.push_back(r); });
    runUntil(*p, [&] { return results.size() == 2; });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].status, 404);
    EXPECT_FALSE(results[1].ok);                         // only http and https are fetched
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no file, no part of one
}

TEST(Downloads, AReplyPastTheCapIsStoppedReportedAndLeavesNoFile) {
    // 300 MB, with and without the length announced (without it the body must be cut
    // off as it streams in), as a file and in memory.
    for (const bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "length announced" : "length not announced");
        auto server = test::HttpServer::streaming(300ull * 1000 * 1000, announce);
        test::TempDir dir;
        auto p = makeHeadlessPlatform();
        EXPECT_EQ(p->downloads().maxBytes(), Downloads::kDefaultMaxBytes);
        std::vector<DownloadResult> results;
        p->downloads().download(server->url("/big.mp3"), dir.path() / "big.mp3",
                                [&](const DownloadResult& r) { results.push_back(r); });
        p->downloads().request(server->url("/big.xml"),
                               [&](const DownloadResult& r) { results.push_back(r); });
        runUntil(*p, [&] { return results.size() == 2; });
        ASSERT_EQ(results.size(), 2u);
        for (const auto& r : results) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.tooLarge);
            EXPECT_EQ(r.error, "the reply is larger than the download cap of 4194304 bytes");
            EXPECT_TRUE(r.body.empty());
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no file, no part of one
        EXPECT_LT(server->bytesSent(), 64ull * 1000 * 1000) << "the transfer went on past the cap";
    }
}

TEST(Downloads, TheCapIsASettingAndAReplyWithinItArrivesWhole) {
    test::HttpServer server(std::string(1000, 'a'));
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::vector<DownloadResult> results;
    p->downloads().setMaxBytes(999);
    p->downloads().download(server.url("/a"), dir.path() / "a",
                            [&](const DownloadResult& r) { results.push_back(r); });
    p->downloads().setMaxBytes(1000);
    p->downloads().download(server.url("/b"), dir.path() / "b",
                            [&](const DownloadResult& r) { results.push_back(r); });
    runUntil(*p, [&] { return results.size() == 2; });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].tooLarge);
    EXPECT_EQ(results[0].error, "the reply is larger than the download cap of 999 bytes");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
    EXPECT_TRUE(results[1].ok) << results[1].error;
    EXPECT_FALSE(results[1].tooLarge);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "b"), 1000u);
}

TEST(Downloads, RequestsKeepTheBodyInMemory) {
    test::HttpServer server("<index/>");
    auto p = makeHeadlessPlatform();
    std::optional<DownloadResult> result;
    p->downloads().request(server.url("/more-games-menu/index.xml"),
                           [&](const DownloadResult& r) { result = r; });
    runUntil(*p, [&] { return result.has_value(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "<index/>");
}

TEST(Downloads, QueryValuesAndFileNamesAreMadeSafe) {
    EXPECT_EQ(Downloads::encodeQuery("hello world"), "hello+world");
    EXPECT_EQ(Downloads::encodeQuery("a&b=c/d"), "a%26b%3Dc%2Fd");
    EXPECT_EQ(Downloads::encodeQuery("日"), "%E6%97%A5");
    EXPECT_EQ(Downloads::safeFileName("hello+world"), "hello+world");
    EXPECT_EQ(Downloads::safeFileName("../../etc/passwd"), "%2E.%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ(Downloads::safeFileName(""), "_");
    EXPECT_EQ(Downloads::safeFileName("a/b").find('/'), std::string::npos);
}

TEST(Downloads, AHeadlessFrameEndsOnlyWhenItsDownloadsAreAnswered) {
    test::HttpServer server("fast");
    server.route("/slow", {200, "slow", 150, "text/plain"});
    // Whatever the reply's real time, a request made during frame n is answered in frame
    // n + 1, and one made between frames in the next frame.
    for (int run = 0; run < 3; ++run) {
        auto p = makeHeadlessPlatform();
        std::vector<std::pair<std::string, std::uint64_t>> answered;
        auto ask = [&](const char* path) {
            p->downloads().request(server.url(path), [&](const DownloadResult& r) {
                answered.emplace_back(r.body, p->frame());
            });
        };
        p->run(2);
        ask("/slow");  // between frames 1 and 2 (counting from 0)
        bool asked = false;
        p->addEnterFrame([&](double) {
            if (p->frame() != 4 || asked) return;
            asked = true;
            for (const char* path : {"/slow", "/fast", "/slow"}) ask(path);
        });
        p->run(6);
        ASSERT_EQ(answered.size(), 4u) << run;
        EXPECT_EQ(answered[0], (std::pair<std::string, std::uint64_t>{"slow", 2}));
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(answered[k].second, 5u) << answered[k].first;
        EXPECT_EQ(answered[1].first, "slow");
        EXPECT_EQ(answered[2].first, "fast");
    }
}

TEST(Downloads, ADownloadPastTheFrameWaitCountsAsFailed) {
    test::HttpServer server("late");
    server.route("/late", {200, "late", 3000, "text/plain"});
    auto p = makeHeadlessPlatform();
    p->console().capture();
    static_cast<HeadlessBackend&>(p->backend()).setDownloadWait(std::chrono::milliseconds(100));
    std::optional<DownloadResult> result;
    p->downloads().request(server.url("/late"), [&](const DownloadResult& r) { result = r; });
    p->run(2);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, "not answered in time");
    EXPECT_NE(p->console().capturedText().find("counts as failed"), std::string::npos);
}
