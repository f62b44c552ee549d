// Checks the six authored charts: each loads through the format check, sits on the
// music's phrases, loops where the music loops, together they use every pattern and
// grow harder track by track, and a player who never misses is never left waiting for
// a panel in the colour of the disc in hand.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/Tables.hpp"
#include "controller/BeatManager.hpp"
#include "core/Data.hpp"
#include "io/Resources.hpp"
#include "patterns/ColorManager.hpp"
#include "patterns/layout.hpp"
#include "patterns/movement.hpp"
#include "scene/game/Chart.hpp"
#include "scene/game/ChartPlayer.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::scene::game {
namespace {

// The music is made of 8-bar phrases; a phrase is 64 eighth notes, the chart's unit.
constexpr double kPhraseKeys = 64;

struct Song {
    std::string name;
    double bpm;
    Value skip;
    double delay;
};

std::vector<Song> songList(core::Runtime& rt) {
    std::vector<Song> songs;
    const TableRef list = io::load(rt, "model/songs.json").get("songs").asTable();
    for (const auto& s : list->items())
        songs.push_back({s.get("name").asText(), s.get("bpm").asNumber(), s.get("skip"),
                         s.get("delay").number().value_or(0)});
    return songs;
}

// Colours an entry can put on the ring: the layouts' own counts, or `colors`.
int colorsOf(const ChartEntry& e) {
    auto colorsParam = [&] {
        auto n = e.params.get("colors").number();
        return n ? static_cast<int>(*n) : 1;
    };
    int n = 0;
    if (e.layout.isText()) {
        static const std::map<std::string, int> fixed{
            {"quarters", 4}, {"mixUp", 6}, {"halves", 2}, {"everyOther", 2}};
        auto it = fixed.find(e.layout.asText());
        n = it != fixed.end() ? it->second : colorsParam();
    }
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
    for (auto [name, on] : {std::pair{"thirtysecond", f.thirtysecond},
                            {"sixteenth", f.sixteenth},
                            {"eighth", f.eighth},
                            {"quarter", f.quarter},
                            {"half", f.half},
                            {"whole", f.whole}})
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
        double musicKeys = static_cast<double>(info.frames) / info.samplerate * song.bpm / 60.0 * 2.0;
        EXPECT_NEAR(sections.back().beat, musicKeys, 4.0)
            << "the music is " << musicKeys << " eighth notes long";
    }
}

// Ring changes a section asks of the player per eighth note.
double movesPerKey(const Chart& chart, std::size_t i) {
    const auto& sections = chart.sections();
    const double span = static_cast<double>(sections[i + 1].startCount() - sections[i].startCount());
    double changes = 0;
    for (const auto& e : sections[i].entries)
        if (moves(e)) changes += span / countsPerNote(e.beatLength);
    return changes / (sections[i + 1].beat - sections[i].beat);
}

TEST_F(ChartsTest, EveryChartFollowsItsMusicsPlanSectionBySection) {
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        Chart chart = Chart::load(rt, song.name);
        const TableRef phrases = io::load(rt, "music/" + song.name + ".plan.json").get("phrases").asTable();
        ASSERT_TRUE(phrases) << "no plan beside the music";
        const auto& sections = chart.sections();
        ASSERT_EQ(sections.size(), phrases->items().size() + 1)
            << "a section for every phrase, and the loop point";
        // The drops ask for more than the breaks, intro and outro around them.
        double busy = 0, calm = 0;
        int busyCount = 0, calmCount = 0;
        for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
            EXPECT_EQ(sections[i].beat, static_cast<double>(i) * kPhraseKeys);
            const std::string kind = phrases->items()[i].asText();
            if (kind == "drop" || kind == "drop2") {
                busy += movesPerKey(chart, i);
                ++busyCount;
            } else if (kind == "break" || kind == "intro" || kind == "outro") {
                calm += movesPerKey(chart, i);
                ++calmCount;
            }
        }
        ASSERT_GT(busyCount, 0);
        ASSERT_GT(calmCount, 0);
        EXPECT_GT(busy / busyCount, calm / calmCount) << "the drops are no busier than the breaks";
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
        const auto n = static_cast<long long>(std::floor(*skip * 1000.0 / tick));
        EXPECT_GT(n, chart.sections().front().startCount());
        EXPECT_LT(n, chart.loopCount());
        // Never inside a lead-in: from (switch, start] the next switch would be missed.
        for (std::size_t i = 2; i < chart.sections().size(); ++i)
            EXPECT_FALSE(n > chart.switchCount(i) && n <= chart.sections()[i - 1].startCount())
                << "the seek to count " << n << " lands in the lead-in of section "
                << chart.sections()[i - 1].beat;
    }
}

TEST_F(ChartsTest, EveryChartPlaysRoundItsLoopWithSomethingToHitAtAllTimes) {
    rt.C()->set("COLORS", app::makeColors());
    rt.random().seed(11);
    auto beatCount = t.event("BEAT", "count");
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        int empties = 0;
        std::size_t fires = 0, fewestLit = 8;
        std::set<std::string> colours;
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
            fewestLit = std::min(fewestLit, lit);
        });
        ChartPlayer player(rt);
        player.play(Chart::load(rt, song.name), song.name, 60000.0 / song.bpm / 8.0);
        const long long loop = player.chart()->loopCount();
        std::size_t visited = 1;
        auto tick = [&](long long n) {
            deliver(player, beatCount, n);  // any pattern error fails the test here
            if (player.current() == visited + 1) ++visited;
        };
        for (long long n = 4; n <= loop; ++n) tick(n);
        EXPECT_EQ(visited, player.chart()->sections().size() - 1) << "every section is reached in order";
        EXPECT_EQ(empties, 1);
        EXPECT_EQ(player.current(), 1u);
        for (long long n = 2; n <= 300; ++n) tick(n);  // and round again after the loop
        EXPECT_GT(fires, 100u);
        EXPECT_GE(fewestLit, 2u) << "a fired pattern leaves fewer than two panels to hit";
        if (song.name == songs.front().name) {
            EXPECT_EQ(colours.size(), 1u);
        }
        t.dispatcher().unsubscribe(rt.constant("PATTERN"), onPattern);

        if (auto skip = song.skip.number()) {
            // Seeking in as the run does, the chart still reaches its next section.
            ChartPlayer seeking(rt);
            seeking.play(Chart::load(rt, song.name), song.name, 60000.0 / song.bpm / 8.0);
            const auto n = static_cast<long long>(std::floor(*skip * 1000.0 / (60000.0 / song.bpm / 8.0)));
            seeking.advance(n);
            const std::size_t from = seeking.current();
            for (long long c = n; c <= n + 1024 && seeking.current() == from; ++c)
                deliver(seeking, beatCount, c);
            EXPECT_EQ(seeking.current(), from + 1);
        }
    }
}

// A run played by a player who never misses, frame by frame at 60 a second, timed as
// the game times it: the clock's ticks on the grid from its start delay, at most one a
// frame, the count back to 1 after the chart's end; each fired pattern reaching the
// panels one note length later in whole frames (the pad's indicators cross their band
// in that time); a new disc drawn from the pool when the one before is flung. The player
// lets go as soon as the disc is in hand and a panel will show its colour, the frame
// before the disc lands to the frame after, and never misses.
constexpr double kFrameMs = 1000.0 / 60;
constexpr int kReadyFrames = 6 + 15 + 4;  // the disc's 100 ms entrance, 250 ms to react, the drag
constexpr int kFlightFrames = 3;          // release to the physics step that judges the hit
constexpr int kGraceFrames = 4;           // a panel still takes its previous colour

struct FairPlay {
    double longestWaitMs = 0;     // between two counted hits, the first from the run's start
    double waitEndsAtMs = 0;      // run time at the end of that wait
    double waitSection = 0;       // the key of the section playing then
    double longestUnshownMs = 0;  // a colour in the disc pool that no panel shows
    double unshownEndsAtMs = 0;   // run time at which that colour is first shown
    double unshownSection = 0;    // the key of the section playing then
    int wrong = 0;                // hits the player's foresight got wrong
};

FairPlay playFairly(const Song& song, std::uint32_t seed) {
    test::TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    rt.C()->set("COLORS", app::makeColors());
    rt.random().seed(seed);
    rt.module<core::Data>("Data")->set("currentSong", song.name);
    auto colors = rt.require("com.kovira.scene.game.ColorManager").object<patterns::ColorManager>();
    const TableRef beatCount = t.event("BEAT", "count");
    const double tick = 60000.0 / song.bpm / 8.0;

    // The panels and the first disc are in the track's colour when the run starts.
    TableRef disc = colors->getFirstColor();
    struct Panel {
        TableRef color, grace;
        long long changed = -100;
    };
    std::array<Panel, 8> panels;
    for (auto& p : panels) p.color = disc;
    struct Arrival {
        long long frame;
        int panel;
        TableRef color;
    };
    std::vector<Arrival> arrivals;  // in the order the indicators were fired
    long long frame = 0;
    bool looped = false;
    auto onPattern = t.dispatcher().listen(rt.constant("PATTERN"), [&](const TableRef& e) {
        if (e->get("phase") == Value("empty")) looped = true;
        if (e->get("phase") != Value("fire")) return;
        const auto length = beatLengthFromName(e->get("beatLength").asText());
        ASSERT_TRUE(length);
        const auto travel =
            static_cast<long long>(std::ceil(countsPerNote(*length) * tick / kFrameMs - 1e-9));
        const TableRef data = e->get("panelData").asTable();
        for (int i = 1; i <= 8; ++i)
            arrivals.push_back({frame + travel, i, data->at(static_cast<std::size_t>(i)).table()});
    });
    // What panel i (from 1) will show at frame `at`, from the indicators on their way.
    auto colorAt = [&](int i, long long at) {
        TableRef c = panels[static_cast<std::size_t>(i - 1)].color;
        long long latest = -1;
        for (const auto& a : arrivals)
            if (a.panel == i && a.frame <= at && a.frame >= latest) {
                latest = a.frame;
                c = a.color;
            }
        return c;
    };

    ChartPlayer player(rt);
    player.play(Chart::load(rt, song.name), song.name, tick);
    long long count = 4;
    if (auto skip = song.skip.number()) {
        count = static_cast<long long>(std::floor(*skip * 1000.0 / tick));
        player.advance(count);
    }
    // From the run's start through the chart's end and four phrases into the next pass.
    const long long ticks = player.chart()->loopCount() - count + 4 * 4 * static_cast<long long>(kPhraseKeys);
    double nextDue = song.delay + tick;
    long long delivered = 0, readyAt = 0, landsAt = -1, lastHit = 0;
    int aimed = 0, hits = 0;
    TableRef flown;
    std::map<TableRef, long long> unshownSince;  // pool colours no panel has shown yet
    std::set<TableRef> pool;
    FairPlay r;
    for (; delivered < ticks; ++frame) {
        const double now = static_cast<double>(frame) * kFrameMs;
        // Input: the release, when a panel will show the disc's colour as it lands.
        if (frame >= readyAt && landsAt < 0) {
            const long long lands = frame + kFlightFrames;
            for (int i = 1; i <= 8 && landsAt < 0; ++i)
                if (colorAt(i, lands - 1) == disc && colorAt(i, lands) == disc &&
                    colorAt(i, lands + 1) == disc) {
                    landsAt = lands;
                    aimed = i;
                    flown = disc;
                    disc = colors->getColorForDisc();  // the next disc comes at the launch
                    readyAt = frame + kReadyFrames;
                }
        }
        // The beat clock.
        if (nextDue < now) {
            deliver(player, beatCount, count);
            count = looped ? 1 : count + 1;
            looped = false;
            nextDue += tick;
            ++delivered;
        }
        // The indicators that reach their panels.
        std::erase_if(arrivals, [&](const Arrival& a) {
            if (a.frame != frame) return false;
            Panel& p = panels[static_cast<std::size_t>(a.panel - 1)];
            p.grace = p.color;
            p.color = a.color;
            p.changed = frame;
            return true;
        });
        // The physics step judges a disc that lands.
        if (landsAt == frame) {
            const Panel& p = panels[static_cast<std::size_t>(aimed - 1)];
            if (p.color == flown || (p.grace == flown && frame - p.changed < kGraceFrames)) {
                // The first hit of a visit refills nothing: the waits count from the start.
                if (++hits > 1) {
                    const double wait = static_cast<double>(frame - lastHit) * kFrameMs;
                    if (wait > r.longestWaitMs) {
                        r.longestWaitMs = wait;
                        r.waitEndsAtMs = now;
                        r.waitSection = player.chart()->sections()[player.current() - 1].beat;
                    }
                    lastHit = frame;
                }
            } else {
                ++r.wrong;
            }
            landsAt = -1;
        }
        // Colours that come into the pool, and how long until a panel shows them.
        std::set<TableRef> nowInPool(colors->pool().begin(), colors->pool().end());
        for (const auto& c : nowInPool)
            if (!pool.count(c)) unshownSince.emplace(c, frame);
        pool = std::move(nowInPool);
        for (auto it = unshownSince.begin(); it != unshownSince.end();) {
            const bool onPanel = std::any_of(panels.begin(), panels.end(),
                                             [&](const Panel& p) { return p.color == it->first; });
            if (!onPanel && pool.count(it->first)) {
                ++it;
                continue;
            }
            const double unshown = static_cast<double>(frame - it->second) * kFrameMs;
            if (unshown > r.longestUnshownMs) {
                r.longestUnshownMs = unshown;
                r.unshownEndsAtMs = now;
                r.unshownSection = player.chart()->sections()[player.current() - 1].beat;
            }
            it = unshownSince.erase(it);
        }
    }
    // A player still waiting at the end has waited that long at least.
    r.longestWaitMs = std::max(r.longestWaitMs, static_cast<double>(frame - lastHit) * kFrameMs);
    for (const auto& [c, since] : unshownSince)
        r.longestUnshownMs = std::max(r.longestUnshownMs, static_cast<double>(frame - since) * kFrameMs);
    t.dispatcher().unsubscribe(rt.constant("PATTERN"), onPattern);
    return r;
}

TEST_F(ChartsTest, APlayerWhoNeverMissesIsNeverKeptWaitingForTheirColour) {
    for (const auto& song : songs) {
        const double bar = 32 * 60000.0 / song.bpm / 8.0;
        FairPlay worst;
        std::uint32_t worstSeed = 0;
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(song.name + ", seed " + std::to_string(seed));
            const FairPlay r = playFairly(song, seed);
            EXPECT_EQ(r.wrong, 0)
                << "a pattern fired after the release changed the panel before the disc landed";
            EXPECT_LT(r.longestWaitMs, 1500)
                << "a wait ending " << r.waitEndsAtMs << " ms into the run, in section " << r.waitSection;
            // To the frame: a colour may take a bar and the frame the tick falls in.
            EXPECT_LE(r.longestUnshownMs, bar + kFrameMs)
                << "a colour of the disc pool shown first " << r.unshownEndsAtMs
                << " ms into the run, in section " << r.unshownSection;
            if (r.longestWaitMs > worst.longestWaitMs) {
                worst.longestWaitMs = r.longestWaitMs;
                worst.waitEndsAtMs = r.waitEndsAtMs;
                worstSeed = seed;
            }
            worst.longestUnshownMs = std::max(worst.longestUnshownMs, r.longestUnshownMs);
        }
        std::printf(
            "%-10s longest wait between counted hits %6.0f ms (seed %u, ending at %6.0f ms), "
            "pool colour unshown at most %5.0f ms (a bar is %4.0f ms)\n",
            song.name.c_str(), worst.longestWaitMs, worstSeed, worst.waitEndsAtMs, worst.longestUnshownMs,
            bar);
    }
}

}  // namespace
}  // namespace kovira::scene::game
