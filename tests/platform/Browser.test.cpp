#include "platform/Browser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HeadlessBackend.hpp"
#include "platform/Platform.hpp"
#include "support/RecordingPlatform.hpp"

using namespace kovira;
using kovira::platform::Browser;

namespace {

struct BrowserTest : test::RecordingPlatform {};

}  // namespace

TEST(BrowserUrl, SplitsSchemeHostAndPathAndDropsQueryAndAccount) {
    struct Case {
        std::string url, scheme, host, path;
    } cases[] = {
        {"https://example.org/album/kovira?ref=game#top", "https", "example.org", "/album/kovira"},
        {"HTTP://Example.org", "http", "Example.org", ""},
        {"https://user:secret@example.org/x?token=abc", "https", "example.org", "/x"},
        {"mailto:?subject=Kovira&body=Hello", "mailto", "", ""},
        {"javascript:alert(1)", "javascript", "", "alert(1)"},
        {"no scheme/at all:here", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto parts = platform::splitUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(BrowserUrl, OnlyWebAndMailAddressesAreAllowed) {
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        {"https://example.org/", true},   {"http://example.org", true},
        {"mailto:?subject=Kovira", true}, {"HtTpS://example.org", true},
        {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},   {"steam://run/1", false},
        {"/etc/passwd", false},           {"https://example.org/\nrm -rf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Browser::allowed(c.url), c.allowed) << c.url;
}

TEST_F(BrowserTest, AnAllowedAddressReachesTheOpenerAndTheTraceWithoutItsQuery) {
    EXPECT_TRUE(p->browser().open("https://example.org/album?secret=1"));
    ASSERT_EQ(opened, std::vector<std::string>{"https://example.org/album?secret=1"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].service, "browser");
    EXPECT_EQ(calls[0].operation, "open");
    EXPECT_EQ(calls[0].args->get("host"), Value("example.org"));
    EXPECT_EQ(calls[0].args->get("path"), Value("/album"));
    for (const auto& [key, value] : calls[0].args->fields())
        EXPECT_EQ(value.toString().find("secret"), std::string::npos) << key;
}

TEST_F(BrowserTest, RefusedAndEmptyAddressesOpenNothingAndSaySo) {
    EXPECT_FALSE(p->browser().open("file:///etc/passwd"));
    EXPECT_FALSE(p->browser().open(""));
    EXPECT_FALSE(p->browser().open(""));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(calls.empty());
    const std::string console = p->console().capturedText();
    EXPECT_NE(console.find("refused to open an address of scheme 'file'"), std::string::npos) << console;
    // The empty setting is reported once, however often the link is touched.
    const std::string empty = "no address is set for this link";
    const auto first = console.find(empty);
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find(empty, first + 1), std::string::npos) << console;
}

TEST(BrowserHeadless, TheHeadlessBackEndOnlyRecordsTheAddress) {
    auto p = platform::makeHeadlessPlatform(platform::desktopProfile());
    p->console().capture();
    int reported = 0;
    p->setCallObserver(
        [&](const std::string& s, const std::string&, const TableRef&) { reported += s == "browser"; });
    EXPECT_TRUE(p->browser().open("https://example.org/"));
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(p->console().capturedText().find("could not open"), std::string::npos);
}
