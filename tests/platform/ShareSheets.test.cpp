/*
 * Checks how share requests become web and mail addresses, and how a sheet's outcome gets back to
 * the caller. The encoding tests call static functions and need no platform. The others send
 * requests through `sheets()` and read back what the recording fixture kept: opened addresses in
 * `opened`, service calls in `calls`, and messages on the console. Outcomes arrive in a later
 * frame, so those tests must run the platform before they look for one.
 */
#include "platform/ShareSheets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Browser.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/Platform.hpp"
#include "support/RecordingPlatform.hpp"

using namespace kovira;
using kovira::platform::ShareSheets;

namespace {

// The sheets are fetched from the platform `p` on each use, so the tests and the platform share
// one `ShareSheets` with its pending reports and outcome function.
struct ShareSheetsTest : test::RecordingPlatform {
    ShareSheets& sheets() { return p->attachment<ShareSheets>(); }
    /// Runs one frame with `fn` called at its Input stage, as a touch would be.
    void duringFrame(std::function<void()> fn) {
        // The id exists only once `addFrameHook` has returned, but the hook needs it to remove
        // itself. The shared pointer lets the hook read the value filled in afterwards.
        auto hook = std::make_shared<platform::ListenerId>();
        *hook = p->addFrameHook(platform::FrameStage::Input, [this, hook, fn] {
            // Without the removal, `fn` would run again in each later frame and open another
            // sheet.
            p->removeFrameHook(*hook);
            fn();
        });
        p->run(1);
    }
};

}  // namespace

// A CR LF pair must give one line break, not two, and a lone CR or LF gives the same `%0D%0A`.
// Text outside ASCII is escaped byte by byte in UTF-8, so the two characters of 時間 give six
// escapes.
TEST(ShareSheetsEncoding, KeepsOnlyUnreservedCharactersAndWritesLineBreaksAsCrLf) {
    struct Case {
        std::string text, encoded;
    } cases[] = {
        {"Kovira-1._~", "Kovira-1._~"},
        {"a b", "a%20b"},
        {"12:34 #Kovira?", "12%3A34%20%23Kovira%3F"},
        {"a&b=c+d/e", "a%26b%3Dc%2Bd%2Fe"},
        {"one\ntwo", "one%0D%0Atwo"},
        {"one\r\ntwo", "one%0D%0Atwo"},
        {"one\rtwo", "one%0D%0Atwo"},
        {"\n\n", "%0D%0A%0D%0A"},
        {"時間", "%E6%99%82%E9%96%93"},
        {"100%", "100%25"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShareSheets::encode(c.text), c.encoded) << c.text;
}

TEST(ShareSheetsEncoding, EachSheetHasItsWebAddressAndLeavesAnEmptyLinkOut) {
    EXPECT_EQ(ShareSheets::tweetAddress("I lasted 3:40 #Kovira", "https://kovira.example/"),
              "https://twitter.com/intent/"
              "tweet?text=I%20lasted%203%3A40%20%23Kovira&url=https%3A%2F%2Fkovira.example%2F");
    // An empty link drops the whole `&url=` parameter rather than leaving it without a value.
    EXPECT_EQ(ShareSheets::tweetAddress("Hi", ""), "https://twitter.com/intent/tweet?text=Hi");
    EXPECT_EQ(ShareSheets::facebookAddress("I lasted 3:40", "https://kovira.example/"),
              "https://www.facebook.com/sharer/"
              "sharer.php?u=https%3A%2F%2Fkovira.example%2F&quote=I%20lasted%203%3A40");
    EXPECT_EQ(ShareSheets::mailAddress("", "Kovira", "Play it https://a.example/ \n\n https://b.example/"),
              "mailto:?subject=Kovira&body=Play%20it%20https%3A%2F%2Fa.example%2F%20%0D%0A%0D%0A%20https%3A%"
              "2F%2Fb.example%2F");
    // An empty body is left out in the same way, while an empty recipient, as above, still gives a
    // valid `mailto:?`. The `@` of a recipient is escaped too.
    EXPECT_EQ(ShareSheets::mailAddress("me@example.org", "Kovira", ""),
              "mailto:me%40example.org?subject=Kovira");
}

TEST_F(ShareSheetsTest, SheetsOpenTheirAddressInTheBrowserAndAreReportedWithoutTheImage) {
    sheets().twitter("I lasted 3:40 #Kovira", "https://kovira.example/", "/tmp/x/highscore.jpg");
    sheets().social("facebook", "I lasted 3:40", "https://kovira.example/", "/tmp/x/highscore.jpg");
    sheets().mail("", "Kovira", "body");
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], ShareSheets::tweetAddress("I lasted 3:40 #Kovira", "https://kovira.example/"));
    EXPECT_EQ(opened[1], ShareSheets::facebookAddress("I lasted 3:40", "https://kovira.example/"));
    EXPECT_EQ(opened[2], "mailto:?subject=Kovira&body=body");

    std::vector<std::string> shares;
    // Other services may record calls as well, so the shares are picked out before their order is
    // compared.
    for (const auto& c : calls)
        if (c.service == "share") shares.push_back(c.operation);
    EXPECT_EQ(shares, (std::vector<std::string>{"twitter", "social", "mail"}));
    const auto& tweet =
        *std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.service == "share"; });
    EXPECT_EQ(tweet.args->get("message"), Value("I lasted 3:40 #Kovira"));
    EXPECT_EQ(tweet.args->get("link"), Value("https://kovira.example/"));
    // Only the file's name, and that it did not go with the post.
    EXPECT_EQ(tweet.args->get("image"), Value("highscore.jpg"));
    EXPECT_EQ(tweet.args->get("imageAttached"), Value(false));
}

TEST_F(ShareSheetsTest, ADesktopSheetReportsNotSentAtTheNextFrame) {
    std::vector<bool> reports;
    // Opening the sheet at the Input stage leaves the rest of that frame in which a report could
    // wrongly arrive. The empty list below shows that it waits.
    duringFrame([&] { sheets().twitter("m", "", "", [&](bool sent) { reports.push_back(sent); }); });
    EXPECT_TRUE(reports.empty());  // not in the frame that opens it
    p->run(1);
    EXPECT_EQ(reports, (std::vector<bool>{false}));
    p->run(5);
    EXPECT_EQ(reports.size(), 1u);  // once
}

TEST_F(ShareSheetsTest, ATestDecidesWhatTheSheetReportsOrThatItStaysUp) {
    // `true` reports the post as sent; `std::nullopt` means the sheet stays up and its callback is
    // not called.
    std::vector<std::optional<bool>> answers = {true, std::nullopt};
    std::size_t asked = 0;
    sheets().setOutcome([&](const platform::ShareRequest& r) {
        // The function is asked once for each sheet, in the order they were opened, so `asked`
        // serves both as the index of the answer and as the check on the service.
        EXPECT_EQ(r.service, asked == 0 ? "twitter" : "facebook");
        return answers[asked++];
    });
    std::vector<std::string> reports;
    sheets().twitter("m", "", "",
                     [&](bool sent) { reports.push_back(sent ? "twitter sent" : "twitter not sent"); });
    sheets().social("facebook", "m", "", "",
                    [&](bool sent) { reports.push_back(sent ? "fb sent" : "fb not sent"); });
    p->run(3);
    EXPECT_EQ(reports, (std::vector<std::string>{"twitter sent"}));  // the Facebook sheet is still up
}

TEST_F(ShareSheetsTest, AServiceWithoutAWebPageOpensNothingAndSaysSo) {
    bool reported = false;
    // The callback ignores its argument because the point here is that it is called at all: a
    // caller waiting for the sheet to close must not hang.
    duringFrame([&] { sheets().social("sinaweibo", "m", "", "", [&](bool) { reported = true; }); });
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(p->console().capturedText().find("no sheet for the service 'sinaweibo'"), std::string::npos);
    p->run(1);
    EXPECT_TRUE(reported);  // the caller still hears that nothing was sent
}
