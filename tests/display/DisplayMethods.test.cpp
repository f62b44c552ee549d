/*
 * Checks what the display methods do to objects: angles, touch and button listeners, fades,
 * injected methods and size changes, followed by touch blocking and scripted input. Objects are
 * made through d.display and mostly changed through d.methods. Tests then send touches with
 * d.touch or let time pass with d.runFor, and listeners record what they hear in locals captured
 * by reference. Creation order matters wherever objects overlap, because the later one is in front
 * and hears a touch first.
 */
#include <gtest/gtest.h>

#include "app/Script.hpp"
#include "display/DisplaySupport.hpp"
#include "platform/HeadlessBackend.hpp"

using namespace kovira;
using namespace kovira::display;
using kovira::test::DisplayRuntime;
using kovira::test::fn;
using platform::TouchPhase;

TEST(DisplayMethods, AngleToIsZeroUpAndGrowsClockwise) {
    DisplayRuntime d;
    auto o = d.display->newRect({100, 100, 10, 10});
    // y grows downwards, so y 50 lies above the object. Going on clockwise, a point to the left
    // gives 270, not -90.
    EXPECT_EQ(DisplayMethods::angleTo(*o, 100, 50), 0);
    EXPECT_EQ(DisplayMethods::angleTo(*o, 150, 100), 90);
    EXPECT_EQ(DisplayMethods::angleTo(*o, 100, 150), 180);
    EXPECT_EQ(DisplayMethods::angleTo(*o, 50, 100), 270);
    EXPECT_EQ(DisplayMethods::distanceTo(*o, 103, 104), 5);
}

TEST(DisplayMethods, TouchListenersHandleUnlessTheyReturnFalse) {
    DisplayRuntime d;
    int below = 0, above = 0;
    auto back = d.display->newRect({50, 50, 40, 40});
    // It covers the same square as back, so whether back hears a touch depends only on what this
    // object's listener returns.
    auto front = d.display->newRect({50, 50, 40, 40});
    d.methods->addEventListener(back, "touch", fn([&](const Args&) { ++below; }));
    // Held in a variable because removal looks for the same function that was added.
    Value passes = Value::function([&](const Args&) {
        ++above;
        return Value(false);
    });
    d.methods->addEventListener(front, "touch", passes);
    d.touch(TouchPhase::Began, 50, 50);
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);  // false let it through
    d.methods->removeEventListener(front, "touch", passes);
    // Returning nothing counts as handling the touch, so the count below stays at 1.
    d.methods->addEventListener(front, "touch", fn([&](const Args&) { ++above; }));  // returns nothing
    d.touch(TouchPhase::Began, 50, 50);
    EXPECT_EQ(above, 2);
    EXPECT_EQ(below, 1);
    // Not callable, never added: nothing happens.
    EXPECT_NO_THROW(d.methods->addEventListener(front, "touch", Value(3)));
    EXPECT_NO_THROW(d.methods->removeEventListener(front, "touch", fn([](const Args&) {})));
}

TEST(DisplayMethods, RecordListenersAreFoundByTheFunctionTheyHadWhenAdded) {
    DisplayRuntime d;
    auto o = d.display->newRect({50, 50, 40, 40});
    int calls = 0;
    auto record = Table::make();
    Value first = fn([&](const Args&) { ++calls; });
    record->set("touch", first);
    // The record itself is the listener. Its "touch" field is read at each touch, but removal
    // compares against the function the field held at this call.
    d.methods->addEventListener(o, "touch", record);
    record->set("touch", fn([&](const Args&) { calls += 10; }));
    d.touch(TouchPhase::Began, 50, 50);
    EXPECT_EQ(calls, 10);                                // looked up at the moment of the touch
    d.methods->removeEventListener(o, "touch", record);  // current function: not found
    d.touch(TouchPhase::Began, 50, 50);
    EXPECT_EQ(calls, 20);
    // Putting the original function back makes the record match its registration again, so this
    // removal succeeds.
    record->set("touch", first);
    d.methods->removeEventListener(o, "touch", record);
    d.touch(TouchPhase::Began, 50, 50);
    EXPECT_EQ(calls, 20);  // found by the function it was added with, and removed
}

TEST(DisplayMethods, ButtonPhasesFollowTheFinger) {
    DisplayRuntime d;
    // The button covers 80 to 120 on both axes: 200 is outside and 110 inside.
    auto button = d.display->newRect({100, 100, 40, 40});
    std::vector<std::string> phases;
    d.methods->addEventListener(button, "button",
                                fn([&](const Args& a) { phases.push_back(a[0].get("phase").asText()); }));
    d.touch(TouchPhase::Began, 100, 100);
    d.touch(TouchPhase::Moved, 200, 200);
    d.touch(TouchPhase::Ended, 200, 200);
    // Lifting the finger outside gives no phase of its own; "leave" is the last thing the listener
    // hears.
    EXPECT_EQ(phases, (std::vector<std::string>{"began", "leave"}));
    phases.clear();
    // A second touch id goes through the whole cycle. Coming back inside before lifting gives
    // "enter" and then "ended".
    d.touch(TouchPhase::Began, 100, 100, 2);
    d.touch(TouchPhase::Moved, 200, 200, 2);
    d.touch(TouchPhase::Moved, 110, 110, 2);
    d.touch(TouchPhase::Ended, 110, 110, 2);
    EXPECT_EQ(phases, (std::vector<std::string>{"began", "leave", "enter", "ended"}));
    // The focus mark must be gone once the touch has ended.
    EXPECT_TRUE(button->get("isFocus").isNil());
}

TEST(DisplayMethods, FadesNeverStackAndFinishAsAsked) {
    DisplayRuntime d;
    auto o = d.display->newRect({0, 0, 10, 10});
    d.methods->fadeIn(o);
    d.runFor(250);
    // A fade takes 500 by default, and this call comes halfway through the first one. Were the
    // first still running, alpha would reach 1 after the next 250 instead of about 0.5.
    d.methods->fadeIn(o);  // restarts from 0; only this tween runs
    EXPECT_DOUBLE_EQ(o->alpha, 0);
    d.runFor(250);
    EXPECT_NEAR(o->alpha, 0.5, 0.05);
    d.runFor(300);
    EXPECT_DOUBLE_EQ(o->alpha, 1);

    ObjectRef calledWith;
    // Without the removal flag the callback receives the faded object, which stays in place.
    // Running 270 leaves a margin over the 250 asked for.
    d.methods->fadeOut(o, 250,
                       fn([&](const Args& a) { calledWith = a.empty() ? nullptr : a[0].asObject(); }));
    d.runFor(270);
    EXPECT_EQ(calledWith, o);
    EXPECT_FALSE(o->removed());

    auto removedFirst = d.display->newRect({0, 0, 10, 10});
    bool sawRemoved = false;
    // With the flag set, the object is removed before the callback runs, and the callback gets no
    // arguments.
    d.methods->fadeOut(removedFirst, 250,
                       fn([&](const Args& a) { sawRemoved = a.empty() && removedFirst->removed(); }), true);
    auto onlyRemoved = d.display->newRect({0, 0, 10, 10});
    // A boolean in the callback's place is taken as the removal flag.
    d.methods->fadeOut(onlyRemoved, 250, Value(true));
    d.runFor(270);
    EXPECT_TRUE(sawRemoved);
    EXPECT_TRUE(onlyRemoved->removed());

    auto quick = d.display->newRect({0, 0, 10, 10});
    // The object's own fadeTime replaces the default of 500: still visible after 190, fully faded
    // by 210.
    quick->set("fadeTime", 200);
    d.methods->fadeOut(quick);
    d.runFor(190);
    EXPECT_GT(quick->alpha, 0);
    d.runFor(20);
    EXPECT_DOUBLE_EQ(quick->alpha, 0);
}

TEST(DisplayMethods, InjectedMethodsReachLaterObjectsOnly) {
    DisplayRuntime d;
    auto before = d.display->newRect({0, 0, 1, 1});
    // Set before the injection, so the later lookup shows that existing objects keep their own
    // field.
    before->set("wobble", "mine");
    Value wobble = fn([](const Args&) {});
    d.t.rt().u()->get("injectDisplayMethod").call({"wobble", wobble});
    auto after = d.display->newRect({0, 0, 1, 1});
    // Overwriting the method on one object leaves the injected one intact for the next object
    // made.
    after->set("wobble", "theirs");
    EXPECT_EQ(before->get("wobble"), Value("mine"));
    auto third = d.display->newRect({0, 0, 1, 1});
    EXPECT_EQ(third->get("wobble"), wobble);
    // A value that cannot be called is refused at injection, before any object could receive it.
    EXPECT_THROW(d.methods->injectDisplayMethod("x", Value(1)), std::invalid_argument);
    d.methods->setScale(*third, 2);
    EXPECT_DOUBLE_EQ(third->yScale, 2);
    // Height comes first and width second, unlike the order newRect takes.
    d.methods->setSize(*third, 30, 40);
    EXPECT_DOUBLE_EQ(third->height(), 30);
    EXPECT_DOUBLE_EQ(third->width(), 40);
}

TEST(TouchBlocking, OnlyAllowedObjectsHearTouchesWhileBlocked) {
    DisplayRuntime d;
    auto& dispatcher = d.t.dispatcher();
    int button = 0, elsewhere = 0;
    auto allowed = d.display->newRect({100, 100, 40, 40});  // 80 … 120
    auto other = d.display->newRect({200, 100, 40, 40});
    d.methods->addEventListener(allowed, "touch", fn([&](const Args&) { ++button; }));
    d.methods->addEventListener(other, "touch", fn([&](const Args&) { ++elsewhere; }));
    // Blocking comes first, then the exceptions to it. Other objects stay deaf until allowTouches
    // lifts the block.
    dispatcher.killTouches();
    dispatcher.allowTouchFrom({Value(allowed)});
    // The edge itself counts as inside: 100 plus half of 40 is 120, while 121 is already out.
    d.touch(TouchPhase::Began, 120, 100);  // on the edge: allowed
    d.touch(TouchPhase::Began, 121, 100);  // one unit outside: swallowed
    d.touch(TouchPhase::Began, 200, 100);
    EXPECT_EQ(button, 1);
    EXPECT_EQ(elsewhere, 0);
    dispatcher.allowTouches();
    d.touch(TouchPhase::Began, 200, 100);
    EXPECT_EQ(elsewhere, 1);
}

TEST(ScriptedTouches, ReachTheFrontObjectOrFallThroughWhenItDeclines) {
    DisplayRuntime d;
    // Each line of the script is one touch, tied to the frame in which it is fed. The shared
    // pointer is copied into the input source, which keeps the script alive between runs.
    auto script = std::make_shared<app::Script>(
        app::Script::parse("{\"frame\": 2, \"touch\": \"began\", \"x\": 100, \"y\": 100}\n"
                           "{\"frame\": 3, \"touch\": \"ended\", \"x\": 100, \"y\": 100}\n"
                           "{\"frame\": 5, \"touch\": \"began\", \"x\": 100, \"y\": 100, \"id\": 2}\n"));
    // The input source can be set on the headless backend only, and the cast is unchecked, so the
    // platform must be running on that backend.
    static_cast<platform::HeadlessBackend&>(d.t.platform->backend())
        .setInputSource([script](platform::Platform& p) { script->feed(p); });
    auto below = d.display->newRect({100, 100, 50, 50});
    auto front = d.display->newRect({100, 100, 50, 50});
    std::vector<std::string> heard;
    // Captured by reference, so changing it between the two runs alters the answer of a listener
    // that is already attached.
    bool declining = false;
    d.methods->addEventListener(below, "touch", Value::function([&](const Args& a) {
                                    heard.push_back("below " + a[0].get("phase").asText());
                                    return Value();
                                }));
    d.methods->addEventListener(front, "touch", Value::function([&](const Args& a) {
                                    heard.push_back("front " + a[0].get("phase").asText());
                                    return Value(!declining);
                                }));
    // Four frames take in the touches of frames 2 and 3 while the front object still accepts them.
    // The next three reach frame 5 after it has begun to decline.
    d.t.platform->run(4);
    declining = true;
    d.t.platform->run(3);
    // The object below is heard once, for the declined touch alone; the first two stopped at the
    // front.
    EXPECT_EQ(heard, (std::vector<std::string>{"front began", "front ended", "front began", "below began"}));
}
