#include "scene/game/ChartPlayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "app/Tables.hpp"
#include "controller/BeatManager.hpp"
#include "core/Data.hpp"
#include "patterns/control.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

namespace kovira::scene::game {
namespace {

using controller::BeatManager;

// What the PATTERN and GAME groups carried, in order.
struct Sent {
    long long count;  // the tick being handled (-1 outside ticks)
    std::string phase;
    std::string beatLength;
    std::vector<int> lit;  // lit panels of panelData
    Value isTutorial;
};

struct ChartPlayerTest : ::testing::Test {
    test::TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    TableRef colors = app::makeColors();
    std::vector<Sent> sent;
    long long ticking = -1;
    std::unique_ptr<ChartPlayer> player;
    TableRef beatCount;

    void SetUp() override {
        rt.C()->set("COLORS", colors);
        rt.random().seed(7);
        beatCount = t.event("BEAT", "count");
        auto record = [this](const TableRef& e) {
            Sent s{ticking,
                   e->get("phase").asText(),
                   e->get("beatLength").text().value_or(""),
                   {},
                   e->get("isTutorial")};
            if (auto panels = e->get("panelData").table())
                for (std::size_t i = 1; i <= panels->length(); ++i)
                    if (panels->at(i).get("name") != Value("black")) s.lit.push_back(static_cast<int>(i));
            if (s.phase == "fire" || s.phase == "empty" || s.phase == "layout" || s.phase == "queue")
                sent.push_back(s);
        };
        t.dispatcher().listen(rt.constant("PATTERN"), record);
        t.dispatcher().listen(rt.constant("GAME"), [this](const TableRef& e) {
            sent.push_back({ticking, "GAME." + e->get("phase").asText(), "", {}, Value()});
            // The launch pad's tutorial prompt marks the shared fire record.
            if (e->get("phase") == Value("tutorial")) t.event("PATTERN", "fire")->set("isTutorial", true);
        });
        player = std::make_unique<ChartPlayer>(rt);
    }

    void play(const char* json, const std::string& title = "test", double tickMs = 62.5) {
        player->play(Chart::fromValue(parseJson(json), title), title, tickMs);
    }

    // Delivers BEAT.count for `count` straight to the player, flags as the clock sets them.
    void tick(long long count) {
        auto f = BeatManager::flagsFor(count);
        beatCount->set("beatCount", count);
        beatCount->set("thirtysecond", f.thirtysecond);
        beatCount->set("sixteenth", f.sixteenth);
        beatCount->set("eighth", f.eighth);
        beatCount->set("quarter", f.quarter);
        beatCount->set("half", f.half);
        beatCount->set("whole", f.whole);
        ticking = count;
        player->handle(beatCount);
        ticking = -1;
    }
    void ticks(long long from, long long to) {
        for (long long c = from; c <= to; ++c) tick(c);
    }

    std::vector<Sent> phase(const std::string& name) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.phase == name) out.push_back(s);
        return out;
    }
    std::shared_ptr<BeatManager> clock() {
        return rt.require("com.kovira.controller.BeatManager").object<BeatManager>();
    }
};

// Keys 0, 16 and 48 with one entry each; C's would light all panels in six colours.
constexpr const char* kExample = R"({
    "0":  [{"beatLength": "quarter", "layout": "flood", "movement": "none"}],
    "16": [{"beatLength": "quarter", "layout": "turnOn", "movement": "smoothTurn",
            "params": {"quantity": 2, "distribution": "opposite", "direction": "left"}}],
    "48": [{"beatLength": "sixteenth", "layout": "mixUp"}]
})";

TEST_F(ChartPlayerTest, TheExampleSwitchesAt56AndLoopsAt192WithPatternEmpty) {
    play(kExample);
    EXPECT_EQ(player->current(), 1u);
    EXPECT_EQ(player->next(), 2u);
    // Activation lays out A and queues it unmoved.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].phase, "layout");
    EXPECT_EQ(sent[1].phase, "queue");
    EXPECT_EQ(sent[1].lit.size(), 8u);

    ticks(4, 55);
    EXPECT_EQ(player->current(), 1u);
    tick(56);
    EXPECT_EQ(player->current(), 2u);
    EXPECT_EQ(player->next(), 3u);
    // The first fire after the switch publishes B's layout, the next its movement.
    auto fires = phase("fire");
    ticks(57, 72);
    fires = phase("fire");
    ASSERT_GE(fires.size(), 2u);
    EXPECT_EQ(fires[fires.size() - 2].count, 64);
    EXPECT_EQ(fires[fires.size() - 2].lit, (std::vector<int>{4, 8}));
    EXPECT_EQ(fires.back().count, 72);
    EXPECT_EQ(fires.back().lit, (std::vector<int>{1, 5}));  // one panel clockwise

    ticks(73, 191);
    EXPECT_TRUE(phase("empty").empty());
    sent.clear();
    tick(192);
    // B fires on the quarter first; then the loop: empty, restart, A laid out again.
    std::vector<std::string> order;
    for (const auto& s : sent) order.push_back(s.phase);
    EXPECT_EQ(order, (std::vector<std::string>{"fire", "queue", "empty", "layout", "queue"}));
    EXPECT_EQ(clock()->count(), 1);
    EXPECT_EQ(player->current(), 1u);
    EXPECT_EQ(player->next(), 2u);

    // The clock goes on from 2; A fires its flood on the next quarter and B comes at 56 again.
    ticks(2, 56);
    fires = phase("fire");
    EXPECT_EQ(fires[1].count, 8);
    EXPECT_EQ(fires[1].lit.size(), 8u);
    EXPECT_EQ(player->current(), 2u);
    EXPECT_EQ(phase("empty").size(), 1u);
    for (const auto& f : phase("fire")) EXPECT_EQ(f.beatLength, "quarter");  // C never fires
}

TEST_F(ChartPlayerTest, LeadInsFollowTheNextSectionsFirstEntry) {
    struct Case {
        const char* length;
        long long switchAt;
    };
    for (const Case& c : {Case{"whole", 32}, Case{"half", 48}, Case{"quarter", 56}, Case{"eighth", 56},
                          Case{"sixteenth", 60}, Case{"thirtysecond", 63}}) {
        SCOPED_TRACE(c.length);
        play((std::string(R"({"0": [{"beatLength": "quarter", "layout": "flood"}],
                              "16": [{"beatLength": ")") +
              c.length + R"(", "layout": "everyOther"}], "48": []})")
                 .c_str());
        long long switched = -1;
        for (long long n = 4; n <= 100 && switched < 0; ++n) {
            tick(n);
            if (player->current() == 2) switched = n;
        }
        EXPECT_EQ(switched, c.switchAt);
    }
}

TEST_F(ChartPlayerTest, EntriesFlaggedOnOneTickFireInListOrder) {
    // The quarter entry fires first; the eighth entry then fires what it has just queued.
    play(
        R"({"0": [{"beatLength": "quarter", "layout": "turnOn", "movement": "halfTurn", "params": {"position": [1]}},
                   {"beatLength": "eighth", "movement": "smoothTurn", "params": {"direction": "left"}}],
             "64": []})");
    ticks(4, 16);
    struct Fire {
        long long count;
        std::string length;
        int lit;
        bool operator==(const Fire&) const = default;
    };
    std::vector<Fire> fires;
    for (const auto& f : phase("fire"))
        fires.push_back({f.count, f.beatLength, f.lit.empty() ? 0 : f.lit[0]});
    EXPECT_EQ(fires, (std::vector<Fire>{{4, "eighth", 1},
                                        {8, "quarter", 2},
                                        {8, "eighth", 6},
                                        {12, "eighth", 7},
                                        {16, "quarter", 8},
                                        {16, "eighth", 4}}));
}

TEST_F(ChartPlayerTest, AFailingEntryStopsOnlyItsOwnWorkOnThatTick) {
    Value json =
        parseJson(R"({"0": [{"beatLength": "quarter", "layout": "flood", "movement": "toggle", "params": {}},
                                      {"beatLength": "quarter", "movement": "none"}],
                               "16": [{"beatLength": "quarter", "layout": "everyOther"}], "32": []})");
    player->play(Chart::fromValue(json, "test"), "test", 62.5);
    // Broken after loading: the first entry's movement now throws.
    json.get("0").at(1).get("params").asTable()->set("colors", 9);
    ticks(4, 7);
    EXPECT_THROW(tick(8), patterns::PatternError);
    EXPECT_EQ(phase("fire").size(), 2u);  // the second entry still fired
    for (long long n = 9; n <= 55; ++n)
        if (n % 8) tick(n);
    EXPECT_THROW(tick(56), patterns::PatternError);
    EXPECT_EQ(player->current(), 2u);  // and the switch still came
}

TEST_F(ChartPlayerTest, TheFirstTrackRepeatsTheTutorialEveryHalfNoteUntilTheFirstCorrectHit) {
    rt.module<core::Data>("Data")->set("songs", Table::list({"density", "flux"}));
    play(kExample, "density", 62.5);  // 120 bpm: a half note is 1000 ms
    EXPECT_TRUE(player->tutorialRunning());
    t.platform->run(60 * 3 + 30);  // 3.5 s
    EXPECT_EQ(phase("GAME.tutorial").size(), 3u);

    t.dispatcher().listen(rt.constant("LIGHT"), [this](const TableRef& e) { player->handle(e); });
    t.dispatcher().send(t.event("LIGHT", "correct"));
    EXPECT_FALSE(player->tutorialRunning());
    t.platform->run(60 * 3);
    EXPECT_EQ(phase("GAME.tutorial").size(), 3u);
    ticks(4, 8);
    ASSERT_EQ(phase("fire").size(), 1u);
    EXPECT_EQ(phase("fire")[0].isTutorial, Value(false));
}

TEST_F(ChartPlayerTest, OnlyTheFirstTrackHasATutorialAndNoneOutlivesTheScene) {
    rt.module<core::Data>("Data")->set("songs", Table::list({"density", "flux"}));
    // A tutorial left unfinished on an earlier visit must not keep patterns off the panels.
    t.event("PATTERN", "fire")->set("isTutorial", true);
    play(kExample, "flux", 62.5);
    EXPECT_FALSE(player->tutorialRunning());
    ticks(4, 8);
    EXPECT_EQ(phase("fire").at(0).isTutorial, Value(false));
    t.platform->run(60 * 3);
    EXPECT_TRUE(phase("GAME.tutorial").empty());

    // Leaving the scene mid-tutorial stops the repetition and clears the flag.
    play(kExample, "density", 62.5);
    t.platform->run(70);
    EXPECT_EQ(phase("GAME.tutorial").size(), 1u);
    player->stop();
    EXPECT_EQ(t.event("PATTERN", "fire")->get("isTutorial"), Value(false));
    t.platform->run(60 * 3);
    EXPECT_EQ(phase("GAME.tutorial").size(), 1u);

    // So does a player that is simply destroyed.
    play(kExample, "density", 62.5);
    player.reset();
    t.platform->run(60 * 3);
    EXPECT_EQ(phase("GAME.tutorial").size(), 1u);
}

TEST_F(ChartPlayerTest, AWrongHitEndsTheRunOnceUntilReplay) {
    t.dispatcher().listen(rt.constant("LIGHT"), [this](const TableRef& e) { player->handle(e); });
    t.dispatcher().listen(rt.constant("GAME"), [this](const TableRef& e) { player->handle(e); });
    play(kExample);
    t.dispatcher().send(t.event("LIGHT", "wrong"));
    t.dispatcher().send(t.event("LIGHT", "wrong"));
    EXPECT_EQ(phase("GAME.over").size(), 1u);
    EXPECT_FALSE(player->acceptsLight());
    t.dispatcher().send(t.event("GAME", "replay"));
    EXPECT_TRUE(player->acceptsLight());
    t.dispatcher().send(t.event("LIGHT", "wrong"));
    EXPECT_EQ(phase("GAME.over").size(), 2u);
}

TEST_F(ChartPlayerTest, ASeekPutsTheChartWhereTheCountLandedAndFiresItAtOnce) {
    // Switches at 56 (section 2) and 184 (section 3); the chart loops at 256.
    constexpr const char* chart = R"({
        "0":  [{"beatLength": "quarter", "layout": "flood"}],
        "16": [{"beatLength": "quarter", "layout": "everyOther"}, {"beatLength": "half", "movement": "smoothTurn"}],
        "48": [{"beatLength": "eighth", "layout": "halves"}],
        "64": []})";
    struct Case {
        long long count;
        std::size_t current;
    };
    // A seek onto a switch count leaves the switch to that tick. One inside a lead-in
    // (after the switch, up to the start) takes the section it leads into, so that the
    // chart goes on instead of waiting for a switch that has gone by.
    for (const Case& c : {Case{0, 1}, Case{40, 1}, Case{56, 1}, Case{60, 2}, Case{64, 2}, Case{100, 2},
                          Case{184, 2}, Case{190, 3}, Case{256, 3}}) {
        SCOPED_TRACE(c.count);
        play(chart);
        sent.clear();
        player->advance(c.count);
        EXPECT_EQ(player->current(), c.current);
        EXPECT_EQ(player->next(), c.current + 1);
        EXPECT_EQ(phase("fire").size(), c.current == 2 ? 2u : 1u);
    }
    EXPECT_NE(t.console().find(ChartPlayer::kAdvanceWarning), std::string::npos);

    play(chart);
    player->advance(60);
    ticks(60, 184);
    EXPECT_EQ(player->current(), 3u);
    EXPECT_THROW(player->advance(257), ChartError);
}

TEST_F(ChartPlayerTest, AFaultyEntryIsReportedOnceAndSkippedWhileTheRestOfTheChartPlays) {
    // Section B's half-note entry names a movement there is none of; its layout is
    // never applied, it never fires or queues, on activation, ticks or a seek.
    play(R"({
        "0":  [{"beatLength": "quarter", "layout": "flood"}],
        "16": [{"beatLength": "quarter", "layout": "turnOn", "movement": "toggle", "params": {"quantity": 2}},
               {"beatLength": "half", "layout": "mixUp", "movement": "spin"}],
        "48": []
    })");
    ticks(4, 192);  // once round the chart, through both sections, to the loop
    ticks(2, 192);  // and round again
    player->advance(100);
    ticks(100, 120);

    const std::string console = t.console();
    const std::string fault = "chart test, section \"16\", entry 2: movement \"spin\" is not one of";
    ASSERT_NE(console.find(fault), std::string::npos) << console;
    EXPECT_EQ(console.find(fault, console.find(fault) + 1), std::string::npos) << "reported more than once";
    // Both sections fired on their quarter notes; nothing was ever fired as a half note,
    // and the faulty entry's layout never ran.
    long long inA = 0, inB = 0;
    for (const auto& s : phase("fire")) {
        EXPECT_EQ(s.beatLength, "quarter") << "at count " << s.count;
        if (s.count >= 0) (s.count > 56 && s.count <= 192 ? inB : inA) += 1;
    }
    EXPECT_GT(inA, 10);
    EXPECT_GT(inB, 20);
    // One layout per activation (A three times, B twice, the seek into B once).
    EXPECT_EQ(phase("layout").size(), 6u);
    EXPECT_EQ(player->current(), 2u);
}

TEST_F(ChartPlayerTest, AChartThatFailsToLoadStepsNothing) {
    t.dispatcher().listen(rt.constant("BEAT"), [this](const TableRef& e) { player->handle(e); });
    auto data = t.event("BEAT", "data");
    data->set("title", "nosuchtrack");
    data->set("tempoMS", 62.5);
    t.dispatcher().send(data);
    EXPECT_NE(t.console().find("model/songs/nosuchtrack.json: No such file or directory"), std::string::npos);
    EXPECT_FALSE(player->loaded());
    for (long long n = 4; n <= 64; ++n) {
        auto f = BeatManager::flagsFor(n);
        beatCount->set("beatCount", n);
        beatCount->set("quarter", f.quarter);
        t.dispatcher().send(beatCount);
    }
    EXPECT_TRUE(sent.empty());

    EXPECT_THROW(player->play(Chart::fromValue(parseJson(kExample), "t"), "t", 0), ChartError);
    data->set("tempoMS", Value());
    EXPECT_THROW(player->handle(data), ChartError);

    // Counts that are not whole numbers are refused, not cast.
    play(kExample);
    auto advance = t.event("BEAT", "advance");
    for (Value bad : {Value(4.5), Value(std::numeric_limits<double>::infinity()), Value("8"), Value()}) {
        SCOPED_TRACE(bad.toString());
        beatCount->set("beatCount", bad);
        EXPECT_THROW(player->handle(beatCount), ChartError);
        advance->set("beatCount", bad);
        EXPECT_THROW(player->handle(advance), ChartError);
    }
}

TEST_F(ChartPlayerTest, TheBeatClockDrivesTheChartRoundItsLoop) {
    auto beat = clock();
    std::vector<long long> counts;
    t.dispatcher().listen(rt.constant("BEAT"), [&](const TableRef& e) {
        if (e == beatCount) counts.push_back(e->get("beatCount").asInt());
        ticking = e == beatCount ? e->get("beatCount").asInt() : -1;
        player->handle(e);
        ticking = -1;
    });
    // BEAT.data loads the track's chart: density opens with a flood on whole notes.
    beat->init(Table::record({{"name", "density"}, {"bpm", 120}}));
    ASSERT_TRUE(player->loaded());
    EXPECT_EQ(player->tickLength(), 62.5);
    beat->begin(0);
    t.platform->run(60 * 3);
    ASSERT_FALSE(phase("fire").empty());
    EXPECT_EQ(phase("fire")[0].count, 32);
    EXPECT_EQ(phase("fire")[0].beatLength, "whole");
    EXPECT_EQ(phase("fire")[0].lit.size(), 8u);

    // A short chart round its loop on the running clock: 192 counts are 12 s.
    play(kExample);
    counts.clear();
    sent.clear();
    t.platform->run(60 * 13);
    auto loop = std::find(counts.begin(), counts.end(), 192);
    ASSERT_NE(loop, counts.end());
    ASSERT_NE(loop + 1, counts.end());
    EXPECT_EQ(*(loop + 1), 1) << "the tick after the loop is the music's count 1 again";
    ASSERT_EQ(phase("empty").size(), 1u);
    EXPECT_EQ(phase("empty")[0].count, 192);
}

}  // namespace
}  // namespace kovira::scene::game
