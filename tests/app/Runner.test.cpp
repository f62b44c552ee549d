/*
 * Tests the command-line runner at two levels. The parsing tests call parseArguments() with a
 * made-up environment and compare the options, the error text or the help request. The others
 * start the built kovira program as a child process, wait for it, and judge it by its exit code
 * and the files it leaves: output, console, trace, screenshots and saved data. Each test works in
 * its own scratch directory, where a later child overwrites the captured output of an earlier one,
 * so output is read before the next run.
 */
#include "app/Runner.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; Child::spawn() walks it to build the child's
// environment.
extern char** environ;

using namespace kovira;
using kovira::app::parseArguments;
using kovira::app::ParsedArguments;

namespace fs = std::filesystem;

namespace {

// A scratch directory per test, removed afterwards.
class RunnerTest : public ::testing::Test {
  protected:
    // The process id and the test's name keep tests that run side by side out of each other's
    // files. The empty res/model is enough for the parser to accept res as a resource folder.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            fs::temp_directory_path() / ("kovira-runner-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "res" / "model");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }
    // Replaces the file's contents. The stream closes at the end of the statement, so a parser or
    // child started next sees the whole text.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The lookup keeps its own copy of the map, so it outlives the caller's temporary. A name
    // missing from the map gives nullopt, which differs from one set to "": the cases below use
    // both.
    app::EnvironmentLookup env(std::map<std::string, std::string> vars) const {
        return [vars](const std::string& name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }

    fs::path dir_;
};

// The kovira binary as a child process, its output in files.
struct Child {
    // Stays -1 when no process was started, and wait() then returns -1000.
    pid_t pid = -1;
    fs::path out, err;

    /// Runs kovira with `args`; `without` names environment variables the child lacks.
    static Child spawn(const std::vector<std::string>& args, const fs::path& dir,
                       const std::vector<std::string>& without = {}, int stdoutFd = -1) {
        Child c;
        // The names are the same for each child in a directory and the files are truncated on
        // opening, so they hold the last run's output.
        c.out = dir / "stdout.txt";
        c.err = dir / "stderr.txt";
        std::string binary = std::string(KOVIRA_BINARY_DIR) + "/kovira";
        std::vector<std::string> all = {binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `all`, so they are taken once that list is
        // complete; adding to it afterwards could move the strings.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A caller's descriptor replaces standard output, and stdout.txt is then not written by
        // this child.
        if (stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            bool drop = false;
            // Matching the name with its "=" at the start of the entry keeps longer names apart:
            // dropping DISPLAY leaves WAYLAND_DISPLAY=… alone unless that is listed too.
            for (const auto& name : without) drop = drop || entry.rfind(name + "=", 0) == 0;
            if (!drop) envp.push_back(*e);
        }
        envp.push_back(nullptr);
        // posix_spawn returns an error number on failure and leaves the pid unspecified, so it is
        // set back to -1 for wait() to recognise.
        if (posix_spawn(&c.pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return c;
    }

    /// The exit code, or -signal when a signal ended the process.
    int wait() const {
        int status = 0;
        // -1000 lies outside both exit codes (0 to 255) and negated signal numbers, so a failed
        // start or wait cannot pass for either. Waiting reaps the child, so it works once per
        // child.
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1000;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    }
};

// Returns after the child has ended, so its output files are complete and can be read at once.
int runKovira(const std::vector<std::string>& args, const fs::path& dir,
              const std::vector<std::string>& without = {}) {
    return Child::spawn(args, dir, without).wait();
}

// A line that does not parse, a blank one included, fails the test with its number, and reading
// goes on so that later bad lines are reported as well.
std::vector<nlohmann::json> readJsonLines(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        nlohmann::json j;
        EXPECT_NO_THROW(j = nlohmann::json::parse(line)) << "trace line " << n << ": " << line;
        EXPECT_TRUE(j.is_object()) << "trace line " << n;
        lines.push_back(j);
    }
    return lines;
}

}  // namespace

TEST_F(RunnerTest, ParsesGoodCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool headless;
        std::string device;
        std::optional<std::uint64_t> frames;
        std::string documents;
        std::string resources;
    };
    std::string res = path("res").string();
    // Without a folder named, the test program finds the build's resources beside it.
    const std::string built = (fs::path(KOVIRA_BINARY_DIR) / "res").string();
    // An empty `frames` means the flag was not given, which differs from --frames=0.
    // 18446744073709551615 is the largest 64-bit number and must still be taken. The case with
    // --documents has no HOME: a named folder does without it, stays relative as typed, and
    // --resources wins over the environment's /nowhere.
    const Case cases[] = {
        {{},
         {{"HOME", "/home/a"}, {"KOVIRA_RES_DIR", res}},
         false,
         "desktop",
         {},
         "/home/a/.local/share/kovira",
         res},
        {{"--headless", "--device", "ipad", "--frames", "600"},
         {{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/data"}, {"KOVIRA_RES_DIR", res}},
         true,
         "ipad",
         600,
         "/data/kovira",
         res},
        // A relative or empty XDG_DATA_HOME does not count.
        {{"--frames=0", "--device=android"},
         {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"KOVIRA_RES_DIR", res}},
         false,
         "android",
         0,
         "/h/.local/share/kovira",
         res},
        {{},
         {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"KOVIRA_RES_DIR", res}},
         false,
         "desktop",
         {},
         "/h/.local/share/kovira",
         res},
        {{"--documents", "docs", "--resources", res, "--frames", "18446744073709551615"},
         {{"KOVIRA_RES_DIR", "/nowhere"}},
         false,
         "desktop",
         18446744073709551615ull,
         "docs",
         res},
        {{"--device", "kindle"}, {{"HOME", "/h"}}, false, "kindle", {}, "/h/.local/share/kovira", built},
        {{"--device", "simulator", "--headless"},
         {{"HOME", "/h"}, {"KOVIRA_RES_DIR", ""}},
         true,
         "simulator",
         {},
         "/h/.local/share/kovira",
         built},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Shows which command line failed, since the cases carry no name of their own.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ParsedArguments r = parseArguments(c.args, env(c.env));
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_FALSE(r.help);
        EXPECT_EQ(r.options->headless, c.headless);
        EXPECT_EQ(r.options->device.id, c.device);
        EXPECT_EQ(r.options->frames, c.frames);
        EXPECT_EQ(r.options->documentsDir, fs::path(c.documents));
        EXPECT_EQ(r.options->resourceDir, fs::path(c.resources));
        EXPECT_FALSE(r.options->fullscreen);
        EXPECT_FALSE(r.options->traceFile);
        EXPECT_TRUE(r.options->script.entries().empty());
    }
}

TEST_F(RunnerTest, TheLanguageFlagOverridesTheDevicesLanguage) {
    struct Case {
        std::vector<std::string> args;
        std::string device, language;
    };
    // The desktop's language is asked for at run time, not written out, while the other expected
    // languages are fixed.
    const std::string desktop = platform::desktopProfile().language;
    // In the fourth case --device comes after --language, yet "pt" must survive: choosing a device
    // may not put the device's own language back.
    for (const Case& c : {Case{{}, "desktop", desktop}, Case{{"--device", "ipad"}, "ipad", "en"},
                          Case{{"--language", "de"}, "desktop", "de"},
                          Case{{"--language", "pt", "--device", "ipad"}, "ipad", "pt"},
                          Case{{"--device=android", "--language=zh-Hans"}, "android", "zh-Hans"}}) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ParsedArguments r =
            parseArguments(c.args, env({{"HOME", "/h"}, {"KOVIRA_RES_DIR", path("res").string()}}));
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->device.id, c.device);
        EXPECT_EQ(r.options->device.language, c.language);
    }
    EXPECT_NE(app::usage().find("--language CODE"), std::string::npos);
}

TEST_F(RunnerTest, ParsesOutputsScriptAndSwitches) {
    // One entry is placed by frame and the other by time, and both must count as entries.
    write("in.jsonl", "{\"frame\": 3, \"app\": \"suspend\"}\n{\"time\": 100, \"app\": \"resume\"}\n");
    // Mixes the two ways to give a value, "--trace FILE" and "--console=FILE", with switches that
    // take none.
    ParsedArguments r = parseArguments(
        {"--trace", path("t.jsonl").string(), "--console=" + path("c.txt").string(), "--script",
         path("in.jsonl").string(), "--fullscreen", "--stats", "--window-size", "1280x600"},
        env({{"HOME", "/h"}, {"KOVIRA_RES_DIR", path("res").string()}}));
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->traceFile, path("t.jsonl"));
    EXPECT_EQ(r.options->consoleFile, path("c.txt"));
    EXPECT_EQ(r.options->scriptFile, path("in.jsonl"));
    EXPECT_EQ(r.options->script.entries().size(), 2u);
    EXPECT_TRUE(r.options->fullscreen);
    EXPECT_EQ(r.options->windowSize, (std::pair<int, int>{1280, 600}));
    EXPECT_TRUE(r.options->stats);
    EXPECT_FALSE(r.options->autoplay);
    // --autoplay-keys turns on autoplay by itself, without a second flag. It is a switch, so
    // giving it a value is an error.
    ParsedArguments keys = parseArguments({"--autoplay-keys"}, env({{"HOME", "/h"}}));
    ASSERT_TRUE(keys.options) << keys.error;
    EXPECT_TRUE(keys.options->autoplay && keys.options->autoplayKeys);
    EXPECT_FALSE(parseArguments({"--autoplay-keys=1"}, env({{"HOME", "/h"}})).options);
    // Nothing is created before the run.
    EXPECT_FALSE(fs::exists(path("t.jsonl")));
}

TEST_F(RunnerTest, HelpWinsOverEverythingElse) {
    // With an empty environment there is no HOME and no named resource folder, and --bogus comes
    // before --help in the last case: none of this may turn the request into an error. Options
    // stay empty too, so a caller has to look at `help` before it takes missing options for a
    // failure.
    for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--bogus", "--help"}}) {
        ParsedArguments r = parseArguments(args, env({}));
        EXPECT_TRUE(r.help);
        EXPECT_FALSE(r.options);
    }
    std::string text = app::usage();
    for (const char* word :
         {"--headless",   "--device",    "--frames",        "--fullscreen", "--window-size",
          "--documents",  "--resources", "--trace",         "--console",    "--script",
          "--verbose",    "--help",      "--autoplay-keys", "ipad",         "android",
          "kindle",       "nook",        "simulator",       "iphone",       "desktop",
          "keypad 7 8 9", "Q W E",       "Backspace",       "Gamepad",      "Start"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    // F10 turns the platform's orientation, but the stage does not follow the device, so
    // the picture never changes: the help does not offer it.
    EXPECT_EQ(text.find("F10"), std::string::npos);
}

TEST_F(RunnerTest, RejectsBadCommandLinesWithAClearMessage) {
    write("bad.jsonl", "{\"frame\": 1, \"app\": \"exit\"}\n\n{\"frame\": 2, \"app\": \"pause\"}\n");
    // 1e999 is well-formed JSON but too large for a double, so it has to be refused by range and
    // not by syntax.
    write("huge.jsonl", "{\"frame\": 1e999, \"app\": \"exit\"}\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the error starts with this
    };
    // A following flag is not taken as a value, so "--frames --headless" lacks one, while "-5" is
    // taken and refused as a number. 18446744073709551616 is one more than 64 bits hold and must
    // not wrap to 0. "50x600" has the right shape but is refused all the same. Several messages
    // are given by their beginning alone.
    const Case cases[] = {
        {{"--bogus"}, "unknown flag --bogus"},
        {{"-x"}, "unknown flag -x"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "--headless"}, "--frames needs a value"},
        {{"--frames="}, "--frames needs a value"},
        {{"--frames", "ten"}, "--frames needs a whole number >= 0, not \"ten\""},
        {{"--screenshot", "10"}, "--screenshot needs FRAME:FILE"},
        {{"--screenshot", "a:b.png"}, "--screenshot needs FRAME:FILE"},
        {{"--screenshot", "10:"}, "--screenshot needs FRAME:FILE"},
        {{"--frames", "-5"}, "--frames needs a whole number >= 0, not \"-5\""},
        {{"--frames", "12x"}, "--frames needs a whole number >= 0, not \"12x\""},
        {{"--frames", "+3"}, "--frames needs a whole number >= 0"},
        {{"--frames", "18446744073709551616"}, "--frames needs a whole number >= 0"},
        {{"--device", "toaster"},
         "unknown device \"toaster\" (one of desktop, iphone, ipad, android, kindle"},
        {{"--device"}, "--device needs a value"},
        {{"--window-size", "1280"}, "--window-size needs WIDTHxHEIGHT"},
        {{"--window-size", "50x600"}, "--window-size needs WIDTHxHEIGHT"},
        {{"--window-size", "1280x"}, "--window-size needs WIDTHxHEIGHT"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--trace"}, "--trace needs a value"},
        {{"--console", ""}, "--console needs a value"},
        {{"--documents"}, "--documents needs a value"},
        {{"--resources", path("nowhere").string()},
         "the game's resources are missing; looked in:\n  " + path("nowhere").string() + "  (--resources)"},
        {{"--script", path("missing.jsonl").string()},
         "--script: cannot read " + path("missing.jsonl").string()},
        {{"--script", path("bad.jsonl").string()},
         "--script: " + path("bad.jsonl").string() + ": line 3: unknown application event \"pause\""},
        {{"--script", path("huge.jsonl").string()},
         "--script: " + path("huge.jsonl").string() + ": line 1: a number out of range"},
        {{"--language"}, "--language needs a value"},
        {{"--language", "de/../x"}, "--language needs a language code"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ParsedArguments r =
            parseArguments(c.args, env({{"HOME", "/h"}, {"KOVIRA_RES_DIR", path("res").string()}}));
        EXPECT_FALSE(r.options);
        EXPECT_FALSE(r.help);
        // Searching backwards from position 0 can match just at the start, so this asks whether
        // the error begins with the message.
        EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << r.error;
    }
    // Resources are given here, so the missing HOME is the one thing left to complain about.
    ParsedArguments noHome = parseArguments({}, env({{"KOVIRA_RES_DIR", path("res").string()}}));
    EXPECT_EQ(noHome.error.rfind("no documents directory", 0), 0u) << noHome.error;
    ParsedArguments badRes =
        parseArguments({}, env({{"HOME", "/h"}, {"KOVIRA_RES_DIR", path("none").string()}}));
    // The message names the variable the folder came from, where the --resources case above names
    // the flag.
    EXPECT_EQ(badRes.error, "the game's resources are missing; looked in:\n  " + path("none").string() +
                                "  ($KOVIRA_RES_DIR)");
    // Missing resources give 1; the child runs further down expect 2 for a bad command line.
    EXPECT_EQ(badRes.exitCode, 1);
}

TEST_F(RunnerTest, AHeadlessRunOf600FramesWritesAWellFormedTrace) {
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     "600",
                                     "--trace",
                                     path("trace.jsonl").string(),
                                     "--console",
                                     path("console.txt").string(),
                                     "--documents",
                                     path("docs").string()};
    ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
    std::string console = read(path("console.txt"));
    EXPECT_NE(console.find("kovira: ran 600 frames\n"), std::string::npos) << console;
    EXPECT_NE(console.find("kovira: applicationExit at frame 600\n"), std::string::npos) << console;
    // The console file keeps the developers' lines; standard output has only what a
    // player should read, unless --verbose asks for everything.
    EXPECT_NE(console.find("Merge GAME\n"), std::string::npos) << console;
    // Needs KOVIRA_RES_DIR set in the test program's own environment, which the child inherits, as
    // no --resources is passed.
    EXPECT_NE(console.find("kovira: resources " + std::string(std::getenv("KOVIRA_RES_DIR")) + "\n"),
              std::string::npos)
        << console;
    // Compared whole, so one extra developer line on standard output fails the test.
    EXPECT_EQ(read(path("stdout.txt")), "kovira: ran 600 frames\n");

    auto lines = readJsonLines(path("trace.jsonl"));
    ASSERT_FALSE(lines.empty());
    // Frame numbers may repeat but not go back. 600 itself is allowed, because the exit is
    // delivered at frame 600, after the 600 frames that were asked for.
    std::int64_t last = 0;
    std::map<std::string, int> stageReady, platformCalls;
    for (const auto& j : lines) {
        ASSERT_TRUE(j["frame"].is_number_integer()) << j;
        std::int64_t frame = j["frame"];
        EXPECT_GE(frame, last) << j;
        EXPECT_LE(frame, 600) << j;
        last = frame;
        // Headless time is exactly the frame's start on the virtual clock.
        ASSERT_TRUE(j["time"].is_number()) << j;
        // At 60 frames a second, frame 600 starts at 600 * 1000 / 60 = 10000 ms; the tolerance
        // covers rounding alone.
        EXPECT_NEAR(j["time"].get<double>(), frame * 1000.0 / 60.0, 1e-6) << j;
        EXPECT_TRUE(j["name"].is_string()) << j;
        // Apart from a platform call's arguments the trace stays flat. The JSON library counts
        // null as a primitive, so null is ruled out separately.
        for (const auto& [key, value] : j.items()) {
            // A platform call carries its arguments as one nested object.
            if (key == "args" && j["name"] == "platform")
                EXPECT_TRUE(value.is_object()) << j;
            else
                EXPECT_TRUE(value.is_primitive() && !value.is_null()) << key;
        }
        if (j["name"] == "stageEvent") {
            EXPECT_TRUE(j["scene"].is_string()) << j;
            if (j["phase"] == "ready") ++stageReady[j["scene"].get<std::string>()];
        }
        if (j["name"] == "platform")
            ++platformCalls[j["service"].get<std::string>() + "." + j["operation"].get<std::string>()];
    }
    // A scene that never became ready is created here with a count of 0, so both a missing and a
    // repeated event fail.
    EXPECT_EQ(stageReady["com.kovira.scene.bestExperience"], 1);
    // Start-up starts the analytics service, on the desktop too.
    EXPECT_EQ(platformCalls["analytics.init"], 1);
    // The documents directory was created and the exit saved the data there.
    EXPECT_TRUE(fs::is_directory(path("docs")));
    EXPECT_FALSE(fs::is_empty(path("docs")));
}

TEST_F(RunnerTest, ScreenshotsAreWrittenAtTheirFrames) {
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     "12",
                                     "--documents",
                                     path("docs").string(),
                                     "--screenshot",
                                     "3:" + path("a.png").string(),
                                     "--screenshot=10:" + path("b.jpg").string()};
    // Twelve frames reach past both pictures, at frames 3 and 10.
    ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
    const std::string png = read(path("a.png")), jpg = read(path("b.jpg"));
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of
    // 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    ASSERT_GT(jpg.size(), 3u);
    // A JPEG file starts with the bytes FF D8. The cast is needed because char may be signed, and
    // 0xFF would then compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(jpg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpg[1]), 0xD8);
}

TEST_F(RunnerTest, TheGameSceneIsDrawnOnEveryDeviceProfile) {
    // The tablet and phone profiles draw from the largest art ("@4", 4096-texel sheets)
    // onto large screens; each must draw the run's first frames and write its picture.
    for (const char* device : {"ipad", "android", "iphone", "desktop"}) {
        SCOPED_TRACE(device);
        const fs::path shot = path(std::string(device) + ".png");
        // The run goes ten frames past the picture at frame 70, so the drawing must also carry on
        // after it.
        std::vector<std::string> args = {"--headless",
                                         "--device",
                                         device,
                                         "--song",
                                         "density",
                                         "--frames",
                                         "80",
                                         "--documents",
                                         path(std::string("docs-") + device).string(),
                                         "--screenshot",
                                         "70:" + shot.string()};
        ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
        SDL_Surface* loaded = IMG_Load(shot.c_str());
        ASSERT_NE(loaded, nullptr) << IMG_GetError();
        // RGBA32 puts the bytes in the order red, green, blue, alpha on any machine, four to a
        // pixel, which the lookup below relies on. The loaded picture may have another layout.
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        // Dereferenced without a check, so each name in the loop has to be a known device.
        const auto profile = *platform::findDeviceProfile(device);
        // The game runs in landscape: the long side across.
        EXPECT_EQ(s->w, std::max(profile.pixelWidth, profile.pixelHeight));
        EXPECT_EQ(s->h, std::min(profile.pixelWidth, profile.pixelHeight));
        // Takes fractions of the width and height, from 0 up to but not including 1: on a picture
        // 1000 pixels wide, 0.02 gives column 20.
        auto at = [&](double fx, double fy) {
            // Rows are stepped by pitch, the length of a row in bytes, because a row can be padded
            // beyond width * 4.
            const auto* p = static_cast<const Uint8*>(s->pixels) + static_cast<int>(fy * s->h) * s->pitch +
                            static_cast<int>(fx * s->w) * 4;
            return SDL_Color{p[0], p[1], p[2], p[3]};
        };
        // The first disc waits in the middle in density's red; the corners are the
        // dark background.
        const SDL_Color middle = at(0.5, 0.5), corner = at(0.02, 0.03);
        // Bright red alone would also fit white, so the next check wants red clearly above blue.
        // The channels are added as ints, so the corner's sum cannot wrap at 255.
        EXPECT_GT(middle.r, 150) << int(middle.r) << "," << int(middle.g) << "," << int(middle.b);
        EXPECT_GT(middle.r, middle.b + 40);
        EXPECT_LT(corner.r + corner.g + corner.b, 60);
        SDL_FreeSurface(s);
    }
}

TEST_F(RunnerTest, VerboseShowsTheWholeConsoleOnStandardOutput) {
    std::vector<std::string> args = {"--headless",  "--frames",           "30",
                                     "--verbose",   "--console",          path("console.txt").string(),
                                     "--documents", path("docs").string()};
    ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
    const std::string console = read(path("console.txt"));
    EXPECT_NE(console.find("Merge GAME\n"), std::string::npos) << console;
    // With --verbose both outputs must agree to the byte, order included, where a plain run prints
    // just its closing line.
    EXPECT_EQ(read(path("stdout.txt")), console);
}

TEST_F(RunnerTest, AScriptedExitEndsAHeadlessRunAtItsFrame) {
    write("exit.jsonl", "{\"frame\": 100, \"app\": \"exit\"}\n");
    // No --frames is given, so the script's exit is what ends this run.
    std::vector<std::string> args = {
        "--headless",          "--script",  path("exit.jsonl").string(), "--documents",
        path("docs").string(), "--console", path("console.txt").string()};
    ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
    std::string out = read(path("console.txt"));
    EXPECT_NE(out.find("kovira: applicationExit at frame 100\n"), std::string::npos) << out;
    // Frames count from 0 and the one that gets the exit is finished: 0 to 100 makes 101.
    EXPECT_NE(out.find("kovira: ran 101 frames\n"), std::string::npos) << out;
}

TEST_F(RunnerTest, BadFlagsEndTheProcessWithCode2AndAMessageOnStderr) {
    // The closing brace is missing, so the first line is not JSON.
    write("bad.jsonl", "{\"frame\": 1, \"app\": \"exit\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // In the last case the command line itself is good, but the trace file's folder does not
    // exist. That failure shows up when the file is opened, and still ends with code 2.
    const Case cases[] = {
        {{"--headless", "--frames", "ten"}, "kovira: --frames needs a whole number >= 0, not \"ten\""},
        {{"--headless", "--wobble"}, "kovira: unknown flag --wobble"},
        {{"--headless", "--script", path("bad.jsonl").string()}, ": line 1: not JSON"},
        {{"--headless", "--device", "pager"}, "kovira: unknown device \"pager\""},
        {{"--headless", "--frames", "1", "--trace", path("no/such/dir/t.jsonl").string(), "--documents",
          path("docs").string()},
         "kovira: cannot write the trace file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(runKovira(c.args, dir_), 2);
        std::string err = read(path("stderr.txt"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The message belongs on standard error alone, so output piped elsewhere stays empty.
        EXPECT_EQ(read(path("stdout.txt")), "");
    }
    // Help that was asked for is a success: code 0, with the text on standard output.
    EXPECT_EQ(runKovira({"--help"}, dir_), 0);
    EXPECT_NE(read(path("stdout.txt")).find("Usage: kovira"), std::string::npos);
}

TEST_F(RunnerTest, MissingResourcesEndWith1NamingTheFolderAndVersionPrintsTheProjectsVersion) {
    // The flags are well formed, so this is code 1 and not the 2 of a bad command line.
    EXPECT_EQ(runKovira({"--headless", "--frames", "1", "--resources", path("gone").string()}, dir_), 1);
    const std::string err = read(path("stderr.txt"));
    EXPECT_NE(err.find("the game's resources are missing; looked in:\n  " + path("gone").string()),
              std::string::npos)
        << err;
    EXPECT_EQ(read(path("stdout.txt")), "");
    // --version wins over flags that would fail, and needs no resources.
    EXPECT_EQ(runKovira({"--version", "--resources", path("gone").string()}, dir_), 0);
    EXPECT_EQ(read(path("stdout.txt")), std::string("kovira ") + KOVIRA_VERSION + "\n");
}

TEST_F(RunnerTest, ATerminationSignalDeliversExitAndEndsTheProcessCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        fs::path console = path(name + ".txt"), trace = path(name + ".jsonl");
        // So many frames cannot run out within the test, so the exit has to come from the signal.
        // Both signals use the same documents folder, and the second run starts on the data the
        // first one saved.
        Child child = Child::spawn({"--headless", "--frames", "1000000000000", "--console", console.string(),
                                    "--trace", trace.string(), "--documents", path("docs").string()},
                                   dir_);
        ASSERT_GT(child.pid, 0);
        // The console file is opened once the handlers are in place; a signal from then
        // on must end the run through the exit event. The deadline only keeps a broken
        // build from hanging the suite.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(console) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Stops the test here if the file never came, since a signal sent before the handlers are
        // in place would prove nothing.
        ASSERT_TRUE(fs::exists(console));
        ::kill(child.pid, sig);
        // wait() gives a negative number when the signal itself killed the process, so 0 shows
        // that the program caught it and returned normally.
        EXPECT_EQ(child.wait(), 0);

        std::string text = read(console);
        EXPECT_NE(text.find("kovira: " + name + " received\n"), std::string::npos) << text;
        std::smatch m;
        // The first number is the frame of the exit and the second the frames run; the two lines
        // must follow each other directly. "frames?" also fits a run stopped in its very first
        // frame, which reads "ran 1 frame".
        ASSERT_TRUE(std::regex_search(
            text, m, std::regex("applicationExit at frame (\\d+)\nkovira: ran (\\d+) frames?")))
            << text;
        // An exit at frame 41, for example, has to report 42 frames run.
        EXPECT_EQ(std::stoull(m[2]), std::stoull(m[1]) + 1);  // the frame that saw the signal finished
        EXPECT_LT(std::stoull(m[2]), 1000000000000ull);
        // The game got the exit too: it saved its data, which the trace shows last.
        auto lines = readJsonLines(trace);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["phase"], "save") << lines.back();
        // Ties the trace to the console: the save happens in the same frame as the exit, not in a
        // later one.
        EXPECT_EQ(lines.back()["frame"].get<std::uint64_t>(), std::stoull(m[1]));
    }
}

TEST_F(RunnerTest, WithoutADisplayTheWindowFailsWithAClearMessage) {
    // SDL would fall back to an invisible off-screen window; the runner says so instead.
    int code = runKovira({"--frames", "1", "--documents", path("docs").string()}, dir_,
                         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    // The command line was good and the surroundings were not, so the code is 1, as for missing
    // resources.
    EXPECT_EQ(code, 1);
    std::string err = read(path("stderr.txt"));
    EXPECT_NE(err.find("kovira: no display to open a window on (try --headless)"), std::string::npos) << err;
    EXPECT_EQ(read(path("stdout.txt")), "");
}

TEST_F(RunnerTest, AClosedStandardOutputDoesNotKillTheRunBeforeItSaves) {
    // Output piped into a reader that has gone (`kovira … | head -1`): every print fails,
    // and the run still ends through exit, which writes the data file.
    int fds[2];
    // fds[0] is the reading end. Closing it before the child starts leaves the pipe without a
    // reader, so the child's writes fail, and they would raise SIGPIPE if it had not arranged
    // otherwise.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The pipe's writing end becomes the child's standard output. As nothing can be read from it,
    // the console file is what shows how the run went.
    Child child = Child::spawn({"--headless", "--frames", "60", "--documents", path("docs").string(),
                                "--console", path("console.txt").string()},
                               dir_, {}, fds[1]);
    ::close(fds[1]);
    // A run killed by SIGPIPE would give a negative number here.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_NE(read(path("console.txt")).find("kovira: ran 60 frames"), std::string::npos);
    EXPECT_FALSE(fs::is_empty(path("docs")));
}

// Without "model/songs.json" start-up once left a black screen, exited 0 and saved
// `first` false with empty `songs` and `scores`, so restoring the file never helped.
TEST_F(RunnerTest, AStartUpThatCannotCompleteExitsWith1AndSavesNothingItDidNotFinish) {
    // The built resources, less the track list.
    const fs::path built = KOVIRA_BINARY_DIR "/res";
    const fs::path res = path("partial");
    fs::create_directories(res / "model");
    // model is left out because a link to the whole folder would bring songs.json along. It is a
    // real directory instead, filled by the next loop with links to its other entries.
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "model")
            fs::create_directory_symlink(entry.path(), res / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(built / "model"))
        if (entry.path().filename() != "songs.json")
            fs::create_symlink(entry.path(), res / "model" / entry.path().filename());

    const std::vector<std::string> args = {"--headless", "--frames", "30", "--documents",
                                           path("docs").string()};
    // Copies the shared arguments before adding the folder, so the two runs differ in their
    // resources alone and use the same documents.
    auto with = [&](const fs::path& resources) {
        auto all = args;
        all.insert(all.end(), {"--resources", resources.string()});
        return all;
    };
    EXPECT_EQ(runKovira(with(res), dir_), 1);
    const std::string err = read(path("stderr.txt"));
    EXPECT_NE(err.find("kovira: start-up failed: model/songs.json"), std::string::npos) << err;
    const std::string out = read(path("stdout.txt"));
    EXPECT_EQ(out.find("kovira: ran 30 frames"), std::string::npos) << "the run went on: " << out;
    // The shipped files are checked before the data file is read: nothing is written, or
    // at most the untouched defaults.
    if (fs::exists(path("docs") / "nuvaData")) {
        const auto saved = nlohmann::json::parse(read(path("docs") / "nuvaData"));
        // The fallback is false, so a saved file without a "first" key fails too.
        EXPECT_EQ(saved.value("first", false), true) << saved.dump();
    }

    // With the file back, the next start seeds the track list.
    EXPECT_EQ(runKovira(with(built), dir_), 0) << read(path("stderr.txt"));
    // This run uses the folder the failed start left behind, so it shows that the failure did not
    // spoil the next start.
    const auto seeded = nlohmann::json::parse(read(path("docs") / "nuvaData"));
    // Here the fallback is true, again the value that fails, so the key must really be there.
    EXPECT_EQ(seeded.value("first", true), false);
    EXPECT_EQ(seeded["songs"].size(), 6u) << seeded.dump();
    EXPECT_EQ(seeded["scores"].size(), 6u) << seeded.dump();
}

// A broken chart once played a run without a chart and counted its time as a best.
TEST_F(RunnerTest, ABrokenShippedFileEndsStartUpWith1AndNamesTheFile) {
    const fs::path built = KOVIRA_BINARY_DIR "/res";
    const fs::path res = path("broken");
    // Directories are made for real and files are linked. The walk reaches a directory before its
    // contents, so a nested link finds its parent in place.
    for (auto it = fs::recursive_directory_iterator(built); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path target = res / fs::relative(it->path(), built);
        if (it->is_directory())
            fs::create_directories(target);
        else if (target.filename() != "flux.json")
            fs::create_symlink(it->path(), target);
    }
    // The walk skipped flux.json instead of linking it, because writing through a link would
    // overwrite the build's own chart. The text is cut off after the opening bracket, so it cannot
    // parse.
    std::ofstream(res / "model" / "songs" / "flux.json") << "{\"0\": [";
    EXPECT_EQ(runKovira({"--headless", "--frames", "30", "--song", "flux", "--resources", res.string(),
                         "--documents", path("docs").string()},
                        dir_),
              1);
    const std::string err = read(path("stderr.txt"));
    EXPECT_NE(err.find("kovira: start-up failed: model/songs/flux.json: not JSON"), std::string::npos) << err;
    // The chart is refused before anything is saved, so no best can come from this run.
    EXPECT_FALSE(fs::exists(path("docs") / "nuvaData"));
}

TEST_F(RunnerTest, AnAutoplayedRunEndedAfterThirtyOneSecondsUnlocksTheNextTrackOnTheGameOverScreen) {
    // The miss comes at 31000 ms. 2200 frames at 60 a second last about 36.7 s, which leaves room
    // for start-up, the end of the run and the overlay after it.
    std::vector<std::string> args = {"--headless",
                                     "--device",
                                     "iphone",
                                     "--song",
                                     "density",
                                     "--autoplay-miss-at",
                                     "31000",
                                     "--frames",
                                     "2200",
                                     "--trace",
                                     path("trace.jsonl").string(),
                                     "--documents",
                                     path("docs").string()};
    ASSERT_EQ(runKovira(args, dir_), 0) << read(path("stderr.txt"));
    // -1 stands for an event not seen. If "over" were missing, over - init would be negative and
    // the lower bound below would fail.
    double init = -1, over = -1, overlay = -1;
    std::vector<std::string> requests;
    std::string logged;
    for (const auto& j : readJsonLines(path("trace.jsonl"))) {
        // The name is tested first because a const json must hold the key it is asked for, and
        // "phase" is looked up just on events that carry it. A repeated event would replace the
        // earlier time.
        if (j["name"] == "gameEvent" && j["phase"] == "init") init = j["time"];
        if (j["name"] == "gameEvent" && j["phase"] == "over") over = j["time"];
        if (j["name"] == "stageEvent" && j["phase"] == "render" && j["scene"] == "com.kovira.gameOver")
            overlay = j["time"];
        if (j["name"] != "platform" || !j.contains("args")) continue;
        // A const json's operator[] must not be asked for a key it lacks: value() is.
        const auto& a = j["args"];
        // Collects the commands in trace order, so the final check also fixes that the score goes
        // out before the achievement.
        if (j.value("service", "") == "gameNetwork" && j.value("operation", "") == "request")
            requests.push_back(a.value("command", ""));
        if (j.value("service", "") == "analytics" && a.value("event", "") == "DENSITY" &&
            a.contains("params"))
            logged = a["params"].value("time", "");
    }
    ASSERT_GE(init, 0);
    // The run lasts its 31 s plus the bars' growth and the next disc's pause and drag.
    EXPECT_GT(over - init, 31000);
    EXPECT_LT(over - init, 33000);
    // The overlay is due 300 ms after the end. A frame lasts about 16.7 ms, so 17 allows it to
    // land one frame early or late.
    EXPECT_NEAR(overlay - over, 300, 17);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.substr(0, 3), "31:");  // past the 30.00 s that opens the next track
    // Compared as a whole list, so a post sent twice fails as well as a missing one.
    EXPECT_EQ(requests, (std::vector<std::string>{"setHighScore", "unlockAchievement"}));
}
