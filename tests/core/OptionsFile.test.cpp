#include "core/OptionsFile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/Runtime.hpp"
#include "platform/HeadlessBackend.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

using namespace kovira;
using core::Options;
using kovira::test::TempDir;
using kovira::test::TestRuntime;

namespace {
/// The game starting again on the same platform and documents folder.
std::unique_ptr<core::Runtime> restart(TestRuntime& t) {
    return std::make_unique<core::Runtime>(*t.platform, core::ModuleTable{}, t.rt().paths());
}
}  // namespace

TEST(OptionsFile, TheOptionsSurviveARestartAndEveryChangeIsSaved) {
    TestRuntime t;
    {
        auto kept = core::keepOptions(t.rt());
        EXPECT_FALSE(std::filesystem::exists(core::optionsFilePath(t.rt()))) << "nothing to keep yet";
        t.rt().options().update([](Options& o) {
            o.colourBlindAid = true;
            o.audioOffsetMs = -35;
            o.musicVolume = 0.25;
        });
        t.rt().options().update([](Options& o) { o.screenShake = false; });
    }
    // A change after the keeping ended is not written.
    t.rt().options().update([](Options& o) { o.effectsVolume = 0.1; });

    auto again = restart(t);
    auto kept = core::keepOptions(*again);
    const Options& o = again->options().get();
    EXPECT_TRUE(o.colourBlindAid);
    EXPECT_EQ(o.audioOffsetMs, std::optional<double>(-35));
    EXPECT_DOUBLE_EQ(o.musicVolume, 0.25);
    EXPECT_DOUBLE_EQ(o.effectsVolume, 1.0);
    EXPECT_FALSE(o.screenShake);
    EXPECT_EQ(t.console().find("Options:"), std::string::npos) << t.console();
}

TEST(OptionsFile, ABrokenFileIsKeptAsideWithAConsoleLineAndItsGoodValuesCarried) {
    struct Case {
        const char* text;
        bool aid, shake;
        double music;
        std::optional<double> offset;
    } cases[] = {
        {R"({"colourBlindAid": tr)", false, true, 1.0, std::nullopt},
        {R"([1, 2])", false, true, 1.0, std::nullopt},
        {R"({"colourBlindAid": "yes", "musicVolume": 0.4, "audioOffsetMs": 20})", false, true, 0.4, 20.0},
        {R"({"audioOffsetMs": 900, "screenShake": false, "colourBlindAid": true})", true, false, 1.0,
         std::nullopt},
        {R"({"musicVolume": -3, "audioOffsetMs": "12", "screenShake": false})", false, false, 1.0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestRuntime t;
        const auto path = core::optionsFilePath(t.rt());
        std::ofstream(path) << c.text;
        const Options o = core::readOptionsFile(t.rt());
        EXPECT_EQ(o.colourBlindAid, c.aid);
        EXPECT_EQ(o.screenShake, c.shake);
        EXPECT_DOUBLE_EQ(o.musicVolume, c.music);
        EXPECT_EQ(o.audioOffsetMs, c.offset);
        EXPECT_NE(t.console().find("Options: " + path.string()), std::string::npos) << t.console();
        EXPECT_EQ(test::readFile(path.string() + ".unreadable-1"), c.text);
        // The file in its place holds what was read, and reads without a complaint.
        t.platform->console().clearCaptured();
        EXPECT_TRUE(core::readOptionsFile(t.rt()) == o);
        EXPECT_EQ(t.console().find("Options:"), std::string::npos) << t.console();
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".unreadable-2"));
    }
}

// A save killed between writing its temporary file and the rename leaves that file and
// the old options; the next start removes it and keeps the old options.
TEST(OptionsFile, ASaveKilledMidWayLeavesTheOldOptionsAndItsTemporaryFileIsRemoved) {
    TestRuntime t;
    Options stored;
    stored.colourBlindAid = true;
    stored.effectsVolume = 0.5;
    ASSERT_TRUE(core::writeOptionsFile(t.rt(), stored));
    const auto path = core::optionsFilePath(t.rt());
    const auto dead = path.string() + ".4242424.tmp";
    std::ofstream(dead) << R"({"colourBlindAid": fal)";
    // The killed save began before the file now in place was written.
    std::filesystem::last_write_time(dead, std::filesystem::last_write_time(path) - std::chrono::seconds(10));

    auto again = restart(t);
    auto kept = core::keepOptions(*again);
    EXPECT_TRUE(again->options().get() == stored);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_NE(t.console().find("removed 1 temporary file"), std::string::npos) << t.console();
}

TEST(OptionsFile, AProcessKilledWhileItSavesLeavesTheOldOptionsOrTheNewNeverABrokenFile) {
    // Another process saves two options records in turn as fast as it can and is killed
    // (SIGKILL: no clean-up of any kind) at a different moment each round. It is forked
    // before this process has made anything of the game, so the child starts from a
    // process with no other thread.
    TempDir docs;
    Options a, b;
    a.colourBlindAid = true;
    a.audioOffsetMs = -35;
    a.musicVolume = 0.25;
    b.audioOffsetMs = 120;
    b.effectsVolume = 0.5;
    b.screenShake = false;
    const auto file = docs.path() / "options.json";
    const core::Paths paths{kovira::test::resourceDir(), docs.path(), docs.path() / "tmp"};
    int asA = 0, asB = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
            core::Runtime rt(*platform, core::ModuleTable{}, paths);
            for (unsigned i = round % 2;; ++i)
                if (!core::writeOptionsFile(rt, i % 2 ? b : a)) ::_exit(3);
        }
        // Killed only once it has saved at least once, after 0 to 6 ms more of saving.
        for (int i = 0; i < 5000 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(250 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << status;

        const Value v = parseJson(kovira::test::readFile(file));  // throws on a broken file
        const bool isA = v.get("colourBlindAid") == Value(true) && v.get("audioOffsetMs") == Value(-35) &&
                         v.get("musicVolume") == Value(0.25) && v.get("screenShake") == Value(true);
        const bool isB = v.get("colourBlindAid") == Value(false) && v.get("audioOffsetMs") == Value(120) &&
                         v.get("effectsVolume") == Value(0.5) && v.get("screenShake") == Value(false);
        EXPECT_TRUE(isA || isB) << kovira::test::readFile(file);
        asA += isA;
        asB += isB;
    }
    int temps = 0;
    for (const auto& e : std::filesystem::directory_iterator(docs.path()))
        temps += e.path().extension() == ".tmp";
    std::printf(
        "options.json after 24 kills: %d times the one record, %d times the other; %d saves cut short\n", asA,
        asB, temps);

    // The game starting afterwards reads the same options, keeps nothing aside, and once it
    // has saved, its next start clears what the killed saves left behind.
    auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
    {
        core::Runtime rt(*platform, core::ModuleTable{}, paths);
        auto kept = core::keepOptions(rt);
        EXPECT_TRUE(rt.options().get() == a || rt.options().get() == b);
        rt.options().update([](Options& o) { o.musicVolume = 0.6; });
    }
    core::Runtime rt(*platform, core::ModuleTable{}, paths);
    auto kept = core::keepOptions(rt);
    EXPECT_DOUBLE_EQ(rt.options().get().musicVolume, 0.6);
    for (const auto& e : std::filesystem::directory_iterator(docs.path()))
        EXPECT_EQ(e.path().filename(), "options.json") << "left behind: " << e.path();
}
