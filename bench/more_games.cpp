// Opens the more-games menu of a headless game against the service at
// KOVIRA_MOREGAMES_URL (tools/moregames/serve.sh starts a good or a hostile one) and
// prints what the visit cost: the longest frame from the opening on, the peak resident
// memory, the bytes written into the documents folder, whether a file outside the
// menu's folder changed, and the console lines printed meanwhile.
//
//   bench_more_games [--no-wait] [frames]
//
// --no-wait: frames do not wait for downloads (as in a window), paced at 60 per second;
// otherwise each headless frame waits for its downloads as test runs do.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/Modules.hpp"
#include "app/ResourceSearch.hpp"
#include "app/Startup.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "platform/HeadlessBackend.hpp"
#include "scene/moreGames/moreGamesMenu.hpp"

using namespace kovira;

namespace {

// Maps each regular file under dir, by its path relative to dir, to its full contents, leaving out
// the folder skip. Holding the contents lets main notice a change that keeps a file's size.
std::map<std::string, std::string> filesOutside(const std::filesystem::path& dir,
                                                const std::filesystem::path& skip) {
    std::map<std::string, std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // The paths are compared as written, so skip has to be built from the same dir, as main
        // does. Without turning the recursion off, continue would pass over the folder's own entry
        // and still descend into it.
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        out[std::filesystem::relative(it->path(), dir).string()] = text.str();
    }
    return out;
}

// Adds up the regular files of the whole tree, the menu's folder included. It throws if dir does
// not exist, which is why main tests for the folder first.
std::uintmax_t bytesUnder(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    bool wait = true;
    int frames = 900;
    for (int i = 1; i < argc; ++i) {
        // Any other argument is read as the frame count and the last one wins; text that is not a
        // number gives 0, and then the measured loop runs no frame.
        if (std::string(argv[i]) == "--no-wait")
            wait = false;
        else
            frames = std::atoi(argv[i]);
    }
    const char* base = std::getenv("KOVIRA_MOREGAMES_URL");
    if (!base || !*base) {
        std::fprintf(stderr, "bench_more_games: set KOVIRA_MOREGAMES_URL (tools/moregames/serve.sh)\n");
        return 2;
    }
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kovira-bench-more-XXXXXX";
    const std::filesystem::path docs = ::mkdtemp(pattern);
    auto device = platform::desktopProfile();
    device.language = "en";
    auto platform = platform::makeHeadlessPlatform(device);
    if (!wait)
        static_cast<platform::HeadlessBackend&>(platform->backend())
            .setDownloadWait(std::chrono::milliseconds(0));
    platform->console().capture(false);
    app::BootOptions options;
    options.resourceDir = app::defaultResourceDir();
    options.documentsDir = docs;
    auto modules = app::gameModules();
    // No headphones splash: the menu is opened over an empty first scene.
    modules.add("com.kovira.scene.bestExperience", [](core::Runtime&) { return Value(Table::make()); });
    // Takes the module table over, so the splash replacement has to be added before this.
    app::KoviraGame game(*platform, options, std::move(modules));
    // Starting takes some frames: this stops as soon as the game reports that it has started,
    // after 30 at the latest.
    for (int k = 0; k < 30 && !game.started(); ++k) platform->run(1);
    auto& rt = game.runtime();
    int ended = 0;
    // Registered before the menu is initialised, so that an end sent early is counted as well.
    rt.module<events::Dispatcher>("Dispatcher")->listen(Value("moregames"), [&](const TableRef& e) {
        if (e->get("phase") == Value("ended")) ++ended;
    });
    auto menu = rt.require(scene::moreGames::kMoreGamesMenuModule).object<scene::moreGames::MoreGamesMenu>();
    // The local game service's file and a fetched chart, as a player's folder may hold them.
    std::ofstream(docs / "gameService.json") << "{\"scores\": [1, 2, 3]}";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the snapshot below reads it.
    std::ofstream(docs / "density.json") << "{\"0\": []}";
    const auto folder = docs / "moregames";
    // The starting figures are taken after the two files are laid down and before the menu opens,
    // so that the differences show the visit alone.
    const auto before = filesOutside(docs, folder);
    const std::uintmax_t bytesBefore = bytesUnder(docs);
    const std::size_t consoleBefore = platform->console().capturedText().size();

    const double W = rt.lookup("screenWidth").asNumber() * 0.7,
                 H = rt.lookup("screenHeight").asNumber() * 0.8;
    double longest = 0;
    int frame = 0, endedAt = -1;
    auto next = std::chrono::steady_clock::now();
    const auto opened = next;
    // Runs before the first timed frame: its time counts in the seconds printed but not in the
    // longest frame.
    menu->init(W, H);
    for (; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        platform->run(1);
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (ended && endedAt < 0) endedAt = frame;
        // Goes on for a little after the end so that late work is still measured: with the end at
        // frame 100, frame 131 is the last one run.
        if (endedAt >= 0 && frame > endedAt + 30) break;
        // The deadline moves on by a fixed step from the previous deadline, not from now. After a
        // 50 ms frame the next ones therefore start without a sleep until the schedule is caught
        // up.
        if (!wait) std::this_thread::sleep_until(next += std::chrono::microseconds(16667));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    // Closing the menu and running a few more frames comes before the figures are read, so what
    // that writes or prints is included.
    menu->kill();
    for (int k = 0; k < 5; ++k) platform->run(1);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("longest frame %.1f ms over %d frames (%.1f s); menu %s\n", longest, frame, seconds,
                endedAt >= 0 ? ("complete at frame " + std::to_string(endedAt)).c_str() : "never complete");
    // Linux gives ru_maxrss in kilobytes. It is the peak since the process began, so the game's
    // start is part of it.
    std::printf("peak resident memory %.0f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("bytes written %ju (in moregames/: %ju)\n", bytesUnder(docs) - bytesBefore,
                std::filesystem::exists(folder) ? bytesUnder(folder) : 0);
    const auto after = filesOutside(docs, folder);
    std::string changed, added;
    // A file that has gone counts as changed, the same as one whose contents differ.
    for (const auto& [name, bytes] : before)
        if (auto it = after.find(name); it == after.end() || it->second != bytes) changed += " " + name;
    std::size_t newFiles = 0;
    for (const auto& entry : after) newFiles += before.count(entry.first) == 0;
    std::printf("files outside moregames/: %s; %zu new\n",
                changed.empty() ? "none changed" : ("CHANGED" + changed).c_str(), newFiles);
    std::istringstream lines(platform->console().capturedText().substr(consoleBefore));
    std::map<std::string, int> seen;
    std::vector<std::string> order;
    for (std::string line; std::getline(lines, line);) {
        // Lines are cut before they are counted, so long ones that agree in their first 150 bytes
        // are merged into one.
        if (line.size() > 150) line = line.substr(0, 150) + "…";
        // The map starts an unseen line at 0, so only its first appearance enters order, which
        // keeps the lines in the order they were printed.
        if (!seen[line]++) order.push_back(line);
    }
    for (const auto& line : order)
        std::printf("console: %s%s\n", line.c_str(),
                    seen[line] > 1 ? (" (x" + std::to_string(seen[line]) + ")").c_str() : "");
    // With an error code the removal does not throw, so a failed cleanup leaves the exit status at
    // 0.
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    return 0;
}
