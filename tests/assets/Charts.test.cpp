// Checks the six authored charts: each loads through the format check, sits on the
// music's phrases, loops where the music loops, and together they use every pattern
// and grow harder track by track.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/Tables.hpp"
#include "controller/BeatManager.hpp"
#include "io/Resources.hpp"
#include "patterns/layout.hpp"
#include "patterns/movement.hpp"
#include "scene/game/Chart.hpp"
#include "scene/game/ChartPlayer.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::scene::game {
namespace {

// The music is made of 8-bar phrases; a phrase is 64 eighth notes, the chart's unit.
constexpr double kPhraseKeys = 64;

// One row of the song list. skip stays a raw Value because a song may have none; the tests ask for
// its number and pass over songs without one.
struct Song {
    std::string name;
    double bpm;
    Value skip;
};

// Keeps the order of the file. The difficulty test depends on that, since it compares each song
// with the one before it.
std::vector<Song> songList(core::Runtime& rt) {
    std::vector<Song> songs;
    const TableRef list = io::load(rt, "model/songs.json").get("songs").asTable();
    for (const auto& s : list->items())
        songs.push_back({s.get("name").asText(), s.get("bpm").asNumber(), s.get("skip")});
    return songs;
}

// Colours an entry can put on the ring: the layouts' own counts, or `colors`.
int colorsOf(const ChartEntry& e) {
    // An entry that names no colour count is taken to use one colour.
    auto colorsParam = [&] {
        auto n = e.params.get("colors").number();
        return n ? static_cast<int>(*n) : 1;
    };
    int n = 0;
    if (e.layout.isText()) {
        // These layouts bring their own number of colours, whatever the entry's parameters say.
        // Any other named layout goes by the parameter.
        static const std::map<std::string, int> fixed{{"quarters", 4}, {"mixUp", 6}, {"halves", 2}, {"everyOther", 2}};
        auto it = fixed.find(e.layout.asText());
        n = it != fixed.end() ? it->second : colorsParam();
    }
    // These two movements use the parameter as well, so the larger count holds: "halves" with
    // "toggle" and colors 3 counts as 3, not 2.
    if (e.movement.isText() && (e.movement.asText() == "toggle" || e.movement.asText() == "twoLightsSplit"))
        n = std::max(n, colorsParam());
    return n;
}

bool moves(const ChartEntry& e) { return e.movement.isText() && e.movement.asText() != "none"; }

struct Difficulty {
    double movesPerSecond = 0;  // pattern changes the player must follow
    int colors = 0;             // most colours on the ring at once
    // Lower is quicker. It starts at 32, the length of a whole note, so a chart in which nothing
    // moves keeps the gentlest value.
    int fastest = 32;           // counts per note of the quickest moving entry
};

// Adds up how often patterns change over one loop and divides by the loop's length in seconds.
// Dividing by time makes songs of different length and tempo comparable.
Difficulty difficultyOf(const Chart& chart, double bpm) {
    Difficulty d;
    const auto& sections = chart.sections();
    double changes = 0;
    // Stops one short of the end: the last section is the loop point and serves only as the end of
    // the one before it.
    for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
        double span = static_cast<double>(sections[i + 1].startCount() - sections[i].startCount());
        for (const auto& e : sections[i].entries) {
            d.colors = std::max(d.colors, colorsOf(e));
            if (!moves(e)) continue;
            // An entry that moves every 16 counts through a section of 512 counts adds 32 changes.
            // Each moving entry in a section adds its own share for the full span.
            changes += span / countsPerNote(e.beatLength);
            d.fastest = std::min(d.fastest, countsPerNote(e.beatLength));
        }
    }
    // A beat has 8 counts, so 960 counts at 120 bpm last 960 × 60 / 120 / 8 = 60 seconds.
    double seconds = static_cast<double>(chart.loopCount()) * 60.0 / bpm / 8.0;
    d.movesPerSecond = changes / seconds;
    return d;
}

// BEAT.count for count n, flagged as the beat clock flags it, straight to a player.
void deliver(ChartPlayer& player, const TableRef& beatCount, long long n) {
    auto f = controller::BeatManager::flagsFor(n);
    beatCount->set("beatCount", n);
    // Every flag is written each time, false ones too. Callers reuse one table for all counts, and
    // a flag left out would keep its value from the count before.
    for (auto [name, on] : {std::pair{"thirtysecond", f.thirtysecond}, {"sixteenth", f.sixteenth},
                            {"eighth", f.eighth}, {"quarter", f.quarter}, {"half", f.half}, {"whole", f.whole}})
        beatCount->set(name, on);
    player.handle(beatCount);
}

struct ChartsTest : ::testing::Test {
    // Members are built in the order they are declared: rt refers into t, and songs is read
    // through rt, so t has to stay first.
    test::TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    std::vector<Song> songs = songList(rt);
};

TEST_F(ChartsTest, EveryTrackHasAChartInTheFormatOnTheMusicsPhrases) {
    ASSERT_EQ(songs.size(), 6u);
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        Chart chart = Chart::load(rt, song.name);  // throws with the place of any format fault
        EXPECT_TRUE(chart.faults().empty()) << chart.faults().front();
        const auto& sections = chart.sections();
        ASSERT_GE(sections.size(), 2u);
        // Section beats are in eighth notes: 64 and 128 pass, while 96 leaves a remainder of 32
        // and fails.
        for (const auto& s : sections) EXPECT_EQ(std::fmod(s.beat, kPhraseKeys), 0.0) << "section " << s.beat;
        EXPECT_EQ(sections.front().beat, 0);
        EXPECT_TRUE(sections.back().entries.empty()) << "the loop point's entries would never be used";
        for (std::size_t i = 0; i + 1 < sections.size(); ++i)
            EXPECT_TRUE(sections[i].entries.front().layout.isText())
                << "section " << sections[i].beat << " starts from whatever the last pattern left";

        // The chart loops where the music does: its length in eighth notes.
        const auto music = test::resourceDir() / "music" / (song.name + ".mp3");
        SF_INFO info{};
        SNDFILE* file = sf_open(music.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << music;
        sf_close(file);
        // Seconds times beats per second times two eighths per beat: one minute at 120 bpm is 240
        // eighth notes. The tolerance of 4 below is half a bar.
        double musicKeys = static_cast<double>(info.frames) / info.samplerate * song.bpm / 60.0 * 2.0;
        EXPECT_NEAR(sections.back().beat, musicKeys, 4.0) << "the music is " << musicKeys << " eighth notes long";
    }
}

TEST_F(ChartsTest, TogetherTheChartsUseEveryLayoutMovementAndDistribution) {
    std::set<std::string> layouts, movements, distributions, lengths;
    for (const auto& song : songs) {
        const Chart chart = Chart::load(rt, song.name);
        for (const auto& s : chart.sections())
            for (const auto& e : s.entries) {
                if (e.layout.isText()) layouts.insert(e.layout.asText());
                // A movement that is not text means the same as "none", so it is filed under that
                // name.
                movements.insert(e.movement.isText() ? e.movement.asText() : "none");
                if (auto d = e.params.get("distribution").text()) distributions.insert(*d);
                lengths.insert(beatLengthName(e.beatLength));
            }
    }
    // The expected names come from the pattern code itself, so a newly added layout or movement
    // fails here until some chart uses it.
    for (const auto& name : patterns::Layout::names()) EXPECT_TRUE(layouts.count(name)) << name;
    for (const auto& name : patterns::Movement::names()) EXPECT_TRUE(movements.count(name)) << name;
    for (const char* name : {"adjacent", "opposite", "even"}) EXPECT_TRUE(distributions.count(name)) << name;
    for (const char* name : {"whole", "half", "quarter", "eighth", "sixteenth", "thirtysecond"})
        EXPECT_TRUE(lengths.count(name)) << name;
}

TEST_F(ChartsTest, DifficultyRisesFromTheFirstTrackToTheLast) {
    std::vector<Difficulty> all;
    for (const auto& song : songs) {
        all.push_back(difficultyOf(Chart::load(rt, song.name), song.bpm));
        std::printf("%-10s %.2f pattern changes/s, up to %d colours, quickest moving note %d counts\n",
                    song.name.c_str(), all.back().movesPerSecond, all.back().colors, all.back().fastest);
    }
    // The first track is gentle: one colour, nothing moving faster than a half note.
    EXPECT_EQ(all.front().colors, 1);
    // With 32 counts to a whole note, a half note is 16. A smaller number would be a quicker
    // movement.
    EXPECT_GE(all.front().fastest, 16);
    for (std::size_t i = 1; i < all.size(); ++i) {
        SCOPED_TRACE(songs[i].name);
        // Pattern changes must rise with every track, while the colours and the quickest note may
        // stay level from one track to the next.
        EXPECT_GT(all[i].movesPerSecond, all[i - 1].movesPerSecond);
        EXPECT_GE(all[i].colors, all[i - 1].colors);
        EXPECT_LE(all[i].fastest, all[i - 1].fastest);
    }
}

TEST_F(ChartsTest, ASeekIntoATrackLandsWhereTheChartCanGoOn) {
    for (const auto& song : songs) {
        auto skip = song.skip.number();
        if (!skip) continue;
        SCOPED_TRACE(song.name);
        Chart chart = Chart::load(rt, song.name);
        // The count the beat clock seeks to (floor(ms / tick length)).
        const double tick = 60000.0 / song.bpm / 8.0;
        // At 120 bpm a tick lasts 62.5 ms, so a skip of 30 seconds lands on count 480. Rounding
        // down matters near a switch, where one count decides which side the seek falls on.
        const auto n = static_cast<long long>(std::floor(*skip * 1000.0 / tick));
        EXPECT_GT(n, chart.sections().front().startCount());
        EXPECT_LT(n, chart.loopCount());
        // Never inside a lead-in: from (switch, start] the next switch would be missed.
        for (std::size_t i = 2; i < chart.sections().size(); ++i)
            EXPECT_FALSE(n > chart.switchCount(i) && n <= chart.sections()[i - 1].startCount())
                << "the seek to count " << n << " lands in the lead-in of section " << chart.sections()[i - 1].beat;
    }
}

TEST_F(ChartsTest, EveryChartPlaysRoundItsLoopWithSomethingToHitAtAllTimes) {
    // The players need the colour table in place before they build patterns, and the fixed seed
    // makes any random choices the same on every run.
    rt.C()->set("COLORS", app::makeColors());
    rt.random().seed(11);
    auto beatCount = t.event("BEAT", "count");
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        int empties = 0;
        std::size_t fires = 0, fewestLit = 8;
        std::set<std::string> colours;
        // The listener writes to this round's local counters by reference. It has to be
        // unsubscribed before the round ends, or a later event would write to variables that no
        // longer exist.
        auto onPattern = t.dispatcher().listen(rt.constant("PATTERN"), [&](const TableRef& e) {
            if (e->get("phase") == Value("empty")) ++empties;
            if (e->get("phase") != Value("fire")) return;
            ++fires;
            std::size_t lit = 0;
            for (const auto& c : e->get("panelData").asTable()->items())
                if (c.get("name") != Value("black")) {
                    ++lit;
                    colours.insert(c.get("name").asText());
                }
            // Keeps the smallest number of panels that were not black in any fired pattern, so a
            // single sparse pattern is enough to fail the check below.
            fewestLit = std::min(fewestLit, lit);
        });
        ChartPlayer player(rt);
        player.play(Chart::load(rt, song.name), song.name, 60000.0 / song.bpm / 8.0);
        const long long loop = player.chart()->loopCount();
        std::size_t visited = 1;
        auto tick = [&](long long n) {
            deliver(player, beatCount, n);  // any pattern error fails the test here
            // Moves on only when the player stands exactly one section further. If it jumped over
            // a section, visited would stay behind and the check after the loop would fail.
            if (player.current() == visited + 1) ++visited;
        };
        for (long long n = 4; n <= loop; ++n) tick(n);
        EXPECT_EQ(visited, player.chart()->sections().size() - 1) << "every section is reached in order";
        EXPECT_EQ(empties, 1);
        // Passing the loop count has brought the player back to where a fresh round begins.
        EXPECT_EQ(player.current(), 1u);
        // The listener is still active, so the patterns of this second stretch count towards
        // fires, colours and fewestLit too.
        for (long long n = 2; n <= 300; ++n) tick(n);  // and round again after the loop
        EXPECT_GT(fires, 100u);
        EXPECT_GE(fewestLit, 2u) << "a fired pattern leaves fewer than two panels to hit";
        if (song.name == songs.front().name) {
            EXPECT_EQ(colours.size(), 1u);
        }
        // Done before the second player starts, so the patterns it fires while seeking are not
        // added to the figures above.
        t.dispatcher().unsubscribe(rt.constant("PATTERN"), onPattern);

        if (auto skip = song.skip.number()) {
            // Seeking in as the run does, the chart still reaches its next section.
            ChartPlayer seeking(rt);
            seeking.play(Chart::load(rt, song.name), song.name, 60000.0 / song.bpm / 8.0);
            const auto n = static_cast<long long>(std::floor(*skip * 1000.0 / (60000.0 / song.bpm / 8.0)));
            seeking.advance(n);
            const std::size_t from = seeking.current();
            // The search is limited to 1024 counts, which is 256 eighth notes or four phrases.
            // Without a limit, a player stuck after the seek would keep the test running forever.
            for (long long c = n; c <= n + 1024 && seeking.current() == from; ++c) deliver(seeking, beatCount, c);
            EXPECT_EQ(seeking.current(), from + 1);
        }
    }
}

}  // namespace
}  // namespace kovira::scene::game
