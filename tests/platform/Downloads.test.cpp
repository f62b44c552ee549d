/*
 * Runs a headless platform against small local HTTP servers and checks what its downloads hand
 * back: replies written to a file or kept in memory, size caps, frame timing, tracing and the
 * refusal of bad pictures. A test starts a server, makes a platform, asks for URLs with a callback
 * that stores the result, then runs frames until the answers are in. The callbacks come while
 * frames run, so a test that runs none hears nothing. They write into the test's local variables,
 * and a test that indexes its results first asserts how many arrived.
 */
#include "platform/Downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/HeadlessBackend.hpp"
#include "standin/HttpServer.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using namespace kovira::platform;

namespace {
// Runs frames until `done` or about ten seconds of wall time have passed.
template <class F>
void runUntil(Platform& p, F done) {
    // The condition is read before each frame, so one that already holds runs no frame. 2000 turns
    // with a 5 ms pause make the ten seconds. Running out of turns is not reported here, so the
    // caller has to check the result itself.
    for (int i = 0; i < 2000 && !done(); ++i) {
        p.run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
}  // namespace

TEST(Downloads, AFileArrivesAndCompletesOnTheMainThread) {
    standin::HttpServer server("ID3 pretend mp3");
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::optional<DownloadResult> result;
    const auto mainThread = std::this_thread::get_id();
    // A default thread id stands for no running thread, so the comparison below fails unless the
    // callback has set it.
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
    // A single entry means a single fetch, and its text shows that the query reached the server as
    // given, with the plus sign not encoded a second time.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/translate_tts?tl=en&q=hello+world"}));
}

TEST(Downloads, FailuresAreReportedAndLeaveNoFile) {
    standin::HttpServer server("missing", 404);
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::vector<DownloadResult> results;
    p->downloads().download(server.url("/x"), dir.path() / "x.mp3",
                            [&](const DownloadResult& r) { results.push_back(r); });
    // This URL is refused for its scheme, yet its result comes second, after the 404 that needed a
    // round trip. The indexes below rely on answers coming in the order of the requests.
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
        auto server = standin::HttpServer::streaming(300ull * 1000 * 1000, announce);
        test::TempDir dir;
        auto p = makeHeadlessPlatform();
        // The default is compared first because the error text below spells it out: 4 × 1024 ×
        // 1024 = 4194304 bytes.
        EXPECT_EQ(p->downloads().maxBytes(), Downloads::kDefaultMaxBytes);
        std::vector<DownloadResult> results;
        p->downloads().download(server->url("/big.mp3"), dir.path() / "big.mp3",
                                [&](const DownloadResult& r) { results.push_back(r); });
        p->downloads().request(server->url("/big.xml"),
                               [&](const DownloadResult& r) { results.push_back(r); });
        runUntil(*p, [&] { return results.size() == 2; });
        ASSERT_EQ(results.size(), 2u);
        // The same four checks hold for the file download and the in-memory request, so the order
        // of the two does not matter here. The body must be empty too: what had arrived before the
        // stop is not handed over.
        for (const auto& r : results) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.tooLarge);
            EXPECT_EQ(r.error, "the reply is larger than the download cap of 4194304 bytes");
            EXPECT_TRUE(r.body.empty());
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no file, no part of one
        // Both transfers come from this server, so uncut they would add up to 600 MB. The bound is
        // far above the two caps of about 4 MB because a server can send ahead into socket buffers
        // before it notices that the other side has stopped.
        EXPECT_LT(server->bytesSent(), 64ull * 1000 * 1000) << "the transfer went on past the cap";
    }
}

TEST(Downloads, TheCapIsASettingAndAReplyWithinItArrivesWhole) {
    standin::HttpServer server(std::string(1000, 'a'));
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::vector<DownloadResult> results;
    p->downloads().setMaxBytes(999);
    p->downloads().download(server.url("/a"), dir.path() / "a",
                            [&](const DownloadResult& r) { results.push_back(r); });
    // The cap is raised before any frame has run, and the first download must still be stopped at
    // 999. So the cap that counts is the one set when the request is made. The body is 1000 bytes:
    // one too many for the first, and exactly at the limit, which is allowed, for the second.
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
    standin::HttpServer server("<index/>");
    auto p = makeHeadlessPlatform();
    std::optional<DownloadResult> result;
    p->downloads().request(server.url("/more-games-menu/index.xml"),
                           [&](const DownloadResult& r) { result = r; });
    runUntil(*p, [&] { return result.has_value(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "<index/>");
}

TEST(Downloads, QueryValuesAndFileNamesAreMadeSafe) {
    // A query value turns a space into a plus sign and escapes the characters that would end or
    // split it. Other text is escaped byte by byte in UTF-8, so one Japanese character becomes
    // three escapes.
    EXPECT_EQ(Downloads::encodeQuery("hello world"), "hello+world");
    EXPECT_EQ(Downloads::encodeQuery("a&b=c/d"), "a%26b%3Dc%2Fd");
    EXPECT_EQ(Downloads::encodeQuery("日"), "%E6%97%A5");
    EXPECT_EQ(Downloads::safeFileName("hello+world"), "hello+world");
    // A slash becomes %2F, so the name cannot step into another folder, and a dot is escaped only
    // at the very start: the first ".." gives "%2E." while the later one stays "..". An empty name
    // would point at the folder itself, so it becomes "_".
    EXPECT_EQ(Downloads::safeFileName("../../etc/passwd"), "%2E.%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ(Downloads::safeFileName(""), "_");
    EXPECT_EQ(Downloads::safeFileName("a/b").find('/'), std::string::npos);
}

TEST(Downloads, AHeadlessFrameEndsOnlyWhenItsDownloadsAreAnsweredAndHandsThemBackInRequestOrder) {
    // The slow replies come from a host of their own: the fast one, running at the same
    // time, is done first, and still handed back after the slow one asked for before it.
    standin::HttpServer server("fast"), slowHost("slow");
    // The third field holds the reply back, which makes this host slower than the other.
    slowHost.route("/slow", {200, "slow", 150, "text/plain"});
    // Whatever the reply's real time, a request made during frame n is answered in frame
    // n + 1, and one made between frames in the next frame.
    for (int run = 0; run < 3; ++run) {
        // Each run starts with a fresh platform, so its frame counter begins at 0 again and the
        // same frame numbers must come out whatever the replies' timing was.
        auto p = makeHeadlessPlatform();
        std::vector<std::pair<std::string, std::uint64_t>> answered;
        auto ask = [&](const char* path) {
            // The path is compared as a string, since comparing two char pointers would compare
            // addresses and not text.
            const auto& host = std::string(path) == "/slow" ? slowHost : server;
            p->downloads().request(
                host.url(path), [&](const DownloadResult& r) { answered.emplace_back(r.body, p->frame()); });
        };
        p->run(2);
        ask("/slow");  // between frames 1 and 2 (counting from 0)
        bool asked = false;
        p->addEnterFrame([&](double) {
            // The flag lets the three requests go out once, even if the listener were called again
            // while the counter still reads 4.
            if (p->frame() != 4 || asked) return;
            asked = true;
            for (const char* path : {"/slow", "/fast", "/slow"}) ask(path);
        });
        // Frames 2 to 7 run here: frame 2 answers the request made between frames, frame 4 asks
        // for three more and frame 5 answers them.
        p->run(6);
        ASSERT_EQ(answered.size(), 4u) << run;
        EXPECT_EQ(answered[0], (std::pair<std::string, std::uint64_t>{"slow", 2}));
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(answered[k].second, 5u) << answered[k].first;
        EXPECT_EQ(answered[1].first, "slow");
        EXPECT_EQ(answered[2].first, "fast");
    }
}

TEST(Downloads, ADownloadPastTheFrameWaitCountsAsFailed) {
    standin::HttpServer server("late");
    server.route("/late", {200, "late", 3000, "text/plain"});
    auto p = makeHeadlessPlatform();
    p->console().capture();
    // The cast is unchecked and holds because the platform was made by makeHeadlessPlatform. The
    // wait is cut to 100 ms so that the reply, held back much longer, misses it.
    static_cast<HeadlessBackend&>(p->backend()).setDownloadWait(std::chrono::milliseconds(100));
    std::optional<DownloadResult> result;
    p->downloads().request(server.url("/late"), [&](const DownloadResult& r) { result = r; });
    // Two plain frames are enough, with no polling by wall time, because the frame itself waits
    // for the answer and gives up when its wait is over.
    p->run(2);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, "not answered in time");
    EXPECT_NE(p->console().capturedText().find("counts as failed"), std::string::npos);
}

TEST(Downloads, EveryDownloadAndRequestIsTracedWithMethodHostAndPathOnly) {
    standin::HttpServer server("x");
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    std::vector<std::string> lines;
    p->setCallObserver([&](const std::string& service, const std::string& op, const TableRef& args) {
        // The number of fields is added to the line, so a third field carrying the query or its
        // token would show up as a 3 and fail the comparison.
        if (service == "network")
            lines.push_back(op + " " + args->get("host").toString() + " " + args->get("path").toString() +
                            " " + std::to_string(args->fields().size()));
    });
    int answered = 0;
    p->downloads().download(server.url("/img/a.png?token=s3cret"), dir.path() / "a",
                            [&](const DownloadResult&) { ++answered; });
    p->downloads().request(server.url("/more-games-menu/?platform=linux"),
                           [&](const DownloadResult&) { ++answered; });
    HttpRequest put;
    put.method = "PUT";
    put.url = server.url("/up?sig=s3cret");
    p->downloads().send(put, [&](const DownloadResult&) { ++answered; });
    runUntil(*p, [&] { return answered == 3; });
    // Cuts the seven characters of the scheme with its slashes from the front and the one closing
    // slash from the back, eight in all, which leaves host and port. A URL of 20 characters gives
    // a host of 12.
    const std::string host = server.url("/").substr(7, server.url("/").size() - 8);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"GET " + host + " /img/a.png 2",
                                        "GET " + host + " /more-games-menu/ 2", "PUT " + host + " /up 2"}));
}

namespace {
// Highest byte first. The casts keep the low eight bits of each shifted value, so no mask is
// needed: 20000 is 0x4E20 and gives 00 00 4E 20.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
// Lowest byte first, and bits above the sixteenth are dropped: 10 gives 0A 00. le32 relies on this
// when it writes the low half before the high half.
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Builds just the first 29 bytes of a PNG, with no checksum and no pixels, as the size stands in
// the header. The 13 is the length of the header data: 4 for the width, 4 for the height and 5
// more. The explicit string lengths matter where a literal holds zero bytes, which would otherwise
// end it early.
std::string png(std::uint32_t w, std::uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x02\0\0\0", 5);
}
}  // namespace

TEST(Downloads, PictureHeadersGiveTheSizeTheyAnnounce) {
    using Size = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    const std::string gifScreen = "GIF89a" + le16(10) + le16(10) + std::string("\0\0\0", 3);
    // An empty Size means that no size can be read. The GIF row takes the larger value on each
    // side: a 10 x 10 screen with a 9000 x 5 frame gives 9000 x 10. The negative BMP height comes
    // back as 7000. The JPEG literal is split before "ab" because those letters would be read as
    // part of the hex escape. The PNG cut to 20 bytes ends right after its width, so its height is
    // gone.
    const struct {
        const char* what;
        std::string head;
        Size size;
    } cases[] = {
        {"png", png(20000, 30), Size({20000, 30})},
        {"gif: a frame larger than its screen counts",
         gifScreen + "\x2C" + le16(0) + le16(0) + le16(9000) + le16(5) + std::string("\0\x02\x01\0\0\x3B", 6),
         Size({9000, 10})},
        {"gif without frames", gifScreen + "\x3B", Size({10, 10})},
        {"jpeg: the frame header after other segments",
         std::string("\xFF\xD8\xFF\xE0\0\x04"
                     "ab\xFF\xC2\0\x0B\x08",
                     13) +
             std::string("\x4E\x20\x00\x10", 4) + "\x03",
         Size({16, 20000})},
        {"jpeg without a frame header", std::string("\xFF\xD8\xFF\xD9", 4), Size()},
        {"bmp, rows top down",
         "BM" + std::string(12, '\0') + le32(40) + le32(5000) + le32(static_cast<std::uint32_t>(-7000)) +
             "xx",
         Size({5000, 7000})},
        {"webp VP8X",
         "RIFF" + le32(30) + "WEBPVP8X" + std::string(8, '\0') + std::string("\x1F\x4E\0\x1F\x4E\0", 6) +
             "xxx",
         Size({20000, 20000})},
        {"pnm with a comment", "P6\n# made here\n5000 12\n255\n", Size({5000, 12})},
        {"qoi", "qoif" + be32(1) + be32(70000) + std::string(2, '\x04'), Size({1, 70000})},
        {"text", "<html>a page</html>", Size()},
        {"png cut short", png(1, 1).substr(0, 20), Size()},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureSize(c.head), c.size) << c.what;
}

TEST(Downloads, APictureTooLargeOrNotAPictureIsRefusedBeforeAnythingDecodesIt) {
    standin::HttpServer server("not a picture");
    // 4097 x 1 has few pixels, so it is the length of a side that refuses it. The two text rows
    // send the same body and differ only in whether a picture was asked for.
    const struct {
        const char* path;
        std::string body;
        bool picture;  // asked for as a picture
        bool ok;
    } cases[] = {
        {"/edge.png", png(4096, 4096), true, true},  // exactly the limit: 16 M pixels
        {"/wide.png", png(4097, 1), true, false},
        {"/many.png", png(4000, 4200), false, false},  // any download whose header says picture
        {"/text", "not a picture", true, false},
        {"/text2", "not a picture", false, true},
    };
    // Every route claims to be image/png, even the text ones, so the outcome cannot come from the
    // content type: it follows from the bytes and the picture option.
    for (const auto& c : cases) server.route(c.path, {200, c.body, 0, "image/png"});
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    p->console().capture();
    std::map<std::string, DownloadResult> results;
    for (const auto& c : cases) {
        DownloadOptions options;
        options.picture = c.picture;
        // The path without its leading slash is the file name. With the slash it would be an
        // absolute path, and joining it to the folder would replace the folder.
        p->downloads().download(
            server.url(c.path), dir.path() / (c.path + 1),
            [&, path = std::string(c.path)](const DownloadResult& r) { results[path] = r; }, options);
    }
    runUntil(*p, [&] { return results.size() == std::size(cases); });
    ASSERT_EQ(results.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto& r = results[c.path];
        EXPECT_EQ(r.ok, c.ok) << c.path << ": " << r.error;
        EXPECT_EQ(r.badPicture, !c.ok) << c.path;
        EXPECT_EQ(std::filesystem::exists(dir.path() / (c.path + 1)), c.ok) << c.path;
    }
    EXPECT_NE(results["/wide.png"].error.find("4097 x 1 pixels"), std::string::npos)
        << results["/wide.png"].error;
    const std::string console = p->console().capturedText();
    EXPECT_NE(console.find("a picture was refused: 4000 x 4200 pixels"), std::string::npos) << console;
}

TEST(Downloads, DownloadsSharingACapStopWhereItRunsOutAndGiveFailedBytesBack) {
    standin::HttpServer server(std::string(3000, 'a'));
    server.route("/small", {200, std::string(500, 'b'), 0, "text/plain"});
    test::TempDir dir;
    auto p = makeHeadlessPlatform();
    DownloadOptions shared;
    // The budget is a shared pointer, so the copies of these options that go with each download
    // draw on the same counter. It is atomic and signed, and starts at 5000 bytes.
    shared.budget = std::make_shared<std::atomic<std::int64_t>>(5000);
    std::vector<DownloadResult> results;
    // The number of results so far is added to the file name, giving a0, b1 and small2, so a
    // failed download cannot be confused with the file of another.
    auto get = [&](const char* path) {
        p->downloads().download(
            server.url(path), dir.path() / (std::string(path + 1) + std::to_string(results.size())),
            [&](const DownloadResult& r) { results.push_back(r); }, shared);
    };
    get("/a");  // 3000 of 5000
    // Each download is finished before the next starts, which makes the sums certain. After the
    // first, 2000 bytes are left. The second needs 3000, is stopped and returns what it took. The
    // third takes 500 and leaves 1500.
    runUntil(*p, [&] { return results.size() == 1; });
    get("/b");  // would pass the cap: stopped, its bytes given back
    runUntil(*p, [&] { return results.size() == 2; });
    get("/small");  // fits in what is left
    runUntil(*p, [&] { return results.size() == 3; });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_FALSE(results[1].ok);
    EXPECT_TRUE(results[1].tooLarge);
    EXPECT_TRUE(results[2].ok) << results[2].error;
    EXPECT_EQ(shared.budget->load(), 5000 - 3000 - 500);
    // The folder must hold 3000 + 500 bytes and nothing from the stopped download.
    std::uintmax_t written = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) written += e.file_size();
    EXPECT_EQ(written, 3500u);
}
