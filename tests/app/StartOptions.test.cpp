/*
 * Checks how options.json and the offset given at the start reach the running game. Each case
 * prepares a documents folder first and then starts a game over it, since the file is read on the
 * way up. Later changes go through the runtime's options, and their effect is read from the beat
 * manager or from a second game started over the same folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/Startup.hpp"
#include "controller/BeatManager.hpp"
#include "core/OptionsFile.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TempDir;

namespace {
// A running game over the given documents folder. An empty flag leaves the offset to the stored
// file or, failing that, to the sound device.
struct StartedWithFlag {
    StartedWithFlag(const std::filesystem::path& docs, std::optional<double> flag)
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs;
        options.audioOffsetMs = flag;
        game = std::make_unique<app::KoviraGame>(*platform, options, test::gameModulesWithoutSplash());
        platform->run(5);
    }
    core::Runtime& rt() { return game->runtime(); }
    // Asks the beat manager for the offset it really uses, which can differ from the stored option
    // when a flag was given.
    double clockOffset() {
        return rt()
            .require("com.kovira.controller.BeatManager")
            .object<controller::BeatManager>()
            ->audioOffset();
    }
    // Comes before game, so the game is destroyed first, while the platform it refers to still
    // exists.
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
};
}  // namespace

TEST(StartOptions, AStoredOffsetReplacesTheDefaultTheFlagStillWinsAndAChangeTakesEffectAtOnce) {
    struct Case {
        const char* stored;  // options.json, or null for none
        std::optional<double> flag;
        std::optional<double> want;  // empty: the sound device's buffer
        double wantAfterChange;      // after the player sets 75 ms
    } cases[] = {
        {nullptr, std::nullopt, std::nullopt, 75},
        {R"({"audioOffsetMs": 40})", std::nullopt, 40.0, 75},
        {R"({"audioOffsetMs": 40})", -20.0, -20.0, -20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no file");
        TempDir docs;
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the game starts.
        if (c.stored) std::ofstream(docs.path() / "options.json") << c.stored;
        StartedWithFlag s(docs.path(), c.flag);
        // Read from the same platform, so that the case without file and flag does not depend on a
        // fixed buffer size.
        const double buffer = platform::AudioChannels::of(*s.platform).outputLatencyMs();
        EXPECT_DOUBLE_EQ(s.clockOffset(), c.want.value_or(buffer));
        s.rt().options().update([](core::Options& o) { o.audioOffsetMs = 75; });
        // No frame runs in between. With the flag at -20, storing 75 leaves the clock at -20; in
        // the other cases it moves to 75.
        EXPECT_DOUBLE_EQ(s.clockOffset(), c.wantAfterChange);
    }
}

TEST(StartOptions, StoredVolumesAreAppliedAtTheStartAndEveryChangeIsKept) {
    TempDir docs;
    std::ofstream(docs.path() / "options.json") << R"({"musicVolume": 0.5, "screenShake": false})";
    {
        StartedWithFlag s(docs.path(), std::nullopt);
        EXPECT_DOUBLE_EQ(s.rt().options().get().musicVolume, 0.5);
        EXPECT_FALSE(s.rt().options().get().screenShake);
        s.rt().options().update([](core::Options& o) { o.effectsVolume = 0.3; });
    }
    StartedWithFlag again(docs.path(), std::nullopt);
    // The file already held this value and the first game changed only effectsVolume, so saving
    // one option must carry the others along.
    EXPECT_DOUBLE_EQ(again.rt().options().get().musicVolume, 0.5);
    EXPECT_DOUBLE_EQ(again.rt().options().get().effectsVolume, 0.3);
}
