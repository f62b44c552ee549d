#include "app/WindowState.hpp"

#include <gtest/gtest.h>

#include <fstream>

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
