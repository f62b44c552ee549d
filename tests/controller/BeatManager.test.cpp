#include "controller/BeatManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

using namespace kovira;
using controller::BeatManager;

namespace {

constexpr const char* kPath = "com.kovira.controller.BeatManager";

// The headless clock, but with a frame length the test chooses and jumps (a stalled
// frame) on demand, so that tick times can be checked exactly.
class SteppedBackend : public platform::HeadlessBackend {
  public:
    explicit SteppedBackend(double stepMs) : step_(stepMs) {}
    double clockMs() const override { return clock_; }
    void finishFrame(platform::Platform&) override { clock_ += step_; }
    /// The next frame comes this much later than it would (a long frame).
    void stall(double ms) { clock_ += ms; }

  private:
    double step_;
    double clock_ = 0;
};

struct Tick {
    double time;
    long long count;
    std::set<std::string> flags;
};

const char* const kFlagNames[] = {"thirtysecond", "sixteenth", "eighth", "quarter", "half", "whole"};

// A runtime on the headless platform with the beat clock loaded and every BEAT event
// recorded. `stepMs` absent: the ordinary 60 frames a second.
struct Rig {
    explicit Rig(std::optional<double> stepMs = std::nullopt) {
        auto device = *platform::findDeviceProfile("android");  // print shows plain text there
        if (stepMs) {
            auto b = std::make_unique<SteppedBackend>(*stepMs);
            backend = b.get();
            platform = std::make_unique<platform::Platform>(std::move(b), device);
        } else {
            platform = platform::makeHeadlessPlatform(device);
        }
        platform->console().capture();
        runtime = std::make_unique<core::Runtime>(
            *platform, app::gameModules(),
            core::Paths{test::resourceDir(), docs.path(), docs.path() / "tmp"});
        runtime->registry().load();
        beat = runtime->require(kPath).object<BeatManager>();
        dispatcher().listen(runtime->constant("BEAT"), [this](const TableRef& e) {
            if (e == event("BEAT", "count")) {
                Tick t{e->get("time").asNumber(), e->get("beatCount").asInt(), {}};
                for (const char* f : kFlagNames)
                    if (e->get(f).asBool()) t.flags.insert(f);
                ticks.push_back(t);
            } else if (e == event("BEAT", "begin")) {
                beginTimes.push_back(e->get("time").asNumber());
            } else if (e == event("BEAT", "advance")) {
                advances.push_back(e->get("beatCount").asInt());
            }
        });
    }

    events::Dispatcher& dispatcher() { return *runtime->module<events::Dispatcher>("Dispatcher"); }
    util::Loop& loop() { return *runtime->module<util::Loop>("Loop"); }
    TableRef event(const std::string& group, const std::string& phase) {
        return events::phase(*runtime, group, phase);
    }
    void send(const std::string& group, const std::string& phase) { dispatcher().send(event(group, phase)); }
    static TableRef song(double bpm, const char* name = "density") {
        return Table::record({{"name", name}, {"bpm", bpm}, {"delay", 0}});
    }
    /// Ticks delivered while running `n` frames.
    std::vector<Tick> run(std::uint64_t n) {
        const std::size_t before = ticks.size();
        platform->run(n);
        return {ticks.begin() + static_cast<std::ptrdiff_t>(before), ticks.end()};
    }
    /// How many drift messages the console has shown.
    std::size_t drifts() const {
        std::size_t n = 0;
        for (const auto& line : platform->console().captured())
            if (line == BeatManager::kDriftMessage) ++n;
        return n;
    }

    test::TempDir docs;
    SteppedBackend* backend = nullptr;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<core::Runtime> runtime;
    std::shared_ptr<BeatManager> beat;
    std::vector<Tick> ticks;
    std::vector<double> beginTimes;
    std::vector<long long> advances;
};

// Every tick k after the start is delivered on the first frame strictly later than
// start + (k + 1) × tempo (+ shift), with consecutive counts from `firstCount`.
void expectOnGrid(const std::vector<Tick>& ticks, double start, double tempo, double frameMs,
                  long long firstCount, std::size_t from = 0, double shift = 0) {
    for (std::size_t k = from; k < ticks.size(); ++k) {
        SCOPED_TRACE("tick " + std::to_string(k));
        const double due = start + static_cast<double>(k + 1) * tempo + shift;
        EXPECT_GT(ticks[k].time, due);
        EXPECT_LE(ticks[k].time - frameMs, due + 1e-9);
        EXPECT_EQ(ticks[k].count, firstCount + static_cast<long long>(k));
    }
}

std::set<std::string> flagsOf(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

}  // namespace

TEST(BeatManager, IsOneModulePerRuntime) {
    Rig a, b;
    EXPECT_EQ(a.runtime->require(kPath).object<BeatManager>(), a.beat);
    EXPECT_NE(a.beat, b.beat);
    a.beat->init(Rig::song(120));
    EXPECT_EQ(b.beat->tempo(), 0);
}

TEST(BeatManager, InitPublishesTheTempoAndWaitsForBegin) {
    struct Case {
        double bpm;
        double tempoMs;
    };
    for (const Case c : {Case{120, 62.5}, Case{128, 58.59375}, Case{100, 75}}) {
        SCOPED_TRACE(c.bpm);
        Rig r;
        r.beat->init(Rig::song(c.bpm, "flux"));
        const TableRef data = r.event("BEAT", "data");
        EXPECT_EQ(data->get("title"), Value("flux"));
        EXPECT_EQ(data->get("bpm").asNumber(), c.bpm);
        EXPECT_EQ(data->get("tempoMS").asNumber(), c.tempoMs);
        EXPECT_EQ(r.beat->tempo(), c.tempoMs);
        EXPECT_EQ(r.beat->count(), 4);
        EXPECT_TRUE(r.run(120).empty());
        EXPECT_TRUE(r.beginTimes.empty());
    }
}

TEST(BeatManager, TicksEveryThirtySecondNoteOnTheGrid) {
    for (double bpm : {120.0, 128.0}) {
        SCOPED_TRACE(bpm);
        Rig r;
        r.beat->init(Rig::song(bpm));
        r.platform->run(3);
        // Due between two frames: the grid starts when the timer was due, not on the
        // frame after, which would put every tick up to a frame later.
        const double due = r.platform->now() + 110;
        r.beat->begin(110);
        r.platform->run(600);  // 10 s
        ASSERT_EQ(r.beginTimes.size(), 1u);
        EXPECT_GT(r.beginTimes[0], due);
        const double start = r.beat->startTime();
        EXPECT_DOUBLE_EQ(start, due);
        const double tempo = 60000.0 / bpm / 8.0;
        ASSERT_GT(r.ticks.size(), 100u);
        expectOnGrid(r.ticks, start, tempo, r.platform->frameMs(), 4);
        // The clock keeps up at 60 frames a second: the last due tick has been delivered.
        const double now = r.platform->now();
        EXPECT_GE(start + static_cast<double>(r.ticks.size() + 1) * tempo, now - r.platform->frameMs());
        EXPECT_EQ(r.drifts(), 0u);
    }
}

TEST(BeatManager, FirstTicksCarryTheirSubdivisions) {
    Rig r;
    r.beat->init(Rig::song(120));
    r.beat->begin(0);
    r.platform->run(300);
    ASSERT_GT(r.ticks.size(), 64u);
    EXPECT_EQ(r.ticks[0].count, 4);
    EXPECT_EQ(r.ticks[0].flags, flagsOf({"thirtysecond", "sixteenth", "eighth"}));
    auto firstWith = [&](const char* flag) {
        for (const auto& t : r.ticks)
            if (t.flags.count(flag)) return t.count;
        return -1LL;
    };
    EXPECT_EQ(firstWith("quarter"), 8);
    EXPECT_EQ(firstWith("half"), 16);
    EXPECT_EQ(firstWith("whole"), 32);

    // One bar and a bit, against the subdivision table.
    for (const auto& t : r.ticks) {
        SCOPED_TRACE(t.count);
        const long long m = t.count % 32;
        std::set<std::string> expected;
        if (m == 0)
            expected = flagsOf({"whole", "half", "quarter", "eighth", "sixteenth", "thirtysecond"});
        else if (m == 16)
            expected = flagsOf({"half", "quarter", "eighth", "sixteenth", "thirtysecond"});
        else if (m == 8 || m == 24)
            expected = flagsOf({"quarter", "eighth", "sixteenth", "thirtysecond"});
        else if (m == 4 || m == 12 || m == 20 || m == 28)
            expected = flagsOf({"eighth", "sixteenth", "thirtysecond"});
        else if (m % 2 == 0)
            expected = flagsOf({"sixteenth", "thirtysecond"});
        else
            expected = flagsOf({"thirtysecond"});
        EXPECT_EQ(t.flags, expected);
    }
}

TEST(BeatManager, FlagsOfCountsBeforeZeroFollowTheBar) {
    // A seek before the start of the track gives negative counts; they still fall
    // on the bar (the remainder is never negative).
    const auto f = BeatManager::flagsFor(-16);
    EXPECT_TRUE(f.half && f.quarter && !f.whole);
    const auto g = BeatManager::flagsFor(-1);
    EXPECT_TRUE(g.thirtysecond && !g.sixteenth);
    EXPECT_TRUE(BeatManager::flagsFor(-32).whole);
}

TEST(BeatManager, ALateFrameDeliversOneTickAndCatchesUpOnTheGrid) {
    // 120 bpm, 20 ms frames, counting from 0 ms: ticks due at 62.5, 125, 187.5 … ms.
    Rig r(20.0);
    r.beat->init(Rig::song(120));
    r.beat->begin(0);
    r.platform->run(8);  // frames at 0 … 140 ms: ticks 4 (at 80) and 5 (at 140)
    ASSERT_EQ(r.ticks.size(), 2u);
    EXPECT_EQ(r.beat->nextTickTime(), 187.5);
    struct Frame {
        double time;      // a frame later than 20 ms after the last one is a stall
        long long count;  // -1: no tick
        bool drift;
    };
    const std::vector<Frame> frames = {
        {343.75, 6, true},    // tick 6 is 2.5 tick lengths overdue: one tick, and the message
        {363.75, 7, true},    // still more than one further tick overdue
        {383.75, 8, true},    //
        {403.75, 9, false},   // the last overdue tick; back on the grid
        {423.75, -1, false},  // 437.5 not yet due
        {443.75, 10, false},  //
        {562.5, 11, false},   // tick 12 falls due exactly now: not yet behind
        {582.5, 12, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.time);
        if (r.platform->now() != f.time) r.backend->stall(f.time - r.platform->now());
        ASSERT_EQ(r.platform->now(), f.time);
        const std::size_t driftsBefore = r.drifts();
        auto ticks = r.run(1);
        if (f.count < 0) {
            EXPECT_TRUE(ticks.empty());
        } else {
            ASSERT_EQ(ticks.size(), 1u);
            EXPECT_EQ(ticks[0].count, f.count);
        }
        EXPECT_EQ(r.drifts() - driftsBefore, f.drift ? 1u : 0u);
    }
    EXPECT_EQ(r.beat->nextTickTime(), 625);  // start + 10 ticks: the grid never moved
}

TEST(BeatManager, AClockFasterThanTheFrameRateFallsBehindOneTickAFrame) {
    // 1125 bpm: 6.67 ms ticks, 2.5 of them a frame; one is still delivered per frame.
    Rig r;
    r.beat->init(Rig::song(1125));
    r.beat->begin(0);
    r.platform->run(61);
    ASSERT_EQ(r.ticks.size(), 60u);
    for (std::size_t i = 0; i < r.ticks.size(); ++i)
        EXPECT_EQ(r.ticks[i].count, 4 + static_cast<long long>(i));
    EXPECT_EQ(r.drifts(), 60u);
}

TEST(BeatManager, PausesAreMadeUpForAndNothingIsLostOrDoubled) {
    enum class Via { GameEvents, Direct };
    for (Via via : {Via::GameEvents, Via::Direct}) {
        SCOPED_TRACE(via == Via::GameEvents ? "GAME.pause / GAME.resume" : "pause / resume");
        Rig r(20.0);
        r.beat->init(Rig::song(120));
        r.beat->begin(0);
        r.platform->run(50);  // up to 980 ms
        const std::size_t before = r.ticks.size();
        ASSERT_EQ(before, 15u);  // counts 4 … 18
        const double pausedAt = r.platform->now();
        if (via == Via::GameEvents)
            r.send("GAME", "pause");
        else
            r.beat->pause();
        EXPECT_EQ(r.beat->pausedAt(), pausedAt);
        EXPECT_TRUE(r.loop().state(BeatManager::kLoopName)->paused);
        EXPECT_TRUE(r.run(500).empty());  // 10 s
        if (via == Via::GameEvents) {
            r.send("GAME", "resume");
            EXPECT_EQ(r.event("GAME", "resume")->get("pauseDuration").asNumber(), 10000);
        } else {
            r.beat->resume();
        }
        EXPECT_FALSE(r.beat->pausedAt());
        r.platform->run(100);
        ASSERT_GT(r.ticks.size(), before + 20);
        expectOnGrid(r.ticks, 0, 62.5, 20, 4, before, 10000);
        EXPECT_EQ(r.drifts(), 0u);
    }
}

TEST(BeatManager, ASecondPauseKeepsTheFirstAndAResumeWithoutPauseMovesNothing) {
    Rig r(20.0);
    r.beat->init(Rig::song(120));
    r.beat->begin(0);
    r.platform->run(10);
    const std::size_t before = r.ticks.size();
    r.beat->pause();  // game over pauses the clock …
    r.run(100);
    r.send("GAME", "pause");  // … and a suspend arrives 2 s later
    r.run(150);
    r.send("GAME", "resume");  // 5 s after the first pause
    r.platform->run(50);
    expectOnGrid(r.ticks, 0, 62.5, 20, 4, before, 5000);
    EXPECT_EQ(r.drifts(), 0u);

    const double next = r.beat->nextTickTime();
    r.beat->resume();
    EXPECT_EQ(r.beat->nextTickTime(), next);
}

TEST(BeatManager, PauseWhileWaitingForBeginKeepsTheClockWithTheMusic) {
    // The music (started with begin) is paused with the clock, so the whole pause is
    // made up for, the part before the start included: the first tick comes one tempo
    // after the start as the music hears it.
    Rig r(20.0);
    r.beat->init(Rig::song(120));
    r.beat->begin(200);
    r.run(5);  // 100 ms
    r.send("GAME", "pause");
    r.run(20);  // the begin timer fires at 200 ms, into a paused loop
    ASSERT_EQ(r.beginTimes.size(), 1u);
    EXPECT_TRUE(r.ticks.empty());
    r.send("GAME", "resume");  // at 500 ms: 400 ms of pause
    r.run(40);
    ASSERT_FALSE(r.ticks.empty());
    expectOnGrid(r.ticks, r.beginTimes[0], 62.5, 20, 4, 0, 400);
}

TEST(BeatManager, RestartFromATickListenerOrBetweenTicksGivesCountOneNext) {
    Rig r;
    r.beat->init(Rig::song(128));
    r.dispatcher().listen(r.runtime->constant("BEAT"), [&](const TableRef& e) {
        if (e == r.event("BEAT", "count") && e->get("beatCount").asInt() == 10) r.beat->restart();
    });
    // A failing tick listener is the dispatcher's business; the clock goes on.
    r.dispatcher().listen(r.runtime->constant("BEAT"),
                          [](const TableRef&) { throw std::runtime_error("bad"); });
    r.beat->begin(0);
    r.platform->run(60);
    std::vector<long long> counts;
    for (const auto& t : r.ticks) counts.push_back(t.count);
    ASSERT_GE(counts.size(), 10u);
    EXPECT_EQ(std::vector<long long>(counts.begin(), counts.begin() + 10),
              (std::vector<long long>{4, 5, 6, 7, 8, 9, 10, 1, 2, 3}));
    // The restart moves the count only: the ticks stay on their grid.
    expectOnGrid({r.ticks.begin() + 7, r.ticks.end()}, r.beat->startTime() + 7 * r.beat->tempo(),
                 r.beat->tempo(), r.platform->frameMs(), 1);
    EXPECT_NE(r.platform->console().capturedText().find("Loop Error in namespace: beatEvent"),
              std::string::npos);

    r.beat->restart();  // outside a tick: the next one carries 1
    EXPECT_EQ(r.run(4).at(0).count, 1);
}

TEST(BeatManager, AdvanceSeeksByWholeTicks) {
    struct Case {
        double bpm, seconds;
        long long count;
        double seekMs;
    };
    const std::vector<Case> cases = {
        {120, 10, 160, 10000},
        {128, 10, 170, 9960.9375},
        {120, 0.03, 0, 0},
        {128, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpm) + " bpm, " + std::to_string(c.seconds) + " s");
        Rig r;
        r.beat->init(Rig::song(c.bpm));
        r.beat->begin(0);
        r.platform->run(30);
        const double next = r.beat->nextTickTime();
        std::vector<double> seeks;
        r.beat->advance(c.seconds, [&](double ms) { seeks.push_back(ms); });
        EXPECT_EQ(r.beat->count(), c.count);
        // The clock counts: the music goes to the count, short by the time until the
        // tick that carries it.
        const double lead = std::max(0.0, next - r.platform->now());
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_NEAR(seeks[0], std::max(0.0, c.seekMs - lead), 1e-9);
        EXPECT_LE(lead, 62.5);
        EXPECT_EQ(r.advances, (std::vector<long long>{c.count}));
        EXPECT_EQ(r.beat->nextTickTime(), next);
        EXPECT_EQ(r.run(4).at(0).count, c.count);
    }
}

TEST(BeatManager, AdvanceBeforeTheTimerFiresIsWhereCountingStarts) {
    // The game scene calls begin, then advance for a song with `skip`. The count is
    // delivered a delay and a tick later, so the music goes that much short of it: it
    // reaches count × tempo as the tick comes.
    Rig r;
    r.beat->init(Rig::song(120));
    r.beat->begin(300);
    std::vector<double> seeks;
    r.beat->advance(12.5, [&](double ms) { seeks.push_back(ms); });
    EXPECT_EQ(seeks, (std::vector<double>{200 * 62.5 - (300 + 62.5)}));
    r.platform->run(60);
    ASSERT_FALSE(r.ticks.empty());
    EXPECT_EQ(r.ticks[0].count, 200);

    // A seek shorter than that lead starts the music from its beginning.
    Rig early;
    early.beat->init(Rig::song(120));
    early.beat->begin(300);
    seeks.clear();
    early.beat->advance(0.1, [&](double ms) { seeks.push_back(ms); });
    EXPECT_EQ(seeks, (std::vector<double>{0}));
}

TEST(BeatManager, AdvanceBeforeInitDoesNothing) {
    Rig r;
    bool sought = false;
    r.beat->advance(10, [&](double) { sought = true; });
    EXPECT_FALSE(sought);
    EXPECT_TRUE(r.advances.empty());
    EXPECT_EQ(r.beat->count(), 0);
}

TEST(BeatManager, DestroyStopsEverythingAndInitStartsAfresh) {
    Rig r;
    const std::size_t gameListeners = r.dispatcher().listenerCount("gameEvent");
    r.beat->init(Rig::song(120));
    EXPECT_EQ(r.dispatcher().listenerCount("gameEvent"), gameListeners + 1);
    r.beat->init(Rig::song(120));  // a second init does not listen twice
    EXPECT_EQ(r.dispatcher().listenerCount("gameEvent"), gameListeners + 1);
    r.beat->begin(0);
    r.platform->run(60);
    ASSERT_FALSE(r.ticks.empty());

    r.beat->destroy();
    EXPECT_EQ(r.dispatcher().listenerCount("gameEvent"), gameListeners);
    EXPECT_EQ(r.beat->tempo(), 0);
    EXPECT_EQ(r.beat->count(), 0);
    EXPECT_EQ(r.beat->nextTickTime(), 0);
    EXPECT_FALSE(r.beat->running());
    const std::size_t before = r.ticks.size();
    r.platform->run(30);
    EXPECT_EQ(r.ticks.size(), before);
    EXPECT_FALSE(r.loop().exists(BeatManager::kLoopName));
    r.send("GAME", "pause");  // no longer listened to
    EXPECT_FALSE(r.loop().exists(BeatManager::kLoopName));

    r.beat->init(Rig::song(128, "flux"));
    r.beat->begin(0);
    r.platform->run(60);
    ASSERT_GT(r.ticks.size(), before);
    EXPECT_EQ(r.ticks[before].count, 4);
    expectOnGrid({r.ticks.begin() + static_cast<std::ptrdiff_t>(before), r.ticks.end()}, r.beginTimes.back(),
                 58.59375, r.platform->frameMs(), 4);
}

TEST(BeatManager, DestroyWhileBeginIsPendingNeverStartsTheClock) {
    Rig r;
    r.beat->init(Rig::song(120));
    r.beat->begin(500);
    r.platform->run(10);
    r.beat->destroy();
    r.platform->run(120);
    EXPECT_TRUE(r.beginTimes.empty());
    EXPECT_TRUE(r.ticks.empty());
    EXPECT_FALSE(r.loop().exists(BeatManager::kLoopName));
}

TEST(BeatManager, DestroyFromATickListenerEndsTheTick) {
    Rig r;
    r.beat->init(Rig::song(120));
    r.dispatcher().listen(r.runtime->constant("BEAT"), [&](const TableRef& e) {
        if (e == r.event("BEAT", "count") && e->get("beatCount").asInt() == 6) r.beat->destroy();
    });
    r.beat->begin(0);
    r.platform->run(120);
    ASSERT_EQ(r.ticks.size(), 3u);
    EXPECT_EQ(r.beat->count(), 0);
    EXPECT_EQ(r.beat->nextTickTime(), 0);
}

TEST(BeatManager, BeginAgainReplacesThePendingOneAndRunsOneRoutine) {
    Rig r;
    r.beat->init(Rig::song(120));
    r.beat->begin(1000);
    r.beat->begin(0);  // replaces the pending begin
    r.platform->run(30);
    r.beat->begin(0);  // restarts the grid; still one routine in the loop
    r.platform->run(90);
    EXPECT_EQ(r.beginTimes.size(), 2u);
    EXPECT_EQ(r.loop().state(BeatManager::kLoopName)->listeners, 1u);
    std::vector<double> times;
    for (const auto& t : r.ticks) times.push_back(t.time);
    EXPECT_EQ(std::set<double>(times.begin(), times.end()).size(), times.size()) << "two ticks in one frame";
}

TEST(BeatManager, InitRejectsASongWithoutAPositiveTempo) {
    Rig r;
    for (const Value& bpm : {Value(0), Value(-120), Value("fast"), Value(), Value(std::nan("")),
                             Value(std::numeric_limits<double>::infinity())}) {
        SCOPED_TRACE(bpm.toString());
        EXPECT_THROW(r.beat->init(Table::record({{"name", "density"}, {"bpm", bpm}})), std::invalid_argument);
    }
    EXPECT_EQ(r.beat->tempo(), 0);
}

TEST(BeatManager, AnAudioOffsetDelaysTheTicksAgainstTheMusicWithAndWithoutASeek) {
    // The music starts when begin is called; where it stands when a count's tick is
    // delivered is what the player hears with it, less the offset the sound takes.
    for (double offset : {0.0, 40.0, -40.0}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        Rig plain;
        plain.beat->init(Rig::song(120));
        plain.beat->setAudioOffset(offset);
        const double musicStart = plain.platform->now();
        plain.beat->begin(300);
        plain.platform->run(40);
        ASSERT_EQ(plain.beginTimes.size(), 1u);
        // The grid starts the offset later (on the first frame from then): each tick
        // stands `offset` later in the music.
        const double due = musicStart + 300 + offset;
        EXPECT_GE(plain.beginTimes[0], due - 1e-9);
        EXPECT_LT(plain.beginTimes[0], due + 1000.0 / 60);

        // With a seek, the music is sought as if there were no offset, so it is the
        // offset further on at the tick that carries the count.
        Rig seeking;
        seeking.beat->init(Rig::song(120));
        seeking.beat->setAudioOffset(offset);
        const double t0 = seeking.platform->now();
        seeking.beat->begin(300);
        std::vector<double> seeks;
        seeking.beat->advance(12.5, [&](double ms) { seeks.push_back(ms); });
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(seeks[0], 200 * 62.5 - (300 + 62.5));
        const double tickDue = t0 + 300 + offset + 62.5;  // count 200 is delivered then
        EXPECT_DOUBLE_EQ(seeks[0] + (tickDue - t0), 200 * 62.5 + offset);
        seeking.platform->run(40);
        ASSERT_FALSE(seeking.ticks.empty());
        EXPECT_EQ(seeking.ticks[0].count, 200);
        EXPECT_GT(seeking.ticks[0].time, tickDue);
        EXPECT_LE(seeking.ticks[0].time, tickDue + 1000.0 / 60 + 1e-9);
    }
}
