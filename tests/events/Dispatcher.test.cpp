/*
 * Checks how events reach their listeners: in which order, with what added to the record, and what
 * happens when listeners change, fail or are missing. Tests register through listen or subscribe,
 * send a record, and compare what the listeners logged or what the console captured. Listeners are
 * filed under the event's name, and the GAME constant is another way to say gameEvent. The last
 * test looks at the event constants themselves instead of at delivery.
 */
#include <gtest/gtest.h>

#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {
// The members depend on their order: t comes first because the others are initialised from it, and
// t.loaded() runs while rt is bound, before the GAME record and constant are looked up.
struct Fixture : ::testing::Test {
    TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    events::Dispatcher& d = t.dispatcher();
    TableRef over = t.event("GAME", "over");
    Value game = rt.constant("GAME");
};
}  // namespace

using Dispatcher = Fixture;

TEST_F(Dispatcher, DeliversInSubscriptionOrderAndKeepsOneCopyOfAListener) {
    std::vector<std::string> calls;
    Value a = d.listen(game, [&](const TableRef&) { calls.push_back("a"); });
    d.listen("gameEvent", [&](const TableRef& e) { calls.push_back("b:" + e->get("phase").asText()); });
    // Subscribing the same value again adds nothing, so a is logged once and the count stays at 2.
    d.subscribe(game, a);
    d.send(over);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b:over"}));
    EXPECT_EQ(d.listenerCount("gameEvent"), 2u);
    EXPECT_TRUE(over->get("time").isNumber());
}

TEST_F(Dispatcher, ListenersChangedDuringASendFollowTheCopyRule) {
    std::vector<std::string> calls;
    // The listener has to name its own value to unsubscribe itself, but that value exists only
    // once listen has returned, so the lambda reads it through this pointer when it is called.
    auto self = std::make_shared<Value>();
    Value late;
    Value removed = Value::function([&](const Args&) {
        calls.push_back("removed");
        return Value();
    });
    *self = d.listen(game, [&](const TableRef&) {
        calls.push_back("self");
        d.unsubscribe(game, *self);  // leaves delivery to the others intact
        d.unsubscribe(game, removed);
        late = d.listen(game, [&](const TableRef&) { calls.push_back("late"); });
    });
    d.subscribe(game, removed);
    d.listen(game, [&](const TableRef&) { calls.push_back("after"); });
    // A send works through the listeners as they stood when it began. Here removed is still called
    // although self has just unsubscribed it, and late has to wait for the second send.
    d.send(over);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "removed", "after"}));
    calls.clear();
    d.send(over);
    EXPECT_EQ(calls, (std::vector<std::string>{"after", "late"}));
}

TEST_F(Dispatcher, AFailingListenerIsReportedAndTheNextStillReceives) {
    int second = 0;
    d.listen(game, [](const TableRef&) { throw std::runtime_error("bad listener"); });
    d.listen(game, [&](const TableRef&) { ++second; });
    t.platform->console().clearCaptured();
    d.send(over);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(t.platform->console().captured(),
              (std::vector<std::string>{"Loop Error in namespace: gameEvent", "bad listener"}));
}

TEST_F(Dispatcher, ObjectListenersAreCalledThroughTheOperationNamedLikeTheEvent) {
    Value seenSelf, seenEvent;
    auto object = Table::make();
    object->set("stageEvent", Value::function([&](const Args& args) {
                    seenSelf = args.at(0);
                    seenEvent = args.at(1);
                    return Value();
                }));
    d.subscribe("stageEvent", object);
    auto event = Table::record({{"name", "stageEvent"}, {"phase", "ready"}});
    d.send(event);
    EXPECT_EQ(seenSelf, Value(object));
    EXPECT_EQ(seenEvent, Value(event));

    // One lacking the operation fails like a failing listener.
    d.subscribe(game, Table::make());
    t.platform->console().clearCaptured();
    d.send(over);
    EXPECT_EQ(t.platform->console().captured().at(0), "Loop Error in namespace: gameEvent");
}

TEST_F(Dispatcher, SendsNestAndShareTheRecord) {
    std::vector<Value> seen;
    bool nested = false;
    // The inner send passes the same record, so the outer call reads round after it has become 2
    // and both entries are 2. The nested flag stops the listener from sending forever.
    d.listen(game, [&](const TableRef& e) {
        if (!nested) {
            nested = true;
            e->set("round", 2);
            d.send(e);
        }
        seen.push_back(e->get("round"));
    });
    over->set("round", 1);
    d.send(over);
    EXPECT_EQ(seen, (std::vector<Value>{2, 2}));
}

TEST_F(Dispatcher, ANameWithoutListenersIsSilentAndUntouched) {
    t.platform->console().clearCaptured();
    auto adHoc = Table::record({{"name", "nobodyListens"}});
    d.send(adHoc);
    EXPECT_TRUE(adHoc->get("time").isNil());
    d.unsubscribe("nobodyListens", Value::function([](const Args&) { return Value(); }));
    EXPECT_EQ(t.console(), "");
}

TEST_F(Dispatcher, ResumeCarriesThePauseDuration) {
    auto pause = t.event("GAME", "pause");
    auto resume = t.event("GAME", "resume");
    // A record whose name has no listeners is left untouched, so an empty listener is there to
    // keep these sends out of that case.
    d.listen(game, [](const TableRef&) {});
    t.platform->setTimer(10000, [&](int) { d.send(pause); });
    t.platform->setTimer(14500, [&](int) { d.send(resume); });
    t.platform->run(871);
    EXPECT_NEAR(resume->get("pauseDuration").asNumber(), 4500, 1e-6);
    // The resume at 14500 minus the pause at 10000 gives 4500, and the stored pause time then goes
    // back to 0. The next resume therefore counts from 0 and reports the current time.
    EXPECT_EQ(d.pauseTime(), 0);
    // A resume without a pending pause gets the whole time since start.
    d.send(resume);
    EXPECT_NEAR(resume->get("pauseDuration").asNumber(), t.platform->now(), 1e-6);
}

TEST(Events, BuildTheWholeCatalogueAndMergeGameOnce) {
    TestRuntime t;
    auto& rt = t.loaded().rt();
    EXPECT_EQ(t.console(), "Merge GAME\n");
    auto game = rt.constant("GAME").asTable();
    EXPECT_EQ(game->get("name"), Value("gameEvent"));
    // Only table values count as phases; the name field is text and is skipped.
    std::size_t phases = 0;
    for (const auto& [k, v] : game->fields())
        if (v.isTable()) ++phases;
    EXPECT_EQ(phases, 8u);
    struct Case {
        const char* group;
        const char* name;
        const char* phase;
    };
    for (auto c : {Case{"BEAT", "beatEvent", "advance"}, Case{"LIGHT", "lightEvent", "correct"},
                   Case{"DISC", "discEvent", "create"}, Case{"FACEBOOK", "facebookEvent", "rankShared"},
                   Case{"NAVIGATION", "navigationEvent", "moregames"},
                   Case{"PATTERN", "patternEvent", "empty"}, Case{"DATA", "dataEvent", "set"},
                   Case{"LOOP", "loopEvent", "kill"}, Case{"PLUGIN", "pluginEvent", "ended"},
                   Case{"INVENTORY", "inventoryEvent", "remove"}, Case{"GAME", "gameEvent", "resume"}}) {
        auto record = rt.constant(c.group).get(c.phase);
        EXPECT_EQ(record.get("name"), Value(c.name)) << c.group;
        EXPECT_EQ(record.get("phase"), Value(c.phase)) << c.group;
    }
    EXPECT_TRUE(rt.constant("STAGE").isNil());  // only once the Stage plug-in is loaded
}
