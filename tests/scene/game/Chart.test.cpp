/*
 * Pins down how chart JSON becomes ordered sections of entries, and on which counts the section
 * switches and the loop fall. Most tests build a chart from inline JSON, while the last loads one
 * by track name through a runtime. Failures come at two levels: broken structure or timing throws
 * ChartError for the whole chart, whereas a bad layout, movement or parameter is recorded on its
 * entry and the chart still loads. Section starts are written in beats, and the clock counts four
 * to a beat.
 */
#include "scene/game/Chart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

namespace kovira::scene::game {
namespace {

// The label "test" comes back in messages as "chart test", which the error tests match.
Chart parse(const std::string& json) { return Chart::fromValue(parseJson(json), "test"); }

// Catches ChartError alone, so an exception of another type escapes and fails the test. The
// fallback text matches none of the expected messages, so an accepted chart fails too.
std::string errorOf(const std::string& json) {
    try {
        parse(json);
    } catch (const ChartError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Chart, SortsSectionsByTheNumberOfTheirKey) {
    // The keys are out of order on purpose. Sorted as text, "100" would come before "12.5" and
    // "16". The last section may be an empty list.
    Chart c = parse(R"({"100": [{"beatLength": "quarter"}], "16": [{"beatLength": "half"}],
                        "0": [{"beatLength": "whole", "layout": "flood"}], "12.5": [{"beatLength": "eighth"}],
                        "200": []})");
    std::vector<double> beats;
    for (const auto& s : c.sections()) beats.push_back(s.beat);
    EXPECT_EQ(beats, (std::vector<double>{0, 12.5, 16, 100, 200}));
    EXPECT_EQ(c.sections()[0].entries[0].layout, Value("flood"));
    EXPECT_TRUE(c.sections()[0].entries[0].movement.isNil());
    // 16 beats at four counts each are 64, and 12.5 beats still land on a whole count, 50.
    EXPECT_EQ(c.sections()[2].startCount(), 64);
    EXPECT_EQ(c.sections()[1].startCount(), 50);
}

TEST(Chart, SwitchesLeadInByTheFirstEntrysLengthAndLoopsOnTheLastKey) {
    struct Case {
        const char* length;
        long long leadIn;
    };
    // One note length, except two for eighth and sixteenth.
    for (const Case& c : {Case{"whole", 32}, Case{"half", 16}, Case{"quarter", 8}, Case{"eighth", 8},
                          Case{"sixteenth", 4}, Case{"thirtysecond", 1}}) {
        SCOPED_TRACE(c.length);
        // The second section holds a further entry of a whole note. If that entry set the lead-in,
        // the switch would come at 32 for every case.
        Chart chart = parse(std::string(R"({"0": [{"beatLength": "quarter"}], "16": [{"beatLength": ")") +
                            c.length + R"("}, {"beatLength": "whole"}], "48": [{"beatLength": "quarter"}]})");
        // switchCount() numbers sections from 1, so 2 is the one keyed "16", starting at count 64.
        // A first entry of a half note switches in at 64 − 16 = 48.
        EXPECT_EQ(chart.switchCount(2), 64 - c.leadIn);
        // The last key is the loop point and gets no lead-in, even though it has a quarter-note
        // entry here: 48 × 4 = 192.
        EXPECT_EQ(chart.switchCount(3), 192);
        EXPECT_EQ(chart.loopCount(), 192);
        EXPECT_EQ(leadIn(*beatLengthFromName(c.length)), c.leadIn);
    }
    // The chart begins in section 1, so there is no switch into it to ask for.
    EXPECT_THROW(parse(R"({"0": [{"beatLength": "quarter"}], "16": []})").switchCount(1), ChartError);
}

TEST(Chart, KeepsTheEntrysParamsRecordItself) {
    // A layout writes back into its entry's params (halves keeps its reduced deg).
    Value json =
        parseJson(R"({"0": [{"beatLength": "half", "layout": "halves", "params": {"deg": 200}}], "16": []})");
    Chart chart = Chart::fromValue(json, "test");
    // Lists in the parsed value count from 1 and entries from 0, so both sides name the same
    // entry.
    EXPECT_EQ(chart.sections()[0].entries[0].params, json.get("0").at(1).get("params"));
}

TEST(Chart, RefusesWhatBreaksTheFormatAndSaysWhere) {
    // The key is 10^308, which a double can still hold (the largest is about 1.8 × 10^308), but
    // four counts to the beat take it out of range. The string must outlive the table below, which
    // keeps only its c_str() pointer.
    const std::string bigKey =
        R"({"0": [{"beatLength": "quarter"}], "1)" + std::string(308, '0') + R"(": []})";
    struct Case {
        const char* json;
        const char* message;
    };
    // Each message is a fragment to be found in the full text. The figures follow from start minus
    // lead-in: key "1" is count 4, less 8 for a quarter note, giving -4. Key "17" is 68 − 32 = 36
    // for a whole note, before the 64 − 1 = 63 of the section ahead of it. "16.1" would be count
    // 64.4, and "0.0" is count 0 again.
    const Case cases[] = {
        {R"([{"beatLength": "quarter"}])", "must be an object of section starts"},
        {R"({"0": [{"beatLength": "quarter"}]})", "needs at least two section starts"},
        {R"({"zero": [{"beatLength": "quarter"}], "16": []})",
         "section \"zero\": a section start must be a decimal"},
        {R"({"-4": [{"beatLength": "quarter"}], "16": []})", "a section start must be a decimal number"},
        {R"({"1e2": [{"beatLength": "quarter"}], "160": []})", "a section start must be a decimal number"},
        {R"({"0": [{"beatLength": "quarter"}], "16.1": []})", "must fall on a beat-clock count"},
        // Beyond the largest double: refused as a chart error, not a conversion's exception.
        {bigKey.c_str(), "section \"1000000000000000000000000000000000000000"},
        {bigKey.c_str(), "the start lies beyond any beat-clock count"},
        {R"({"0": [{"beatLength": "quarter"}], "0.0": [], "16": []})",
         "two section starts name the same count 0"},
        {R"({"0": {"beatLength": "quarter"}, "16": []})",
         "section \"0\": the section must be a list of entries"},
        {R"({"0": ["quarter"], "16": []})", "section \"0\", entry 1: an entry must be a record"},
        {R"({"0": [{"beatLength": "quarter"}, {"beatLength": "triplet"}], "16": []})",
         "section \"0\", entry 2: beatLength must be one of whole, half"},
        {R"({"0": [{"layout": "flood"}], "16": []})", "beatLength must be one of"},
        {R"({"0": [{"beatLength": "quarter"}], "16": [], "32": []})", "section 16: needs at least one entry"},
        // A switch the clock never delivers, or one that comes with the one before it,
        // would leave the ring in one section for the rest of the run.
        {R"({"0": [{"beatLength": "quarter"}], "1": [{"beatLength": "quarter"}], "16": []})",
         "section 1: the ring would switch to it at count -4, before the first count the clock delivers"},
        {R"({"0": [{"beatLength": "quarter"}], "16": [{"beatLength": "thirtysecond"}], "17": [{"beatLength": "whole"}],
             "32": []})",
         "section 17: the ring would switch to it at count 36, not after the switch to the section before it "
         "(63)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string message = errorOf(c.json);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // rfind from position 0 tests for a prefix: the message must open with the chart's label.
        EXPECT_EQ(message.rfind("chart test", 0), 0u) << message;
    }
}

TEST(Chart, AFaultInOneEntryTakesOutThatEntryOnlyAndSaysWhere) {
    struct Case {
        const char* entry;
        const char* message;
    };
    // A bad beatLength is not among these, because it refuses the whole chart: a section's switch
    // is worked out from its first entry's length.
    const Case cases[] = {
        {R"({"beatLength": "quarter", "layout": "spiral"})", "layout \"spiral\" is not one of flood"},
        {R"({"beatLength": "quarter", "movement": "spin"})", "movement \"spin\" is not one of"},
        {R"({"beatLength": "quarter", "params": "fast"})", "params must be a record"},
        {R"({"beatLength": "quarter", "params": {"colors": 7}})",
         "colors must be a whole number from 1 to 6, got 7"},
        {R"({"beatLength": "quarter", "params": {"colors": 0}})", "colors must be a whole number"},
        {R"({"beatLength": "quarter", "params": {"colors": 2.5}})", "colors must be a whole number"},
        {R"({"beatLength": "quarter", "params": {"quantity": 9}})",
         "quantity must be a whole number from 1 to 8"},
        {R"({"beatLength": "quarter", "params": {"position": [2, 9]}})",
         "position entries must be panel numbers from 1 to 8, got 9"},
        {R"({"beatLength": "quarter", "params": {"position": [0]}})", "position entries must be"},
        {R"({"beatLength": "quarter", "params": {"position": 3}})",
         "position must be a list of panel numbers"},
        {R"({"beatLength": "quarter", "params": {"distribution": "spread"}})",
         "distribution must be \"adjacent\", \"opposite\" or \"even\""},
        {R"({"beatLength": "quarter", "params": {"deg": "north"}})", "deg must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The faulty entry sits second in the second section, between sound ones.
        const std::string json = R"({"0": [{"beatLength": "quarter", "layout": "flood"}],
                                      "16": [{"beatLength": "eighth", "layout": "flood"}, )" +
                                 std::string(c.entry) + R"(, {"beatLength": "half", "movement": "toggle"}],
                                      "32": []})";
        const Chart chart = parse(json);
        ASSERT_EQ(chart.sections().size(), 3u);
        const auto& entries = chart.sections()[1].entries;
        // The faulty entry stays in the list, so the entries after it keep their positions.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_FALSE(entries[0].fault);
        ASSERT_TRUE(entries[1].fault);
        EXPECT_FALSE(entries[2].fault);
        EXPECT_FALSE(chart.sections()[0].entries[0].fault);
        // Just one fault is listed, with the same text the entry carries. The assertion also makes
        // the [0] below valid.
        ASSERT_EQ(chart.faults(), std::vector<std::string>{*entries[1].fault});
        const std::string& fault = chart.faults()[0];
        // Messages number entries from 1, so entries[1] is reported as entry 2.
        EXPECT_EQ(fault.rfind("chart test, section \"16\", entry 2: ", 0), 0u) << fault;
        EXPECT_NE(fault.find(c.message), std::string::npos) << fault;
        // The first entry is an eighth note with a lead-in of 8, so the switch comes at count 56.
        EXPECT_EQ(chart.switchCount(2), 64 - 8);  // the section itself still switches in
    }
}

TEST(Chart, LoadsATrackByNameAndRefusesOthersClearly) {
    test::TestRuntime t;
    t.loaded();
    EXPECT_EQ(Chart::pathFor("density"), "model/songs/density.json");
    EXPECT_GE(Chart::load(t.rt(), "density").sections().size(), 2u);

    struct Case {
        const char* name;
        const char* message;
    };
    // A well-formed name with no file behind it reports the path and the system's reason. The
    // others are refused as names, including one that already has the extension pathFor() adds.
    for (const Case& c :
         {Case{"nosuchtrack", "chart model/songs/nosuchtrack.json: No such file or directory"},
          Case{"../songs", "chart: \"../songs\" is not a track name"},
          Case{"", "chart: \"\" is not a track name"}, Case{"density.json", "is not a track name"}}) {
        SCOPED_TRACE(c.name);
        try {
            Chart::load(t.rt(), c.name);
            // Reached only if the load returned. It records a failure without leaving the loop, so
            // the remaining names are still tried.
            ADD_FAILURE() << "loaded";
        } catch (const ChartError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kovira::scene::game
