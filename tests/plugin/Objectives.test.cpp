// The Objectives plug-in across its boundary: loaded into a game runtime before the
// data store defaults, driven by the events its patterns name, read back through the
// "objective" and OBJECTIVE.list events and the persisted flags.

#include "plugin/Objectives/Objectives.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/ObjectivesRig.hpp"

using namespace kovira;
using kovira::test::ObjectivesRig;

namespace {

// Set 1 holds two objectives on the same event with different phases, set 2 one objective on
// another event. A test can therefore finish set 1 by halves and tell whether set 2 is listening.
// The flag strings below, such as "[[true,false],[false]]", mirror this two-plus-one shape, so
// adding an objective or a set here changes them all.
const char* const kTwoSets = R"([
  [ { "name": "Hit", "trigger": [ { "name": "lightEvent", "phase": "correct" } ] },
    { "name": "Miss", "trigger": [ { "name": "lightEvent", "phase": "wrong" } ] } ],
  [ { "name": "Begin", "trigger": [ { "name": "gameEvent", "phase": "init" } ] } ]
])";

/// One event of a case: a group phase ("LIGHT.correct") or a named record ("aEvent.x").
struct Step {
    // "LIGHT" and "GAME" are sent as event groups; whatever else stands here is taken as the name
    // of an event record.
    const char* group;
    const char* phase;
};

// Sends the steps in order and notes the 1-based position of each one during which the rig's list
// of completions grew. Positions are appended and completedAt is not cleared, so a second run on
// the same vector shows any further completion as an extra entry. A step that completed two
// objectives would be noted once.
void play(ObjectivesRig& rig, const std::vector<Step>& steps, std::vector<std::size_t>* completedAt) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::size_t before = rig.completed.size();
        // Copied into a string so that the comparisons below look at the text and not at the
        // pointers.
        const std::string group = steps[i].group;
        if (group == "LIGHT" || group == "GAME")
            rig.send(group, steps[i].phase);
        else
            rig.sendNamed(group, steps[i].phase);
        // With goal 3 and four matching steps, the list grows from 0 to 1 at i = 2, which is noted
        // as 3.
        if (rig.completed.size() > before) completedAt->push_back(i + 1);
    }
}

}  // namespace

// Checks what loading leaves behind for others to use: the interface, the event constants, the
// defaults and their persistence.
TEST(Objectives, PublishesItselfWithItsEventGroupAndDefaults) {
    ObjectivesRig rig;
    auto objectives = rig.loadModule(kTwoSets);
    ASSERT_TRUE(objectives);
    const Value iface = rig.rt().lookup("Objectives");
    EXPECT_TRUE(iface.get("getModel").isFunction());
    EXPECT_TRUE(iface.get("nextList").isFunction());
    auto group = rig.rt().constant("OBJECTIVE").table();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->get("name"), Value("objectiveEvent"));
    EXPECT_TRUE(group->get("complete").isTable());
    EXPECT_TRUE(group->get("list").isTable());
    // Defaults shaped like the model, persisted in the data file.
    EXPECT_EQ(writeJson(rig.rt().globals()->get("Defaults").get("objectivesList")),
              "[[false,false],[false]]");
    // Sets are numbered from 1, so a fresh game starts with the first one active.
    EXPECT_EQ(rig.rt().globals()->get("Defaults").get("objectivesSet"), Value(1));
    EXPECT_TRUE(rig.data().isPersisted("objectivesList"));
    EXPECT_TRUE(rig.data().isPersisted("objectivesSet"));
    EXPECT_TRUE(objectives->loaded());
    // The model comes with fresh records each time it is got.
    TableRef first = objectives->getModel();
    // The first model comes from the C++ method, this one through the published interface, so both
    // ways in are covered.
    TableRef second = iface.get("getModel").call().table();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at(1).at(2).get("name"), Value("Miss"));
    // Both records have the same content, so this holds because tables compare by identity. A
    // model handed out twice as the same records would fail here.
    EXPECT_NE(first->at(1).at(1), second->at(1).at(1));
}

// Completing the last open objective of a set announces the list but leaves the set number alone;
// moving on takes a call to nextList. The events are sent in an order that would expose set 2
// listening too early, both before and after set 1 is finished.
TEST(Objectives, CompletingASetSendsTheListAndOnlyNextListOpensTheNextSet) {
    ObjectivesRig rig;
    auto objectives = rig.loadModule(kTwoSets);
    rig.send("GAME", "init");  // set 2 is idle
    rig.send("LIGHT", "correct");
    // "Miss" is still open at this point, so one completion out of two must not announce the list.
    EXPECT_EQ(rig.lists, 0);
    rig.send("LIGHT", "wrong");
    // Each pair is the set and the objective within it, both counted from 1.
    EXPECT_EQ(rig.completed, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    EXPECT_EQ(rig.lists, 1);
    EXPECT_EQ(rig.flags(), "[[true,true],[false]]");
    // Set 1 is complete now, yet "Begin" must still not hear its event, because nextList has not
    // been called.
    rig.send("GAME", "init");
    EXPECT_EQ(rig.completed.size(), 2u);
    EXPECT_EQ(rig.data().get(Value("objectivesSet")), Value(1));

    rig.rt().lookup("Objectives").get("nextList").call();
    EXPECT_NE(rig.console().find("List Completed!"), std::string::npos);
    EXPECT_TRUE(objectives->loaded());
    EXPECT_EQ(rig.data().get(Value("objectivesSet")), Value(2));
    rig.send("LIGHT", "correct");  // set 1 listens no more
    rig.send("GAME", "init");
    EXPECT_EQ(rig.completed, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}}));
    // The last set announces its completion like the one before it, which brings the total to two.
    EXPECT_EQ(rig.lists, 2);
    EXPECT_EQ(rig.flags(), "[[true,true],[true]]");
    // The data file holds the flags.
    EXPECT_NE(test::readFile(rig.data().filePath()).find("\"objectivesList\":[[true,true],[true]]"),
              std::string::npos);
}

// Calling nextList too early must neither skip the unfinished set nor stack a second round of
// listeners on top of the first.
TEST(Objectives, NextListBeforeTheSetIsCompleteSetsItUpOnceMore) {
    ObjectivesRig rig;
    auto objectives = rig.loadModule(kTwoSets);
    objectives->nextList();
    EXPECT_EQ(rig.data().get(Value("objectivesSet")), Value(1));
    // The objectives of set 1 listen once, not once per load.
    EXPECT_EQ(rig.dispatcher().listenerCount("lightEvent"), 2u);
    rig.send("LIGHT", "correct");
    EXPECT_EQ(rig.completed, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(Objectives, ACompletedObjectiveStaysCompleteAfterARestartUntilADataReset) {
    test::TempDir docs;
    {
        // The inner scope ends the first game before the second one opens the same directory, so
        // the completed flag can reach the second rig only through what was stored there.
        ObjectivesRig first(*platform::findDeviceProfile("simulator"), docs.path());
        first.loadModule(kTwoSets);
        first.send("LIGHT", "correct");
        EXPECT_EQ(first.flags(), "[[true,false],[false]]");
    }
    ObjectivesRig rig(*platform::findDeviceProfile("simulator"), docs.path());
    auto objectives = rig.loadModule(kTwoSets);
    EXPECT_EQ(rig.flags(), "[[true,false],[false]]");
    EXPECT_FALSE(objectives->running(1, 1));  // never set up again
    EXPECT_TRUE(objectives->running(1, 2));
    // The console is checked as well as the running record: a completed objective must not even be
    // announced as active on a restart.
    EXPECT_EQ(rig.console().find("Objective Hit is now active"), std::string::npos);
    rig.send("LIGHT", "correct");
    EXPECT_TRUE(rig.completed.empty());

    rig.data().reset();
    // Taken after the reset, so it holds the messages of the start and of the reset. "Hit" is
    // reported as deactivated too, although it was not running.
    const std::string console = rig.console();
    EXPECT_NE(console.find("Resetting Objectives"), std::string::npos);
    EXPECT_NE(console.find("Objective Hit has been deactivated"), std::string::npos);
    EXPECT_NE(console.find("Objective Miss has been deactivated"), std::string::npos);
    EXPECT_EQ(rig.flags(), "[[false,false],[false]]");
    EXPECT_EQ(rig.data().get(Value("objectivesSet")), Value(1));
    EXPECT_TRUE(objectives->loaded());
    // Set 1 is set up anew, once: one hit completes "Hit" once.
    rig.send("LIGHT", "correct");
    EXPECT_EQ(rig.completed, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(rig.flags(), "[[true,false],[false]]");
}

TEST(Objectives, CountsMatchesByGoalChainStartStopAndPattern) {
    // The one-letter steps keep the tables readable: c and w go out through the LIGHT group, the
    // other four as named records.
    const Step c{"LIGHT", "correct"}, w{"LIGHT", "wrong"}, a{"aEvent", "x"}, b{"bEvent", "x"},
        s{"sEvent", "on"}, t{"tEvent", "off"};
    // Each case is a single objective, the steps sent to it and the step numbers at which it must
    // complete. Take goal 2 with start and stop and the steps c, s, c, t, c, s, c, c. The first c
    // precedes the start and the fifth step follows the stop, so neither counts. Without persist
    // the stop drops the count of 1, and steps 7 and 8 make up the goal. With persist the 1 is
    // kept, and step 7 completes it.
    const struct Case {
        const char* what;
        // A fragment of JSON fields without the enclosing braces; it is placed after the name, so
        // it must not be empty.
        const char* objective;
        std::vector<Step> steps;
        // Positions count from 1 over the steps of the case; an empty list means the objective
        // must not complete at all.
        std::vector<std::size_t> completedAt;
    } cases[] = {
        {"goal 3 completes on the third match",
         R"("goal": 3, "trigger": [{"name": "lightEvent", "phase": "correct"}])",
         {c, c, c, c},
         {3}},
        {"a different phase in between counts on without consecutive",
         R"("goal": 3, "trigger": [{"name": "lightEvent", "phase": "correct"}])",
         {c, c, w, c},
         {4}},
        {"consecutive: a different phase starts the count again",
         R"("goal": 3, "consecutive": true, "trigger": [{"name": "lightEvent", "phase": "correct"}])",
         {c, c, w, c, c, c},
         {6}},
        {"chained A then B",
         R"("chained": true, "trigger": [{"name": "aEvent", "phase": "x"}, {"name": "bEvent", "phase": "x"}])",
         {a, b},
         {2}},
        {"chained: B alone does nothing",
         R"("chained": true, "trigger": [{"name": "aEvent", "phase": "x"}, {"name": "bEvent", "phase": "x"}])",
         {b, a, b},
         {3}},
        {"chained: A, A, B is not complete; the chain waits for A again",
         R"("chained": true, "trigger": [{"name": "aEvent", "phase": "x"}, {"name": "bEvent", "phase": "x"}])",
         {a, a, b, a, b},
         {5}},
        {"chained with positions written as text",
         R"("chained": true, "trigger": {"2": {"name": "bEvent", "phase": "x"}, "1": {"name": "aEvent", "phase": "x"}})",
         {b, a, b},
         {3}},
        {"chained: two triggers of one name never complete; the second resets the chain first",
         R"("chained": true, "trigger": [{"name": "lightEvent", "phase": "correct"}, {"name": "lightEvent", "phase": "correct"}])",
         {c, c, c, c},
         {}},
        {"chained goal 2 runs the chain twice",
         R"("chained": true, "goal": 2, "trigger": [{"name": "aEvent", "phase": "x"}, {"name": "bEvent", "phase": "x"}])",
         {a, b, a, b},
         {4}},
        {"start and stop without persist: counting starts from 0 again",
         R"("goal": 2, "start": [{"name": "sEvent", "phase": "on"}], "stop": [{"name": "tEvent", "phase": "off"}],
            "trigger": [{"name": "lightEvent", "phase": "correct"}])",
         {c, s, c, t, c, s, c, c},
         {8}},
        {"start and stop with persist keep the count",
         R"("goal": 2, "persist": true, "start": [{"name": "sEvent", "phase": "on"}],
            "stop": [{"name": "tEvent", "phase": "off"}], "trigger": [{"name": "lightEvent", "phase": "correct"}])",
         {c, s, c, t, c, s, c, c},
         {7}},
        {"chained with start and stop: a stop leaves nothing of the chain listening",
         R"("chained": true, "start": [{"name": "sEvent", "phase": "on"}], "stop": [{"name": "tEvent", "phase": "off"}],
            "trigger": [{"name": "aEvent", "phase": "x"}, {"name": "bEvent", "phase": "x"}])",
         {s, a, t, a, a, b, s, a, b},
         {9}},
        {"a pattern with only a name never matches", R"("trigger": [{"name": "lightEvent"}])", {c, w, c}, {}},
        {"the last pattern with the event's name decides",
         R"("trigger": [{"name": "lightEvent", "phase": "correct"}, {"name": "lightEvent", "phase": "wrong"}])",
         {w},
         {1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ObjectivesRig rig;
        // Wraps the fragment into a model of one set with one objective, so completing the
        // objective also completes the list.
        rig.loadModule(std::string(R"([[{"name": "Goal", )") + k.objective + "}]]");
        std::vector<std::size_t> at;
        play(rig, k.steps, &at);
        EXPECT_EQ(at, k.completedAt);
        // Complete means complete: nothing more is counted and nothing sent twice, and
        // nothing of it listens any more.
        play(rig, k.steps, &at);
        // The same vector is passed to both runs and play appends to it, so an unchanged result
        // proves that the second run completed nothing.
        EXPECT_EQ(at, k.completedAt);
        // One announcement in total over both runs, or none where the objective cannot complete.
        EXPECT_EQ(rig.lists, k.completedAt.empty() ? 0 : 1);
        // Objectives that did not complete may rightly still be listening, so the listener counts
        // are checked for completed ones alone.
        if (!k.completedAt.empty()) {
            for (const char* name : {"lightEvent", "aEvent", "bEvent", "sEvent", "tEvent"})
                EXPECT_EQ(rig.dispatcher().listenerCount(name), 0u) << name;
        }
    }
}

TEST(Objectives, StartAndStopAnnounceTheirChanges) {
    ObjectivesRig rig;
    // Goal 5 is out of reach of the two hits sent below, so the objective is still running when
    // its count is read and when the stop event arrives.
    auto objectives =
        rig.loadModule(R"([[{"name": "Run", "goal": 5, "start": [{"name": "gameEvent", "phase": "init"}],
        "stop": [{"name": "gameEvent", "phase": "over"}], "trigger": [{"name": "lightEvent", "phase": "correct"}]}]])");
    // An objective with a start list is loaded but not active until its start event comes.
    EXPECT_EQ(rig.console().find("Objective Run is now active"), std::string::npos);
    rig.send("GAME", "init");
    EXPECT_NE(rig.console().find("Objective Run is now active"), std::string::npos);
    rig.send("LIGHT", "correct");
    rig.send("LIGHT", "correct");
    EXPECT_EQ(objectives->running(1, 1)->get("count"), Value(2));
    rig.send("GAME", "over");
    EXPECT_NE(rig.console().find("Objective Run has been deactivated"), std::string::npos);
    // Without persist the stop sets the count back from 2 to 0 and takes the trigger listener
    // away, while the running record itself stays.
    EXPECT_EQ(objectives->running(1, 1)->get("count"), Value(0));
    EXPECT_EQ(rig.dispatcher().listenerCount("lightEvent"), 0u);
}

// The table holds hits = 30, and the limits lie right at that value: 30 passes ">=" but fails ">",
// while 29 passes ">" and 31 passes "<". An operator that is off by one or swapped with its
// neighbour therefore fails at least one case.
TEST(Objectives, StateConditionsCompareTheTablesFieldsByTheFiveOperators) {
    const struct Case {
        const char* condition;
        bool holds;
    } cases[] = {
        {R"("operator": "==", "song": "flux")", true},
        {R"("operator": "==", "song": "density")", false},
        {R"("operator": ">=", "hits": 30)", true},
        {R"("operator": ">=", "hits": 31)", false},
        {R"("operator": "<=", "hits": 30)", true},
        {R"("operator": "<=", "hits": 29)", false},
        {R"("operator": ">", "hits": 29)", true},
        {R"("operator": ">", "hits": 30)", false},
        {R"("operator": "<", "hits": 31)", true},
        {R"("operator": "<", "hits": 30)", false},
        {R"("operator": ">=", "hits": 30, "song": "zzz")", false},  // every field must hold
        {R"("operator": "~=", "hits": 99)", true},                  // an unknown operator counts as satisfied
        {R"("operator": ">", "song": 3)", false},                   // a text is not ordered against a number
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.condition);
        ObjectivesRig rig;
        rig.state().setTable("run", Table::record({{"song", "flux"}, {"hits", 30}}));
        // The start event delays activation, so the conditions are judged when the trigger arrives
        // and not while the model is being set up. The condition fragment fills the "run" table,
        // and the three braces after it close that table, the state and the objective.
        rig.loadModule(std::string(R"([[{"name": "State", "start": [{"name": "sEvent", "phase": "on"}],
            "trigger": [{"name": "lightEvent", "phase": "correct"}], "state": {"run": {)") +
                       k.condition + "}}}]]");
        // Must come before the light event; without it the trigger would not be listening yet and
        // the cases that hold would fail.
        rig.sendNamed("sEvent", "on");
        rig.send("LIGHT", "correct");
        EXPECT_EQ(rig.completed.size(), k.holds ? 1u : 0u);
    }
}

TEST(Objectives, ReadsStateAtSetUpAndRaisesTheStateAndTriggerErrors) {
    {
        // Conditions that hold at set-up count once: the next trigger event completes it,
        // whatever the table says by then.
        ObjectivesRig rig;
        // The test keeps this reference so that it can change the table after the objective has
        // read it.
        auto table = Table::record({{"song", "flux"}});
        rig.state().setTable("run", table);
        rig.loadModule(R"([[{"name": "Flux", "trigger": [{"name": "gameEvent", "phase": "init"}],
                              "state": {"run": {"operator": "==", "song": "flux"}}}]])");
        // No event has been sent yet, so this 1 comes from the state conditions alone.
        EXPECT_EQ(rig.objectives->running(1, 1)->get("count"), Value(1));
        // The condition is false from here on, yet the count already taken must stand.
        table->set("song", "density");
        rig.send("GAME", "init");
        EXPECT_EQ(rig.completed.size(), 1u);
    }
    const struct Case {
        const char* what;
        const char* model;
        // The first line of the error report names the event being handled when the error was
        // raised. Set-up errors appear under dataEvent, which shows that set-up runs while that
        // event is handled.
        const char* where;
        const char* message;
    } cases[] = {
        {"a missing table at set-up", R"([[{"name": "A", "trigger": [{"name": "gameEvent", "phase": "init"}],
             "state": {"missing": {"operator": "==", "x": 1}}}]])",
         "Loop Error in namespace: dataEvent", "The state table: missing does not exist"},
        {"a missing table at a trigger", R"([[{"name": "A", "start": [{"name": "sEvent", "phase": "on"}],
             "trigger": [{"name": "gameEvent", "phase": "init"}], "state": {"missing": {"operator": "==", "x": 1}}}]])",
         "Loop Error in namespace: gameEvent", "The state table: missing does not exist"},
        {"no trigger list at set-up", R"([[{"name": "Lost"}]])", "Loop Error in namespace: dataEvent",
         "Objective Lost is missing a table of trigger events!"},
        {"no trigger list at the start event",
         R"([[{"name": "Late", "start": [{"name": "sEvent", "phase": "on"}]}]])",
         "Loop Error in namespace: sEvent", "Objective Late is missing a table of trigger events!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ObjectivesRig rig;
        // Errors in a model's objectives do not leave this call as exceptions; they are reported
        // on the console, which is why the test goes on and reads it.
        rig.loadModule(k.model);
        // Each case gets both events. The set-up cases have failed by now, the others need
        // "sEvent" first: one fails on it for lack of triggers, the other becomes active and fails
        // at the game event.
        rig.sendNamed("sEvent", "on");
        rig.send("GAME", "init");
        const std::string console = rig.console();
        // Place and message are searched as one text joined by a line break, so a message reported
        // under another event does not pass.
        EXPECT_NE(console.find(std::string(k.where) + "\n" + k.message), std::string::npos) << console;
        EXPECT_TRUE(rig.completed.empty());
    }
}

// Runs the same game under two device profiles and expects each line in the one and its absence in
// the other.
TEST(Objectives, PrintsItsDiagnosticsOnlyInTheSimulator) {
    for (const char* profile : {"simulator", "desktop"}) {
        SCOPED_TRACE(profile);
        ObjectivesRig rig(*platform::findDeviceProfile(profile));
        rig.loadModule(kTwoSets);
        rig.send("LIGHT", "correct");
        const std::string console = rig.console();
        const bool shown = std::string(profile) == "simulator";
        for (const char* line : {"Data Loaded", "Objective Hit is now active", "Objective Miss is now active",
                                 "Objective Hit has been completed"})
            EXPECT_EQ(console.find(std::string("# ") + line) != std::string::npos, shown) << line;
        // "Begin" belongs to set 2, which is not open, so its line must be missing under either
        // profile.
        EXPECT_EQ(console.find("Objective Begin is now active"), std::string::npos);
    }
}

// In a JSON model the keys carry meaning: the outer ones give the set's position, the inner ones
// the objective's name. The file lists "2" before "1" so that reading in file order would be
// caught.
TEST(Objectives, JsonModelNamesItsSetsByNumberAndItsObjectivesInKeyOrder) {
    ObjectivesRig rig;
    rig.res.write("two", R"({
      "2": { "later": { "trigger": [{ "name": "gameEvent", "phase": "init" }] } },
      "1": { "b second": { "trigger": [{ "name": "lightEvent", "phase": "wrong" }] },
             "B first": { "trigger": [{ "name": "lightEvent", "phase": "correct" }] } }
    })");
    auto objectives = rig.load(Table::record({{"model", "objectives/two"}, {"json", true}}));
    const TableRef model = objectives->model();
    ASSERT_EQ(model->length(), 2u);
    EXPECT_EQ(model->at(1).at(1).get("name"), Value("B first"));  // "B" sorts before "b"
    EXPECT_EQ(model->at(1).at(2).get("name"), Value("b second"));
    EXPECT_EQ(model->at(2).at(1).get("name"), Value("later"));
    // With no translations module given, the heading is the English text.
    EXPECT_EQ(objectives->banner()->heading(), "Objective Complete");
    rig.send("LIGHT", "correct");
    // A correct light belongs to "B first", so the pair 1, 1 confirms that the events follow the
    // sorted order as well.
    EXPECT_EQ(rig.completed, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(Objectives, JsonModelTakesNamesAndHeadingFromTheTranslationsAndFollowsALanguageChange) {
    ObjectivesRig rig;
    // The module has to be known before the plug-in is loaded, because the load reads the names
    // from it. Its "hits" entry matches the objective's key in the model below.
    rig.rt().modules().add("test.Translations", [](core::Runtime&) {
        return parseJson(R"({"Objective Complete": {"en": "Objective Complete", "de": "Ziel erreicht"},
                             "hits": {"en": "Three hits", "de": "Drei Treffer"}})");
    });
    rig.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    rig.res.write("named", R"({"1": {"hits": {"trigger": [{"name": "lightEvent", "phase": "correct"}]}}})");
    auto objectives = rig.load(Table::record(
        {{"model", "objectives/named"}, {"json", true}, {"translations", "test.Translations"}}));
    EXPECT_EQ(objectives->model()->at(1).at(1).get("name"), Value("Three hits"));
    EXPECT_EQ(objectives->banner()->heading(), "Objective Complete");
    // Taken after loading, as the baseline: the language change below reads the model again, and
    // each reading could leave one more listener behind.
    const std::size_t waiting = rig.dispatcher().listenerCount("localizerEvent");

    rig.rt().lookup("Localizer").get("translate").call({Value("de")});
    EXPECT_EQ(objectives->model()->at(1).at(1).get("name"), Value("Drei Treffer"));
    // The banner holds a model of its own to show names from, so it has to be renewed along with
    // the plug-in's.
    EXPECT_EQ(objectives->banner()->model()->at(1).at(1).get("name"), Value("Drei Treffer"));
    EXPECT_EQ(objectives->banner()->heading(), "Ziel erreicht");
    // One listener waits for the next change, however often the model was got.
    EXPECT_EQ(rig.dispatcher().listenerCount("localizerEvent"), waiting);
    // A second change shows that the listener is still in place after the first one and did not
    // serve just once.
    rig.rt().lookup("Localizer").get("translate").call({Value("en")});
    EXPECT_EQ(objectives->model()->at(1).at(1).get("name"), Value("Three hits"));
}

TEST(Objectives, FindsTheGamesTranslationsModuleByItsShortName) {
    ObjectivesRig rig;
    rig.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    // One set without objectives is enough, since the test looks at the heading alone.
    rig.res.write("empty", R"({"1": {}})");
    auto objectives = rig.load(Table::record(
        {{"model", "objectives/empty"}, {"json", true}, {"translations", "model.Translations"}}));
    rig.rt().lookup("Localizer").get("translate").call({Value("ja")});
    EXPECT_EQ(objectives->banner()->heading(), "目標達成");
}

// A missing file, text that is not JSON and JSON of the wrong kind give the same message; a key
// absent from the translations has its own message, naming the key.
TEST(Objectives, RefusesABadModelWithTheLoadErrors) {
    const struct Case {
        const char* file;  // nullptr: no file at all
        const char* translations;
        const char* message;
    } cases[] = {
        {nullptr, nullptr, "Objectives: Bad JSON file"},
        {"not json at all", nullptr, "Objectives: Bad JSON file"},
        {"[1, 2]", nullptr, "Objectives: Bad JSON file"},
        {R"({"1": {"unknown": {"trigger": []}}})", "test.Translations",
         "Translation model contains no \"unknown\" field!"},
    };
    for (const Case& k : cases) {
        // The file text is null in the first case and must not reach the trace as it is.
        SCOPED_TRACE(k.file ? k.file : "(missing)");
        ObjectivesRig rig;
        rig.rt().modules().add("test.Translations",
                               [](core::Runtime&) { return parseJson(R"({"known": {"en": "K"}})"); });
        // Skipped for the first case, so the path given in the options really leads to no file.
        if (k.file) rig.res.write("bad", k.file);
        auto options = Table::record({{"model", "objectives/bad"}, {"json", true}});
        if (k.translations) options->set("translations", k.translations);
        try {
            // Registers the plug-in directly, so that the load error reaches this test as an
            // exception.
            rig.rt().registry().plugin("Objectives", Value(options));
            ADD_FAILURE() << "loaded";
        } catch (const plugin::ObjectivesError& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
        // A refused load must not leave a half-built interface behind.
        EXPECT_TRUE(rig.rt().lookup("Objectives").isNil());
    }
}

// Flags are matched by position. Stored [[true],[true,true,true]] becomes [[true,false],[true]]:
// the missing flag of set 1 is filled with false, the two surplus ones of set 2 are dropped.
// Entries that are not booleans, such as "yes" or 1, count as false.
TEST(Objectives, AStoredListOfAnotherShapeKeepsTheFlagsThatStillFit) {
    const struct Case {
        const char* stored;
        const char* kept;
        // The set that must be active after loading, or 0 where each objective is already complete
        // and no number is checked. With [[true,true]] stored, set 1 is finished, so the stored
        // number 1 has to move on to 2.
        int activeSet;
    } cases[] = {
        {R"([[true], [true, true, true]])", "[[true,false],[true]]", 1},  // fewer in set 1, more in set 2
        {R"([[true, true, false], [true], [true]])", "[[true,true],[true]]", 0},  // a set that is gone
        {R"([[true, true]])", "[[true,true],[false]]", 2},                        // a set added since
        {R"(5)", "[[false,false],[false]]", 1},
        {R"([["yes", 1], {"a": true}])", "[[false,false],[false]]", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        test::TempDir docs;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the rig below reads it.
        std::ofstream(docs.path() / "nuvaData")
            << R"({"objectivesList": )" << k.stored << R"(, "objectivesSet": 1})";
        ObjectivesRig rig(*platform::findDeviceProfile("simulator"), docs.path());
        auto objectives = rig.loadModule(kTwoSets);
        EXPECT_EQ(rig.flags(), k.kept);
        if (k.activeSet) {
            EXPECT_EQ(rig.data().get(Value("objectivesSet")), Value(k.activeSet));
        }
        // Whatever is open in the active set listens; completing it is stored in place.
        rig.send("LIGHT", "wrong");
        // The two events cover both possible active sets: the wrong light completes "Miss" in set
        // 1, this one completes "Begin" in set 2. Just one of them can count, or neither when
        // everything is done.
        rig.send("GAME", "init");
        EXPECT_EQ(rig.completed.size(), k.activeSet == 0 ? 0u : 1u);
        if (k.activeSet == 2) {
            EXPECT_EQ(rig.flags(), "[[true,true],[true]]");
        }
    }
}

// The module is required anew for the reading, so the table is found through the shared registry
// and not through one returned object.
TEST(ObjectivesState, OneRegistryPerGameReachedByNameThroughSetAndGet) {
    ObjectivesRig rig;
    const Value state = rig.rt().require("com.State");
    auto table = Table::record({{"song", "flux"}});
    state.get("set").call({Value("run"), Value(table)});
    EXPECT_EQ(rig.rt().require("com.State").get("get").call({Value("run")}), Value(table));
    // A name that was not set reads as nil and raises no error.
    EXPECT_TRUE(state.get("get").call({Value("menu")}).isNil());
    // Another game has tables of its own.
    ObjectivesRig other;
    // Both games are alive at once here, so a registry shared by the whole process would return
    // the first game's table.
    EXPECT_TRUE(other.rt().require("com.State").get("get").call({Value("run")}).isNil());
}
