/*
 * Checks the one-line JSON records written for game events and for platform calls. Where the order
 * of fields matters the whole line is compared as text; elsewhere the line is parsed and single
 * fields are read. Values that can't be written, such as functions, are mixed in to show they are
 * left out.
 */
#include "app/Trace.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kovira;
using kovira::app::traceLine;

namespace {

// An object with nothing in it, used as a field value that is not a scalar.
struct Probe : Object {};

}  // namespace

TEST(Trace, ALineHoldsFrameTimeNameAndPhaseFirstThenTheScalarFields) {
    auto event = Table::record({{"name", "gameEvent"},
                                {"phase", "over"},
                                {"time", 1234.5},
                                {"score", 1234},
                                {"best", true},
                                {"song", "flux"},
                                {"colors", Table::list({1, 2})},
                                {"target", Value(std::make_shared<Probe>())},
                                {"callback", Value::function([](const Args&) { return Value(); })}});
    // The event's own 1234.5 must win over the clock's 1233.3. After the phase the fields come in
    // name order (best, score, song), and the table, the object and the function are dropped.
    std::string line = traceLine(*event, 74, 1233.3);
    EXPECT_EQ(
        line,
        R"({"frame":74,"time":1234.5,"name":"gameEvent","phase":"over","best":true,"score":1234,"song":"flux"})");
}

TEST(Trace, WithoutATimeOfItsOwnTheRecordGetsTheClockAndMissingFieldsStayOut) {
    // A `time` that is text counts as none, so the clock's 50.0 is used.
    auto event = Table::record({{"name", "beatEvent"}, {"time", "not a number"}});
    auto j = nlohmann::json::parse(traceLine(*event, 3, 50.0));
    EXPECT_EQ(j["frame"], 3);
    EXPECT_DOUBLE_EQ(j["time"].get<double>(), 50.0);
    EXPECT_EQ(j["name"], "beatEvent");
    EXPECT_FALSE(j.contains("phase"));
}

TEST(Trace, TextThatIsNotUtf8StillGivesAValidLine) {
    // The byte E9 opens a longer UTF-8 sequence that never follows. nlohmann's default dump throws
    // on such text, so the line needs a more lenient way of writing it.
    auto event = Table::record({{"name", "dataEvent"}, {"value", std::string("caf\xe9")}});
    std::string line;
    ASSERT_NO_THROW(line = traceLine(*event, 0, 0));
    nlohmann::json parsed;
    EXPECT_NO_THROW(parsed = nlohmann::json::parse(line));
    EXPECT_TRUE(parsed["value"].is_string());
}

TEST(Trace, APlatformCallLineNestsItsArgumentsAndLeavesFunctionsOut) {
    auto args = Table::record({{"file", "sfx/Throb067.mp3"},
                               {"channel", 3},
                               {"params", Table::record({{"code", "it"}})},
                               {"listener", Value::function([](const Args&) { return Value(); })}});
    // Tables inside the arguments are kept, unlike in event lines. The whole time 200 is written
    // as 200.0, and the names are sorted at both levels.
    EXPECT_EQ(app::callTraceLine("audio", "playSFX", *args, 12, 200),
              R"({"frame":12,"time":200.0,"name":"platform","service":"audio","operation":"playSFX",)"
              R"("args":{"channel":3,"file":"sfx/Throb067.mp3","params":{"code":"it"}}})");
}
