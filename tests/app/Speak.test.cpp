/*
 * Runs the speech function against an HTTP server inside the test and checks the request, the
 * saved file and the sound that follows. The fixture starts a game runtime, and makeSpeak gives a
 * callable value that takes the text. The download goes on beside the frames, so tests wait for a
 * visible result with runUntil before they look at files, channels or volume. Failures are read
 * from the captured console.
 */
#include "app/Speak.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/Data.hpp"
#include "standin/HttpServer.hpp"
#include "support/TestRuntime.hpp"
#include "util/Audio.hpp"

using namespace kovira;

namespace {

// Reads bytes unchanged, as the samples are binary. A file that cannot be opened gives an empty
// string and no error, so a caller has to check for that itself.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The service answers with one of the game's own spoken samples.
std::string spokenSample() { return readFile(test::resourceDir() / "sfx" / "density_en.mp3"); }

// Holds one started runtime per test. The members are built before the constructor body runs, so t
// is ready there although it is declared further down.
struct SpeakTest : ::testing::Test {
    SpeakTest() {
        t.loaded();
        audio = t.rt().registry().depends("Audio").object<util::Audio>();
    }
    core::Data& data() { return *t.rt().module<core::Data>("Data"); }
    /// Runs frames (letting the download's worker go on in real time) until `done`.
    bool runUntil(const std::function<bool()>& done, int limit = 4000) {
        // Each round is one frame and at least 1 ms of real time, so the default limit gives a
        // download four seconds or more before the wait gives up.
        for (int i = 0; i < limit && !done(); ++i) {
            t.platform->run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks once more after the loop, so that a result arriving in the very last frame still
        // counts.
        return done();
    }
    test::TestRuntime t;
    // Declared after t and therefore released before the runtime goes away.
    std::shared_ptr<util::Audio> audio;
};

}  // namespace

TEST_F(SpeakTest, AsksTheServiceInTheCurrentLanguageAndPlaysTheAnswerDucked) {
    const std::string body = spokenSample();
    // An unreadable sample would come back empty and make the comparison of the saved file
    // meaningless, so the test stops here.
    ASSERT_FALSE(body.empty());
    standin::HttpServer server(body);
    data().set("language", "de");
    const Value speak = app::makeSpeak(t.rt(), server.url("/"));
    speak.call({Value("Hallo schöne Welt")});

    auto& mixer = audio->channels();
    // An active channel 3 means that the reply has been fetched and has started to play, so the
    // request and the file can be checked without further waiting.
    ASSERT_TRUE(runUntil([&] { return mixer.isChannelActive(3); }));
    ASSERT_EQ(server.paths().size(), 1u);
    // In the query a space becomes "+", and ö, two bytes in UTF-8, becomes %C3%B6.
    EXPECT_EQ(server.paths()[0], "/translate_tts?tl=de&q=Hallo+sch%C3%B6ne+Welt");
    const auto file = app::speakFile(t.rt().paths().temporary, "Hallo schöne Welt");
    EXPECT_EQ(file.parent_path(), t.rt().paths().temporary);
    // The file name is encoded once more than the query: the "%" of %C3 turns into %25, giving
    // %25C3, while "+" stays. What follows the dash is left open here.
    EXPECT_EQ(file.filename().string().rfind("Hallo+sch%25C3%25B6ne+Welt-", 0), 0u) << file;
    EXPECT_EQ(readFile(file), body);

    // Played as a ducked effect: the music is down while it speaks, back up after.
    EXPECT_EQ(data().get(Value("volume")), Value(0.3));
    ASSERT_TRUE(runUntil([&] { return !mixer.isChannelActive(3); }));
    // The volume is read one frame after the channel falls silent, which leaves the restoring step
    // time to run.
    t.platform->run(1);
    EXPECT_EQ(data().get(Value("volume")), Value(1));
    EXPECT_EQ(t.console().find("speak:"), std::string::npos) << t.console();
}

TEST_F(SpeakTest, TheServiceAddressMayOrMayNotEndInASlash) {
    standin::HttpServer server("x");
    // "/" must not lead to a double slash, and "/tts" must get one put in between: "/tts" becomes
    // "/tts/translate_tts".
    for (auto [address, path] : std::vector<std::pair<std::string, std::string>>{
             {"", "/translate_tts"}, {"/", "/translate_tts"}, {"/tts", "/tts/translate_tts"}}) {
        EXPECT_EQ(app::speakUrl(server.url(address), "en", "hi there"),
                  server.url(path) + "?tl=en&q=hi+there")
            << address;
    }
}

TEST_F(SpeakTest, AnyTextStaysAPlainFileInTheTemporaryFolder) {
    standin::HttpServer server(spokenSample());
    const Value speak = app::makeSpeak(t.rt(), server.url("/"));
    const auto& tmp = t.rt().paths().temporary;
    // Names that would climb out of the folder, hide themselves or clash with query characters,
    // and one of 303 bytes that is too long for a file name as it stands.
    const std::vector<std::string> texts = {
        "../../escape", "..", "a/b/../c", "/etc/passwd", ".hidden", "?&=#%", std::string(300, 'w') + "/.."};
    // All calls are made before a frame runs, so the downloads are pending together and must not
    // get in each other's way.
    for (const auto& text : texts) speak.call({Value(text)});
    auto allSaved = [&] {
        for (const auto& text : texts)
            if (!std::filesystem::exists(app::speakFile(tmp, text))) return false;
        return true;
    };
    ASSERT_TRUE(runUntil(allSaved));

    const auto paths = server.paths();
    // The slashes are encoded in the query too: "../../escape" is sent as ..%2F..%2Fescape. The
    // other requests may come in any order, hence the search.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/translate_tts?tl=en&q=..%2F..%2Fescape"), paths.end());
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto file = app::speakFile(tmp, text);
        EXPECT_EQ(file.parent_path(), tmp);
        const std::string name = file.filename().string();
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.front(), '.');
        // 255 bytes is the usual limit for one name on common file systems; the 303-byte text has
        // to be shortened to fit.
        EXPECT_LE(name.size(), 255u);
    }
    // Nothing was written anywhere but directly in the temporary folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(t.docs.path())) {
        // The temporary folder lies inside the documents folder, so this walk sees both. It is the
        // only folder allowed, and each file must sit directly in it.
        if (entry.is_directory()) {
            EXPECT_EQ(entry.path(), tmp);
            continue;
        }
        EXPECT_EQ(entry.path().parent_path(), tmp) << entry.path();
    }
}

TEST_F(SpeakTest, TextsAlikeInTheirFirst200NameBytesGetFilesOfTheirOwn) {
    // The first three share 250 leading bytes, so a name that was merely cut off would be the same
    // for all of them. The last two differ in a trailing space alone.
    const std::vector<std::string> texts = {std::string(250, 'a') + " one", std::string(250, 'a') + " two",
                                            std::string(250, 'a'), "short", "short "};
    std::vector<std::string> names;
    for (const auto& text : texts) {
        const auto file = app::speakFile("/tmp/speech", text);
        EXPECT_EQ(file, app::speakFile("/tmp/speech", text)) << "the same text, the same file";
        EXPECT_LE(file.filename().string().size(), 255u);
        EXPECT_EQ(file.extension(), ".mp3");
        names.push_back(file.filename().string());
    }
    std::sort(names.begin(), names.end());
    // Sorting puts equal names side by side; unique returns the end only if it found no such pair.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "two texts share a file";
}

TEST_F(SpeakTest, AnAnswerPastTheDownloadCapIsReportedAndNothingPlays) {
    // The server offers 300,000,000 bytes against a cap of 4,194,304 (4 x 1024 x 1024), so the
    // limit is passed long before the reply could end.
    auto server = standin::HttpServer::streaming(300ull * 1000 * 1000, false);
    const Value speak = app::makeSpeak(t.rt(), server->url("/"));
    speak.call({Value("hello")});
    ASSERT_TRUE(runUntil([&] { return t.console().find("speak:") != std::string::npos; }));
    EXPECT_NE(
        t.console().find("speak: could not fetch the speech for \"hello\" (the reply is larger than the "
                         "download cap of 4194304 bytes)"),
        std::string::npos)
        << t.console();
    EXPECT_EQ(t.console().find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(audio->channels().activeChannels(), 0);
    EXPECT_FALSE(std::filesystem::exists(app::speakFile(t.rt().paths().temporary, "hello")));
    // The folder may be absent or empty, but a partly written download must not stay behind under
    // any name.
    EXPECT_TRUE(!std::filesystem::exists(t.rt().paths().temporary) ||
                std::filesystem::is_empty(t.rt().paths().temporary));
}

TEST_F(SpeakTest, WithoutAnAddressItSaysSoOnceAndDoesNothing) {
    const Value speak = app::makeSpeak(t.rt(), "");
    speak.call({Value("hello")});
    speak.call({Value("again")});
    for (int i = 0; i < 30; ++i) t.platform->run(1);
    const std::string console = t.console();
    const auto first = console.find("no text-to-speech address");
    ASSERT_NE(first, std::string::npos) << console;
    // The search starts one character past the first hit, so it finds a second notice if the
    // second call printed one.
    EXPECT_EQ(console.find("no text-to-speech address", first + 1), std::string::npos);
    EXPECT_EQ(audio->channels().activeChannels(), 0);
    EXPECT_FALSE(std::filesystem::exists(t.rt().paths().temporary));
}

TEST_F(SpeakTest, AFailedDownloadIsReportedAndNothingPlays) {
    standin::HttpServer server("not found", 404);
    const Value speak = app::makeSpeak(t.rt(), server.url("/"));
    speak.call({Value("hello")});
    ASSERT_TRUE(runUntil([&] { return t.console().find("speak:") != std::string::npos; }));
    EXPECT_NE(t.console().find("speak: could not fetch the speech for \"hello\" (HTTP status 404)"),
              std::string::npos)
        << t.console();
    EXPECT_EQ(t.console().find("127.0.0.1"), std::string::npos);  // the address is a setting: never shown
    // Nothing should happen after the report, which cannot be waited for, so 30 more frames give a
    // wrongly started sound the chance to show.
    for (int i = 0; i < 30; ++i) t.platform->run(1);
    EXPECT_EQ(audio->channels().activeChannels(), 0);
    // Still the full volume, not the 0.3 of a playing speech: the music was not left turned down.
    EXPECT_EQ(data().get(Value("volume")), Value(1));
    EXPECT_FALSE(std::filesystem::exists(app::speakFile(t.rt().paths().temporary, "hello")));
}
