#include "app/WindowState.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/Options.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/Platform.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

TEST(WindowState, ASavedStateReadsBackAndBrokenFilesGiveNone) {
    test::TempDir dir;
    EXPECT_FALSE(app::loadWindowState(dir.path()));
    ASSERT_TRUE(app::saveWindowState(dir.path(), {1280, 600, true}));
    auto back = app::loadWindowState(dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1280);
    EXPECT_EQ(back->height, 600);
    EXPECT_TRUE(back->fullscreen);
    // Nothing of the write is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);

    for (const char* broken : {"{", "[]", R"({"width": 5, "height": 600})",
                               R"({"width": "wide", "height": 600})", R"({"width": 1e999, "height": 600})"}) {
        SCOPED_TRACE(broken);
        std::ofstream(dir.path() / "window.json") << broken;
        std::string problem;
        EXPECT_FALSE(app::loadWindowState(dir.path(), &problem));
        // Kept aside with a line for the console, not silently replaced at the next save.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "window.json"));
        EXPECT_NE(problem.find("kept it as " + (dir.path() / "window.unreadable-").string()),
                  std::string::npos)
            << problem;
    }
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        aside += e.path().filename().string().rfind("window.unreadable-", 0) == 0;
    EXPECT_EQ(aside, 5);
}

TEST(WindowState, TheFullScreenOptionIsTheWindowsStateBothWays) {
    test::TempDir dir;
    auto p = platform::makeHeadlessPlatform(platform::desktopProfile());
    core::OptionsStore options;
    // The window, as the back end would report it; `refuse` stands for a desktop that
    // will not switch.
    struct Fake {
        bool on = true, refuse = false;
        int switches = 0;
    };
    auto fake = std::make_shared<Fake>();
    app::FullScreenWindow window{[fake] { return fake->on; },
                                 [fake](bool on) {
                                     ++fake->switches;
                                     if (!fake->refuse) fake->on = on;
                                 },
                                 [] { return std::pair<int, int>(1024, 700); }};
    auto kept = app::keepFullScreen(options, *p, dir.path(), window);
    EXPECT_TRUE(options.get().fullScreen) << "the option starts as the window is";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "window.json")) << "nothing changed, nothing written";

    // The overlay turns it off: the window follows and window.json says so at once.
    options.update([](core::Options& o) { o.fullScreen = false; });
    EXPECT_FALSE(fake->on);
    auto saved = app::loadWindowState(dir.path());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->fullscreen);
    EXPECT_EQ(saved->width, 1024);
    EXPECT_EQ(saved->height, 700);

    // F11 turns it on: the option hears it at the next frame, and the window is not
    // switched back and forth.
    fake->on = true;
    const int switches = fake->switches;
    p->run(1);
    EXPECT_TRUE(options.get().fullScreen);
    EXPECT_EQ(fake->switches, switches);

    // A switch the desktop refuses leaves the option as the window is.
    fake->refuse = true;
    options.update([](core::Options& o) { o.fullScreen = false; });
    p->run(1);
    EXPECT_TRUE(options.get().fullScreen);
    EXPECT_TRUE(app::loadWindowState(dir.path())->fullscreen);

    // Once the handle ends the two go their own ways.
    kept.reset();
    fake->refuse = false;
    fake->on = false;
    p->run(1);
    EXPECT_TRUE(options.get().fullScreen);
}

TEST(WindowState, WithoutAWindowTheSavedStateAnswersTheOption) {
    test::TempDir dir;
    ASSERT_TRUE(app::saveWindowState(dir.path(), {800, 500, true}));
    auto p = platform::makeHeadlessPlatform(platform::desktopProfile());
    core::OptionsStore options;
    auto kept =
        app::keepFullScreen(options, *p, dir.path(), app::stateOnlyWindow(app::loadWindowState(dir.path())));
    EXPECT_TRUE(options.get().fullScreen);
    options.update([](core::Options& o) { o.fullScreen = false; });
    p->run(1);
    EXPECT_FALSE(options.get().fullScreen);
    auto saved = app::loadWindowState(dir.path());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->fullscreen);
    EXPECT_EQ(saved->width, 800) << "the window's size is kept as it was";
}
