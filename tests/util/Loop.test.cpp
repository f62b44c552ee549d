/*
 * Checks how util::Loop calls its listeners by driving a test runtime frame by frame and comparing
 * who ran and in what order. Listeners log a tag, and frame() empties that log, runs one frame and
 * returns the tags, so an expected list fixes both the calls and their order. What the log cannot
 * show is read elsewhere: phase and listener counts through state(), kills through a dispatcher
 * listener on LOOP, failures from the captured console text. Those listeners have to be attached,
 * and the console capture cleared, before the frame under test runs.
 */
#include "util/Loop.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Comm.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {

// A loaded runtime with the loop module started and a log of who ran.
struct LoopFixture {
    // The loop initializer calls t.loaded(), so the runtime has to be constructed first; that
    // holds because t is declared above loop.
    explicit LoopFixture(const char* profile = "desktop")
        : t(*platform::findDeviceProfile(profile)), loop(*t.loaded().rt().module<util::Loop>("Loop")) {}

    /// A function listener that logs its tag each time it runs.
    Value logger(const std::string& tag) {
        // The function keeps `this`, so the fixture must stay in place for as long as frames run.
        // A test that wants to remove a listener keeps the returned Value and passes that same one
        // to remove().
        return Value::function([this, tag](const Args&) {
            log.push_back(tag);
            return Value();
        });
    }
    /// Runs one frame and gives what ran in it.
    std::vector<std::string> frame() {
        log.clear();
        t.platform->run(1);
        return log;
    }

    TestRuntime t;
    util::Loop& loop;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

}  // namespace

// Nothing here starts the module by hand: a listener added to the loaded runtime is called once a
// frame, so three frames give three calls.
TEST(Loop, IsTheManifestModuleAndStartsWithItsRuntime) {
    TestRuntime t;
    auto loop = t.loaded().rt().module<util::Loop>("Loop");
    ASSERT_NE(loop, nullptr);
    int calls = 0;
    loop->add([&] { ++calls; });
    t.platform->run(3);
    EXPECT_EQ(calls, 3);
}

// Two orders are mixed here: the unnamed list comes before the named loops and each list runs
// newest first, but the named loops themselves go in the order they were made, "game" before
// "title".
TEST(Loop, RunsUnnamedThenNamedListenersLastAddedFirst) {
    LoopFixture f;
    f.loop.add(f.logger("A"), "game");
    f.loop.add(f.logger("B"), "game");
    f.loop.add(f.logger("u1"));
    f.loop.add(f.logger("u2"));
    f.loop.add(f.logger("T"), "title");
    EXPECT_EQ(f.frame(), (Log{"u2", "u1", "B", "A", "T"}));
    EXPECT_EQ(f.frame(), (Log{"u2", "u1", "B", "A", "T"}));
}

// The list is A, B, A and runs from its end. Taking out the first A leaves B, A, which runs as A,
// B; taking out the last one would leave A, B and run as B, A, so the second frame tells the two
// apart.
TEST(Loop, SameListenerAddedTwiceRunsTwiceAndRemoveTakesTheFirstOccurrence) {
    LoopFixture f;
    Value a = f.logger("A");
    f.loop.add(a, "game");
    f.loop.add(f.logger("B"), "game");
    f.loop.add(a, "game");
    EXPECT_EQ(f.frame(), (Log{"A", "B", "A"}));
    f.loop.remove(a, "game");
    EXPECT_EQ(f.frame(), (Log{"A", "B"}));
    f.loop.remove(f.logger("not there"), "game");  // a listener that is absent is ignored
    EXPECT_EQ(f.loop.state("game")->listeners, 2u);
}

TEST(Loop, RemoveWithANameWithoutLoopTakesFromTheUnnamedList) {
    LoopFixture f;
    Value a = f.logger("A");
    f.loop.add(a);
    f.loop.add(a, "game");
    // No loop has this name, so the removal falls back to the unnamed list, and it must not create
    // "nowhere" on the way.
    f.loop.remove(a, "nowhere");
    EXPECT_EQ(f.loop.unnamedCount(), 0u);
    EXPECT_FALSE(f.loop.exists("nowhere"));
    EXPECT_EQ(f.frame(), (Log{"A"}));  // the "game" one is untouched
    f.loop.remove(a);                  // no name: the unnamed list only
    EXPECT_EQ(f.loop.state("game")->listeners, 1u);
}

TEST(Loop, TimescaleSetsTheCadence) {
    // Calls per frame over eight frames after Loop.timescale on a new loop.
    struct Case {
        double timescale;
        std::vector<int> calls;
    };
    // Below 1 the timescale is a share of a call gained per frame: 0.25 gives its first call on
    // frame 4 and the next on frame 8. 2 doubles the calls, while 0 and 3 give the same cadence as
    // 1. The fractions are powers of two, so adding them up reaches 1 without rounding error.
    const std::vector<Case> cases = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1}},    {2, {2, 2, 2, 2, 2, 2, 2, 2}},     {0.5, {0, 1, 0, 1, 0, 1, 0, 1}},
        {0.25, {0, 0, 0, 1, 0, 0, 0, 1}}, {0.125, {0, 0, 0, 0, 0, 0, 0, 1}}, {0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {3, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("timescale " + std::to_string(c.timescale));
        // A new runtime for each case keeps the phase and listeners of one timescale out of the
        // next.
        LoopFixture f;
        f.loop.timescale("slow", c.timescale);
        EXPECT_EQ(f.loop.state("slow")->ts, 1);
        f.loop.add(f.logger("x"), "slow");
        std::vector<int> calls;
        for (int i = 0; i < 8; ++i) calls.push_back(static_cast<int>(f.frame().size()));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Loop, TimescaleTwoRunsEachListenerTwiceInTurn) {
    LoopFixture f;
    f.loop.add(f.logger("A"), "fast");
    f.loop.add(f.logger("B"), "fast");
    f.loop.timescale("fast", 2);
    // The doubling is per listener, not per pass: a pass run twice would give B, A, B, A.
    EXPECT_EQ(f.frame(), (Log{"B", "B", "A", "A"}));
}

TEST(Loop, TimescaleAndPauseKeepThePhase) {
    LoopFixture f;
    f.loop.timescale("half", 0.5);
    f.loop.add(f.logger("h"), "half");
    EXPECT_TRUE(f.frame().empty());  // ts 0.5
    f.loop.pause("half");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.frame().empty());
    // The three paused frames added nothing to the phase; had they counted at 0.5 each, the
    // listener would have come due during the pause.
    EXPECT_EQ(f.loop.state("half")->ts, 0.5);
    f.loop.resume("half");
    EXPECT_EQ(f.frame(), (Log{"h"}));  // 0.5 + 0.5: on the beat where it left off
    f.loop.timescale("half", 0.25);    // phase 0 kept: four frames to the next run
    EXPECT_EQ(f.loop.state("half")->ts, 0);
    std::vector<std::size_t> calls;
    // From phase 0 the four frames bring it to 0.25, 0.5, 0.75 and 1, so the call falls on the
    // fourth.
    for (int i = 0; i < 4; ++i) calls.push_back(f.frame().size());
    EXPECT_EQ(calls, (std::vector<std::size_t>{0, 0, 0, 1}));
}

// Pausing an unknown name makes an empty loop that is already paused, so a listener added
// afterwards is held until resume. Resuming an unknown name makes a running loop with timescale 1.
TEST(Loop, PauseOrResumeCreatesTheLoop) {
    LoopFixture f;
    f.loop.pause("later");
    ASSERT_TRUE(f.loop.exists("later"));
    EXPECT_TRUE(f.loop.state("later")->paused);
    EXPECT_EQ(f.loop.state("later")->listeners, 0u);
    f.loop.add(f.logger("L"), "later");
    EXPECT_TRUE(f.frame().empty());
    EXPECT_TRUE(f.frame().empty());
    f.loop.resume("later");
    EXPECT_EQ(f.frame(), (Log{"L"}));

    f.loop.resume("fresh");
    ASSERT_TRUE(f.loop.exists("fresh"));
    EXPECT_FALSE(f.loop.state("fresh")->paused);
    EXPECT_EQ(f.loop.state("fresh")->timescale, 1);
}

TEST(Loop, KillFromInsideTheLoopFinishesTheFrameThenDropsIt) {
    LoopFixture f;
    std::vector<std::string> killed;
    f.t.dispatcher().listen(f.t.rt().constant("LOOP"), [&](const TableRef& e) {
        // Compares with the kill event itself, so other events sent under LOOP would not be
        // counted.
        if (e == f.t.event("LOOP", "kill")) killed.push_back(e->get("target").asText());
    });
    f.loop.add(f.logger("A"), "game");
    f.loop.add(Value::function([&](const Args&) {
                   f.log.push_back("killer");
                   f.loop.kill("game");
                   f.loop.kill("game");  // a second kill in the same frame changes nothing
                   f.loop.add(f.logger("late"), "game");
                   return Value();
               }),
               "game");
    f.loop.add(f.logger("C"), "game");
    f.loop.add(f.logger("other"), "title");

    // The kill waits for the end of the pass: A, which comes after the killer, and the "title"
    // loop still run. "late" joined a list already being run, so it has no turn in this frame.
    EXPECT_EQ(f.frame(), (Log{"C", "killer", "A", "other"}));
    EXPECT_EQ(killed, (std::vector<std::string>{"game"}));
    EXPECT_FALSE(f.loop.exists("game"));
    EXPECT_EQ(f.frame(), (Log{"other"}));  // "late" went with the loop
    EXPECT_EQ(killed.size(), 1u);
}

TEST(Loop, KillQueueDropsTheLatestFirstAndALoopCanBeAddedBackOnLoopKill) {
    LoopFixture f;
    std::vector<std::string> killed;
    f.t.dispatcher().listen(f.t.rt().constant("LOOP"), [&](const TableRef& e) {
        const std::string target = e->get("target").asText();
        killed.push_back(target);
        // This add makes a new "game" loop while the kill is being announced. It survives into the
        // next frame, so the old loop has to be gone before its event is sent; otherwise the new
        // listener would be dropped with it.
        if (target == "game") f.loop.add(f.logger("again"), "game");
    });
    f.loop.add(f.logger("g"), "game");
    f.loop.add(f.logger("p"), "panels");
    f.loop.kill("game");
    f.loop.kill("panels");
    f.loop.kill("nothing");  // no such loop: nothing queued, nothing sent
    EXPECT_FALSE(f.loop.exists("nothing"));

    // Both loops were killed before the frame began and still get this last pass; the queue is
    // then emptied from its end, "panels" before "game".
    EXPECT_EQ(f.frame(), (Log{"g", "p"}));
    EXPECT_EQ(killed, (std::vector<std::string>{"panels", "game"}));
    EXPECT_EQ(f.frame(), (Log{"again"}));
    EXPECT_FALSE(f.loop.exists("panels"));
    EXPECT_EQ(killed.size(), 2u);
}

TEST(Loop, AFailingFunctionIsReportedAndDropped) {
    LoopFixture f("simulator");
    Value failing = Value::function([&](const Args&) -> Value {
        f.log.push_back("F");
        throw std::runtime_error("boom");
    });
    for (const char* name : {"", "game"}) {
        SCOPED_TRACE(name);
        // The empty name stands for the unnamed list, which add() takes as an absent name, so both
        // kinds of list get the same three listeners.
        std::optional<std::string> loopName;
        if (*name) loopName = name;
        f.loop.add(f.logger("A"), loopName);
        f.loop.add(failing, loopName);
        f.loop.add(f.logger("B"), loopName);
    }
    f.t.platform->console().clearCaptured();
    // A still runs after F has thrown, in both lists: one failing function costs the others
    // nothing.
    EXPECT_EQ(f.frame(), (Log{"B", "F", "A", "B", "F", "A"}));
    const std::string out = f.t.console();
    const std::string banner = core::Comm::bannerText("Failure in looping method");
    const std::string message = core::Comm::alertText("Message: boom");
    const std::string closing = core::Comm::bannerText("");
    auto first = out.find(banner);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(banner, first + 1), std::string::npos) << "one report per failure";
    EXPECT_LT(first, out.find(message));
    EXPECT_LT(out.find(message), out.find(closing));
    EXPECT_NE(out.find("In loop: game"), std::string::npos);

    EXPECT_EQ(f.frame(), (Log{"B", "A", "B", "A"}));
    EXPECT_EQ(f.loop.unnamedCount(), 2u);
    EXPECT_EQ(f.loop.state("game")->listeners, 2u);
}

// At timescale 2 a listener is due twice in a row. The throw drops it after the first call, so F
// is logged once and the loop stays, empty.
TEST(Loop, AFailureUnderTimescaleTwoIsNotCalledASecondTime) {
    LoopFixture f;
    f.loop.timescale("fast", 2);
    f.loop.add(Value::function([&](const Args&) -> Value {
                   f.log.push_back("F");
                   throw std::runtime_error("boom");
               }),
               "fast");
    EXPECT_EQ(f.frame(), (Log{"F"}));
    EXPECT_EQ(f.loop.state("fast")->listeners, 0u);
}

TEST(Loop, FunctionsGetNoArgumentAndObjectsGetThemselvesAndTheFrameEvent) {
    LoopFixture f;
    std::vector<std::size_t> argCounts;
    f.loop.add(Value::function([&](const Args& a) {
                   argCounts.push_back(a.size());
                   return Value();
               }),
               "game");
    auto object = Table::make();
    std::vector<Args> objectCalls;
    std::vector<double> eventTimes;
    object->set("loop", Value::function([&](const Args& a) {
                    objectCalls.push_back(a);
                    // The time is taken during the call, so the check does not depend on what the
                    // event table holds after the frame. -1 marks a call that came without an
                    // event.
                    eventTimes.push_back(a.size() > 1 ? a[1].get("time").asNumber() : -1);
                    return Value();
                }));
    f.loop.add(object, "game");
    f.loop.add(Table::record({{"other", 1}}), "game");  // no `loop`: kept, never called

    f.t.platform->run(2);
    EXPECT_EQ(argCounts, (std::vector<std::size_t>{0, 0}));
    ASSERT_EQ(objectCalls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(objectCalls[i].size(), 2u);
        EXPECT_EQ(objectCalls[i][0], Value(object));
        const Value& event = objectCalls[i][1];
        EXPECT_EQ(event.get("name"), Value("enterFrame"));
        // The first frame is at 0 ms and the second at about 16.67 ms.
        EXPECT_DOUBLE_EQ(eventTimes[i], static_cast<double>(i) * 1000.0 / 60.0);
    }
    EXPECT_EQ(f.loop.state("game")->listeners, 3u);
}

// An object's error is treated unlike a function's: it leaves the pass instead of being reported
// by the loop. The object was added last and runs first, so the logger behind it gets no turn, and
// both listeners stay in the list.
TEST(Loop, AFailureInsideAnObjectLoopIsNotCaughtAndTheObjectStays) {
    LoopFixture f("simulator");
    auto object = Table::record(
        {{"loop", Value::function([](const Args&) -> Value { throw std::runtime_error("object broke"); })}});
    f.loop.add(f.logger("first added"));
    f.loop.add(object);
    f.t.platform->console().clearCaptured();
    EXPECT_TRUE(f.frame().empty());  // the rest of the pass is cut short
    EXPECT_NE(f.t.console().find("object broke"), std::string::npos);
    EXPECT_EQ(f.t.console().find("Failure in looping method"), std::string::npos);
    EXPECT_EQ(f.loop.unnamedCount(), 2u);
}

TEST(Loop, ChangesDuringAPassTakeEffectForListenersNotYetRun) {
    LoopFixture f;
    Value a = f.logger("A");
    Value b = f.logger("B");
    // Run order is remover, B, A; the remover takes A out before its turn and adds D.
    f.loop.add(a, "game");
    f.loop.add(b, "game");
    bool done = false;
    f.loop.add(Value::function([&](const Args&) {
                   f.log.push_back("remover");
                   // Makes the change once; without the flag each later frame would add another D.
                   if (!done) {
                       done = true;
                       f.loop.remove(a, "game");
                       f.loop.add(f.logger("D"), "game");
                   }
                   return Value();
               }),
               "game");
    // Counted from 0 the list is A, B, remover, and becomes B, remover, D while position 2 is
    // running. Stepping down to position 1 by number alone would meet the remover again, so the
    // pass has to allow for the shift.
    EXPECT_EQ(f.frame(), (Log{"remover", "B"}));  // nobody runs twice, D waits
    EXPECT_EQ(f.frame(), (Log{"D", "remover", "B"}));
}

TEST(Loop, SelfRemovalAndNewLoopsDuringAPass) {
    LoopFixture f;
    Value self;
    // The callable form of add() returns the Value that remove() needs. The lambda reads `self` by
    // reference when the frame runs, after this assignment is done.
    self = f.loop.add(
        [&] {
            f.log.push_back("once");
            f.loop.remove(self, "game");
            f.loop.add(f.logger("born in the named pass"), "born");
        },
        "game");
    f.loop.add(f.logger("first"), "game");
    f.loop.add([&] { f.loop.add(f.logger("born in the unnamed pass"), "early"); });
    // "early" is made before the named loops run, so it joins this frame; "born" is
    // made while they run, so it waits for the next.
    EXPECT_EQ(f.frame(), (Log{"first", "once", "born in the unnamed pass"}));
    EXPECT_EQ(f.loop.state("game")->listeners, 1u);
    // The unnamed listener adds one more "early" listener each frame, hence two by now. "early"
    // was made before "born", so it runs first.
    EXPECT_EQ(f.frame(), (Log{"first", "born in the unnamed pass", "born in the unnamed pass",
                              "born in the named pass"}));
}

TEST(Loop, AddRejectsNil) {
    LoopFixture f;
    EXPECT_THROW(f.loop.add(Value(), "game"), std::invalid_argument);
    // The nil is refused before the loop is made, so a failed add leaves no empty "game" behind.
    EXPECT_FALSE(f.loop.exists("game"));
}

TEST(Loop, ALoopKilledAfterThePassDoesNotOutliveTheFrame) {
    // A tween completion or a collision comes after the per-frame pass.
    LoopFixture f;
    std::vector<std::uint64_t> killedInFrame;
    f.t.dispatcher().listen(f.t.rt().constant("LOOP"),
                            [&](const TableRef&) { killedInFrame.push_back(f.t.platform->frame()); });
    f.loop.add(f.logger("g"), "game");
    bool kill = false;
    // The Tweens stage comes after the loop pass, so "g" has already run when the kill is queued.
    f.t.platform->addFrameHook(platform::FrameStage::Tweens, [&] {
        if (kill) f.loop.kill("game");
    });
    EXPECT_EQ(f.frame(), (Log{"g"}));
    kill = true;
    const std::uint64_t frame = f.t.platform->frame();
    EXPECT_EQ(f.frame(), (Log{"g"}));
    kill = false;
    // The kill event carries the number of the frame that asked for it, so the queue is also
    // handled after this stage and not left for the next pass.
    EXPECT_EQ(killedInFrame, (std::vector<std::uint64_t>{frame}));
    EXPECT_FALSE(f.loop.exists("game"));
    EXPECT_TRUE(f.frame().empty());
}
