/*
 * Feeds scripts of JSON lines to a headless platform and checks what comes out the other side.
 * Text goes through Script::parse, the backend's input source calls feed on the parsed script
 * while the platform runs, and listeners record what arrives with the platform's frame number.
 * Recordings are compared as whole ordered lists or, for a single event, after a size check. The
 * malformed-input tests never run a platform: they compare the text of the ScriptError that parse
 * or load throws.
 */
#include "app/Script.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/HeadlessBackend.hpp"

using namespace kovira;
using namespace kovira::platform;
using kovira::app::Script;
using kovira::app::ScriptError;

namespace {

// App events and touches share this one shape so that a single vector also records their order
// relative to each other. An app event leaves x, y and id at zero. The defaulted equality compares
// the doubles exactly, with no tolerance.
struct Seen {
    std::uint64_t frame;
    std::string what;
    double x = 0, y = 0;
    std::uint64_t id = 0;
    bool operator==(const Seen&) const = default;
};

// A headless platform fed by the script, recording what arrives and at which frame.
struct Fed {
    std::unique_ptr<Platform> platform;
    std::vector<Seen> seen;

    // The listeners capture this, so a Fed has to stay where it was constructed; moving it would
    // leave them writing to the old object. The input source is set first because the backend is
    // then moved into the Platform.
    explicit Fed(Script script) {
        auto backend = std::make_unique<HeadlessBackend>();
        // Shared ownership keeps the script alive as long as the callback, and copies of the
        // callback would still feed from one script.
        auto shared = std::make_shared<Script>(std::move(script));
        backend->setInputSource([shared](Platform& p) { shared->feed(p); });
        platform = std::make_unique<Platform>(std::move(backend), desktopProfile());
        // Registering after the Platform is built is early enough to catch applicationStart, which
        // the tests expect as the first record, at frame 0.
        platform->addAppListener([this](AppEvent e) {
            seen.push_back({platform->frame(), appEventName(e)});
        });
        platform->setTouchHandler([this](const TouchInput& t) {
            seen.push_back({platform->frame(), touchPhaseName(t.phase), t.x, t.y, t.id});
        });
    }
};

}  // namespace

TEST(Script, DeliversAppEventsAndTouchesAtTheirFrameOrTime) {
    // Frame 3 begins at 50 ms; 2000 ms is frame 120 exactly, though 120 sums of 1000/60
    // may land a hair below it.
    Fed fed(Script::parse(R"(# a comment, then a blank line

{"frame": 2, "app": "suspend"}
{"time": 50, "touch": "began", "x": 240, "y": 160, "id": 7}
{"frame": 3, "touch": "moved", "x": 241.5, "y": -3, "id": 7}
{"frame": 4, "app": "resume"}
  {"time": 2000, "touch": "ended", "x": 10, "y": 20}
)"));
    // 200 frames run well past frame 120, where the last entry falls due.
    fed.platform->run(200);
    // The entry at 50 ms and the one for frame 3 both land on frame 3 and keep their script order.
    // The last touch gives no id in the script and arrives with id 1. The negative y comes through
    // unclamped.
    std::vector<Seen> expected = {
        {0, "applicationStart"},    {2, "applicationSuspend"}, {3, "began", 240, 160, 7},
        {3, "moved", 241.5, -3, 7}, {4, "applicationResume"},  {120, "ended", 10, 20, 1},
    };
    EXPECT_EQ(fed.seen, expected);
}

TEST(Script, AnExitEntryEndsTheRunAfterItsFrame) {
    Fed fed(Script::parse(R"({"frame": 10, "app": "exit"})"));
    // 1000 is only an upper bound. The exit arrives in frame 10, that frame still completes, and
    // the counter stops at 11.
    fed.platform->run(1000);
    EXPECT_EQ(fed.platform->frame(), 11u);
    // Start and exit make two records. The fatal assertion also keeps back() from being called on
    // an empty vector.
    ASSERT_EQ(fed.seen.size(), 2u);
    EXPECT_EQ(fed.seen.back(), (Seen{10, "applicationExit"}));
}

TEST(Script, EntriesOutOfOrderAreEachDeliveredOnceWhenDue) {
    Script script = Script::parse(R"({"frame": 5, "app": "resume"}
{"frame": 1, "app": "suspend"})");
    EXPECT_FALSE(script.finished());
    Fed fed(std::move(script));
    // Running beyond frame 5 gives an entry the chance to show up a second time if it were not
    // used up on delivery.
    fed.platform->run(8);
    std::vector<Seen> expected = {
        {0, "applicationStart"}, {1, "applicationSuspend"}, {5, "applicationResume"}};
    EXPECT_EQ(fed.seen, expected);
}

TEST(Script, MalformedLinesAreReportedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\"frame\": 1, \"app\": \"suspend\"}\n{\"frame\": 2, \"app\": \"resume\"", "line 2: not JSON"},
        {"[1, 2]", "line 1: expected a JSON object"},
        {"\n\n{\"app\": \"suspend\"}", "line 3: needs exactly one of \"frame\" and \"time\""},
        {"{\"frame\": 1, \"time\": 5, \"app\": \"suspend\"}",
         "line 1: needs exactly one of \"frame\" and \"time\""},
        {"{\"frame\": -1, \"app\": \"suspend\"}", "line 1: \"frame\" must be a whole number >= 0"},
        {"{\"frame\": 1.5, \"app\": \"suspend\"}", "line 1: \"frame\" must be a whole number >= 0"},
        {"{\"frame\": \"10\", \"app\": \"suspend\"}", "line 1: \"frame\" must be a whole number >= 0"},
        {"{\"time\": -5, \"app\": \"suspend\"}", "line 1: \"time\" must be >= 0"},
        {"{\"time\": true, \"app\": \"suspend\"}", "line 1: \"time\" must be a number"},
        {"{\"frame\": 1}", "line 1: needs exactly one of \"app\", \"touch\", \"key\" and \"pad\""},
        {"{\"frame\": 1, \"key\": \"r\", \"app\": \"exit\"}",
         "line 1: needs exactly one of \"app\", \"touch\", \"key\" and \"pad\""},
        {"{\"frame\": 1, \"key\": \"\"}", "line 1: \"key\" needs a key name"},
        {"{\"frame\": 1, \"app\": \"start\"}", "line 1: unknown application event \"start\""},
        {"{\"frame\": 1, \"app\": 3}", "line 1: \"app\" must be a text"},
        {"{\"frame\": 1, \"app\": \"exit\", \"x\": 3}", "line 1: \"x\", \"y\" and \"id\" belong to touches"},
        {"{\"frame\": 1, \"touch\": \"tapped\", \"x\": 1, \"y\": 2}",
         "line 1: unknown touch phase \"tapped\""},
        {"{\"frame\": 1, \"touch\": \"began\", \"x\": 1}", "line 1: a touch needs \"x\" and \"y\""},
        {"{\"frame\": 1, \"touch\": \"began\", \"x\": 1, \"y\": null}", "line 1: \"y\" must be a number"},
        {"{\"frame\": 1, \"touch\": \"began\", \"x\": 1, \"y\": 2, \"id\": -4}",
         "line 1: \"id\" must be a whole"},
        {"{\"frame\": 1, \"app\": \"exit\", \"fram\": 2}", "line 1: unknown key \"fram\""},
        // Numbers beyond a double overflow while the line is read.
        {"{\"frame\": 1e999, \"app\": \"exit\"}", "line 1: a number out of range"},
        {"{\"frame\": 1, \"app\": \"exit\"}\n{\"time\": 5, \"touch\": \"began\", \"x\": -1e400, \"y\": 2}",
         "line 2: a number out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Script::parse(c.text);
            // A non-fatal failure, so the remaining cases still run; the trace above adds the
            // offending text to the output.
            ADD_FAILURE() << "parsed";
        } catch (const ScriptError& e) {
            // rfind with position 0 can match only at the start, which makes this a starts-with
            // test.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(Script, LoadNamesTheFileInItsErrors) {
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("kovira-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto bad = dir / "bad.jsonl";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(bad) << "{\"frame\": 1, \"app\": \"exit\"}\n{oops}\n";
    try {
        Script::load(bad);
        ADD_FAILURE() << "loaded";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(bad.string() + ": line 2: not JSON", 0), 0u) << e.what();
    }
    EXPECT_THROW(Script::load(dir / "missing.jsonl"), ScriptError);
    EXPECT_THROW(Script::load(dir), ScriptError);  // a directory is not a readable script
    std::filesystem::remove_all(dir);
}

TEST(Script, KeyEntriesReachTheKeyListeners) {
    auto p = kovira::platform::makeHeadlessPlatform();
    auto script = kovira::app::Script::parse("{\"frame\": 2, \"key\": \"r\"}\n");
    std::vector<std::pair<std::uint64_t, std::string>> keys;
    p->addKeyListener([&](const std::string& k) { keys.emplace_back(p->frame(), k); });
    // The cast is unchecked and relies on makeHeadlessPlatform building its platform on a
    // HeadlessBackend. The lambda borrows script by reference, so the platform may run only while
    // script is in scope.
    static_cast<kovira::platform::HeadlessBackend&>(p->backend())
        .setInputSource([&](kovira::platform::Platform& pl) { script.feed(pl); });
    p->run(4);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], (std::pair<std::uint64_t, std::string>{2, "r"}));
}

TEST(Script, PadEntriesReachThePadListenersAndButtonsAlsoTheirKeys) {
    using Kind = kovira::platform::PadInput::Kind;
    auto p = kovira::platform::makeHeadlessPlatform();
    auto script = kovira::app::Script::parse(
        "{\"frame\": 1, \"pad\": \"leftx\", \"value\": 1.0}\n"
        "{\"frame\": 1, \"pad\": \"lefty\", \"value\": -0.5}\n"
        "{\"frame\": 2, \"pad\": \"a\"}\n"
        "{\"frame\": 2, \"pad\": \"x\"}\n"
        "{\"frame\": 3, \"pad\": \"connected\"}\n"
        "{\"frame\": 3, \"pad\": \"righttrigger\", \"value\": 0}\n");
    // Both listeners append to this one list, so it also fixes the order between a button and the
    // key it stands for.
    std::vector<std::string> seen;
    p->addPadListener([&](const kovira::platform::PadInput& in) {
        const char* kind = in.kind == Kind::Axis ? "axis" : in.kind == Kind::Button ? "button" : "device";
        // std::to_string prints a floating-point value with six decimals, so -0.5 is recorded as
        // "-0.500000".
        seen.push_back(std::to_string(p->frame()) + " " + kind + " " + in.name + " " +
                       std::to_string(in.value));
    });
    p->addKeyListener(
        [&](const std::string& k) { seen.push_back(std::to_string(p->frame()) + " key " + k); });
    static_cast<kovira::platform::HeadlessBackend&>(p->backend())
        .setInputSource([&](kovira::platform::Platform& pl) { script.feed(pl); });
    p->run(5);
    // Button "a" yields two records in frame 2, the pad input before its key. A button carries the
    // value 1 though its entry gives none. "connected" arrives as a device input with an empty
    // name, hence the two spaces in a row. A trigger value of 0 is delivered like any other.
    const std::vector<std::string> expected = {
        "1 axis leftx 1.000000", "1 axis lefty -0.500000", "2 button a 1.000000",         "2 key return",
        "2 button x 1.000000",   "3 device  0.000000",     "3 axis righttrigger 0.000000"};
    EXPECT_EQ(seen, expected);  // A is Enter; X stands for no key
}

TEST(Script, MalformedPadEntriesAreReported) {
    // These are fragments without the line prefix. The value -0.1 would be valid for a stick, so
    // that case shows that triggers are held to their own range of 0 to 1.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"frame": 1, "pad": "leftx"})", "needs a \"value\""},
        {R"({"frame": 1, "pad": "leftx", "value": 1.5})", "must be from -1 to 1"},
        {R"({"frame": 1, "pad": "lefttrigger", "value": -0.1})", "must be from 0 to 1"},
        {R"({"frame": 1, "pad": "a", "value": 1})", "takes no \"value\""},
        {R"({"frame": 1, "pad": "z"})", "unknown gamepad input \"z\""},
        {R"({"frame": 1, "pad": "a", "x": 3})", "belong to touches"},
        {R"({"frame": 1, "key": "r", "value": 1})", "\"value\" belongs to a gamepad"},
        {R"({"frame": 1, "pad": "a", "key": "r"})", "needs exactly one of"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        try {
            kovira::app::Script::parse(line);
            ADD_FAILURE() << "accepted";
        } catch (const kovira::app::ScriptError& e) {
            // The fragment may stand anywhere in the message, unlike the prefix match used for the
            // other malformed lines.
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}
