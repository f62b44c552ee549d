/*
 * Drives patterns::Control through layouts, queued movements and fires, and checks the PATTERN
 * events it sends. The Control fixture listens for PATTERN and records what arrives in sent, so a
 * test reads phases, arrays and flags back in delivery order. A layout sets the current array, a
 * movement turns that into the queued array, and a fire publishes the queued array and goes on
 * from a copy. A fire needs something queued first, while a movement can run without a layout, on
 * the eight blacks the controller starts with.
 */
#include <gtest/gtest.h>

#include "patterns/PatternFixture.hpp"

using namespace kovira;
using kovira::test::PatternFixture;

namespace {

// One delivered PATTERN event. The code is taken at delivery because panelData is a shared
// reference that an in-place movement may rearrange later, and because code() numbers colours by
// the pool of that moment.
struct Sent {
    std::string phase;
    TableRef panelData;
    std::string code;  // the array as it was when delivered
    Value beatLength;
    Value isTutorial;
};

struct Control : PatternFixture {
    std::shared_ptr<patterns::Control> control;
    std::vector<Sent> sent;

    // The base SetUp has to run first: it sets COLORS and seeds the generator before the
    // controller is required from the same runtime.
    void SetUp() override {
        PatternFixture::SetUp();
        control = rt.require("com.kovira.patterns.control").object<patterns::Control>();
        t.dispatcher().listen(rt.constant("PATTERN"), [this](const TableRef& e) {
            TableRef data = e->get("panelData").table();
            // An event without a panelData table gets an empty code, since code() would
            // dereference the null reference.
            sent.push_back({e->get("phase").asText(), data, data ? code(data) : "", e->get("beatLength"),
                            e->get("isTutorial")});
        });
    }
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& s : sent) out.push_back(s.phase);
        return out;
    }
};

}  // namespace

TEST_F(Control, StartsWithEightBlacksAndNothingQueued) {
    EXPECT_EQ(code(control->current()), "........");
    EXPECT_EQ(control->queued()->length(), 0u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Control, LaysOutQueuesAndFiresInOrder) {
    control->layout("turnOn", params(R"({"quantity":2,"position":[1,2],"colors":2})"));
    control->queueMovement("smoothTurn", Value());
    control->fireQueuedMovement("quarter");
    control->queueMovement("halfTurn", Value());
    control->fireQueuedMovement("eighth");

    ASSERT_EQ(phases(), (std::vector<std::string>{"layout", "queue", "fire", "queue", "fire"}));
    // The default smoothTurn moves each colour one panel down, so 21...... becomes 1......2 with
    // panel 1's colour wrapping to panel 8. The half turn then takes panel 8 to 4 and panel 1 to
    // 5, giving ...21... in the fourth event.
    EXPECT_EQ(sent[0].code, "21......");
    EXPECT_EQ(sent[1].code, "1......2");
    EXPECT_EQ(sent[2].code, "1......2");
    EXPECT_EQ(sent[2].beatLength, Value("quarter"));
    EXPECT_EQ(sent[3].code, "...21...");
    EXPECT_EQ(sent[4].code, "...21...");
    EXPECT_EQ(sent[4].beatLength, Value("eighth"));
    // A fire publishes the queued array itself …
    EXPECT_EQ(sent[2].panelData, sent[1].panelData);
    EXPECT_EQ(sent[4].panelData, sent[3].panelData);
    // … and continues from a copy holding the same records.
    EXPECT_NE(control->current(), sent[4].panelData);
    EXPECT_EQ(control->current()->items(), sent[4].panelData->items());
}

TEST_F(Control, AFiredArrayIsNeverRearrangedByLaterMovements) {
    control->layout("mixUp", Value());
    control->queueMovement("random", Value());
    control->fireQueuedMovement("half");
    ASSERT_EQ(sent.size(), 3u);
    TableRef published = sent[2].panelData;
    const std::string shown = code(published);
    // After a fire, queued() still returns the published array. The next queueMovement must
    // replace it, because random and smoothTurn work in place and would otherwise reorder what
    // listeners hold.
    ASSERT_EQ(published, control->queued());

    control->queueMovement("random", Value());
    control->queueMovement("smoothTurn", Value());
    EXPECT_EQ(code(published), shown);
    EXPECT_NE(control->queued(), published);
}

TEST_F(Control, FireLeavesIsTutorialAsOthersSetIt) {
    // This is the record that the fire sends, so a flag set on it reaches the listener.
    TableRef fire = t.event("PATTERN", "fire");
    fire->set("isTutorial", true);
    control->queueMovement(Value(), Value());
    control->fireQueuedMovement("half");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].isTutorial, Value(true));
    fire->set("isTutorial", false);
    // Firing again needs no new queueMovement call.
    control->fireQueuedMovement("half");
    EXPECT_EQ(sent[2].isTutorial, Value(false));
}

TEST_F(Control, WithoutALayoutTheRingStartsFromWhatWasLeft) {
    control->layout("flood", Value());
    control->queueMovement("none", Value());
    control->fireQueuedMovement("whole");
    // A chart whose first section has no layout queues "none" on the array left behind.
    control->queueMovement(Value(), Value());
    EXPECT_EQ(code(control->queued()), "11111111");
}

TEST_F(Control, OperationsAreReachableByNameAndExtraArgumentsIgnored) {
    Value module = rt.require("com.kovira.patterns.control");
    EXPECT_EQ(module.object<patterns::Control>(), control);
    module.get("layout").call({Value("flood"), params(R"({"colors":2})")});
    module.get("queueMovement").call({Value("halfTurn"), Value(), Value("extra"), Value(4)});
    module.get("fireQueuedMovement").call({Value("sixteenth")});
    ASSERT_EQ(phases(), (std::vector<std::string>{"layout", "queue", "fire"}));
    // Two alternating colours repeat every two panels, so a half turn by four leaves flood's
    // pattern as it was.
    EXPECT_EQ(sent[2].code, "21212121");
    EXPECT_EQ(sent[2].beatLength, Value("sixteenth"));
    // The layouts, the movements and the controller share one colour manager.
    EXPECT_EQ(rt.require("com.kovira.patterns.layout").object<patterns::Layout>()->colors(), cm);
}

TEST_F(Control, BadCallsThrowAndChangeNothing) {
    EXPECT_THROW(control->fireQueuedMovement("quarter"), patterns::PatternError);  // nothing queued yet
    control->layout("flood", Value());
    TableRef current = control->current();
    EXPECT_THROW(control->layout("sparkle", Value()), patterns::PatternError);
    EXPECT_THROW(control->queueMovement("spin", Value()), patterns::PatternError);
    EXPECT_THROW(control->layout("flood", params(R"({"colors":9})")), patterns::PatternError);
    // Comparing references shows that the refused calls did not even swap in an equal array.
    EXPECT_EQ(control->current(), current);
    control->queueMovement("none", Value());
    try {
        control->fireQueuedMovement("triplet");
        ADD_FAILURE() << "no error";
    } catch (const patterns::PatternError& e) {
        EXPECT_STREQ(
            e.what(),
            "patterns.control.fireQueuedMovement: beatLength must be a subdivision name, got triplet");
    }
    // The refused fire sent no event, so the queue phase is still the last one.
    EXPECT_EQ(phases(), (std::vector<std::string>{"layout", "queue"}));
}

// The dispatcher catches what the first BEAT listener throws, writes it to the console and goes on
// to the next listener, so the exception does not reach the caller of send.
TEST_F(Control, ABadChartEntryInsideABeatListenerIsReportedAndTheTickGoesOn) {
    bool laterListenerRan = false;
    t.dispatcher().listen(rt.constant("BEAT"),
                          [this](const TableRef&) { control->layout("sparkle", Value()); });
    t.dispatcher().listen(rt.constant("BEAT"), [&](const TableRef&) { laterListenerRan = true; });
    t.dispatcher().send(t.event("BEAT", "count"));
    EXPECT_TRUE(laterListenerRan);
    EXPECT_NE(t.console().find("Loop Error in namespace: beatEvent"), std::string::npos) << t.console();
    EXPECT_NE(t.console().find("patterns.layout: unknown layout \"sparkle\""), std::string::npos)
        << t.console();
}
