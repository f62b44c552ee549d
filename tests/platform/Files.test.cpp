#include "platform/Files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "support/TestRuntime.hpp"

using namespace kovira;
namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
long endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

// A kill during a save left its temporary file beside the data file for ever.
TEST(Files, TemporaryFilesOfSavesThatNeverFinishedAreRemovedOnlyWhenStale) {
    test::TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    auto write = [&](const std::string& name, std::chrono::seconds age) {
        std::ofstream(dir.path() / name) << "x";
        fs::last_write_time(dir.path() / name, now - age);
    };
    const std::string dead = std::to_string(endedProcess()), alive = std::to_string(::getpid());
    write("nuvaData", std::chrono::seconds(10));
    write("gameService.json", std::chrono::seconds(10));
    struct Case {
        std::string name;
        std::chrono::seconds age;
        bool removed;
    };
    const Case cases[] = {
        {"nuvaData." + dead + ".tmp", std::chrono::seconds(60), true},
        {"gameService.json." + dead + "-3.tmp", std::chrono::seconds(60), true},
        {"nuvaData." + alive + ".tmp", std::chrono::seconds(60), false},  // its save may be under way
        {"nuvaData." + dead + ".tmp.x", std::chrono::seconds(60), false},
        {"nuvaData.unreadable-1", std::chrono::seconds(60), false},
        {"nuvaData.abc.tmp", std::chrono::seconds(60), false},
        {"window.json." + dead + ".tmp", std::chrono::seconds(60), false},  // no window.json to be older than
    };
    // Newer than the file it belongs to: another copy's save that has not renamed yet.
    write("gameService.json." + dead + "-4.tmp", std::chrono::seconds(1));
    for (const auto& c : cases) write(c.name, c.age);
    auto removed = platform::removeStaleTemps(dir.path(), "nuvaData");
    const auto more = platform::removeStaleTemps(dir.path(), "gameService.json");
    removed.insert(removed.end(), more.begin(), more.end());
    const auto window = platform::removeStaleTemps(dir.path(), "window.json");
    EXPECT_TRUE(window.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(dir.path() / c.name), c.removed);
        EXPECT_EQ(std::count(removed.begin(), removed.end(), dir.path() / c.name), c.removed ? 1 : 0);
    }
    EXPECT_TRUE(fs::exists(dir.path() / ("gameService.json." + dead + "-4.tmp")));
    EXPECT_TRUE(fs::exists(dir.path() / "nuvaData"));
}
