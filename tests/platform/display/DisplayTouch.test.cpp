/*
 * Touch delivery through the display tree, judged by what the listeners wrote down. The tests
 * place objects on a fresh screen, attach listeners, push touches in through `deliverTouch` and
 * compare the log with the expected order. A listener's answer steers the walk: true ends it,
 * false lets the touch go on to the next object behind or to the parent group. Focus replaces that
 * walk with a single receiver until it is released. The log is shared by reference, so it must
 * stay alive for as long as touches are delivered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/DisplayTestSupport.hpp"

using namespace kovira;
using namespace kovira::platform;
using namespace kovira::platform::testing;

namespace {

/// Records "<name>:<phase>" for every touch an object hears and answers `result`.
DisplayObject::Listener recorder(std::vector<std::string>& log, std::string name, bool result) {
    // The log is captured by reference, the name and answer by copy, because the listener is
    // called long after this function has returned.
    return [&log, name, result](const TableRef& e) {
        log.push_back(name + ":" + e->get("phase").asText());
        return result;
    };
}

TouchInput touch(TouchPhase phase, double x, double y, std::uint64_t id = 1) { return {phase, x, y, id}; }

}  // namespace

TEST(DisplayTouch, TheFrontObjectHearsFirstAndFalseFallsThrough) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    auto back = d.newRect(100, 100, 80, 80);
    auto front = d.newRect(110, 110, 40, 40);
    back->addEventListener("touch", recorder(log, "back", true));
    auto id = front->addEventListener("touch", recorder(log, "front", true));
    p->deliverTouch(touch(TouchPhase::Began, 110, 110));
    EXPECT_EQ(log, (std::vector<std::string>{"front:began"}));

    log.clear();
    // The old listener goes first, so that the front object's only answer is now false and the
    // touch can fall through.
    front->removeEventListener(id);
    front->addEventListener("touch", recorder(log, "front", false));
    p->deliverTouch(touch(TouchPhase::Began, 110, 110));
    EXPECT_EQ(log, (std::vector<std::string>{"front:began", "back:began"}));

    log.clear();
    // Rectangles are placed by their centre: the back one covers 60 … 140 and the front one 90 …
    // 130, so 65 hits the back one alone.
    p->deliverTouch(touch(TouchPhase::Began, 65, 65));  // only the back one is there
    EXPECT_EQ(log, (std::vector<std::string>{"back:began"}));
}

TEST(DisplayTouch, HiddenTransparentAndRemovedObjectsAreNotHitUnlessHitTestable) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    auto back = d.newRect(100, 100, 80, 80);
    back->addEventListener("touch", recorder(log, "back", true));
    auto front = d.newRect(100, 100, 80, 80);
    front->addEventListener("touch", recorder(log, "front", true));
    struct Case {
        bool visible;
        double alpha;
        bool hitTestable;
        const char* heard;
    };
    // Either being hidden or having alpha 0 lets the touch through to the back; `isHitTestable`
    // overrides both.
    const Case cases[] = {
        {true, 1, false, "front:began"}, {false, 1, false, "back:began"}, {true, 0, false, "back:began"},
        {false, 1, true, "front:began"}, {true, 0, true, "front:began"},
    };
    // Each row sets all three properties, so no row depends on what the one before left behind.
    for (const auto& c : cases) {
        front->isVisible = c.visible;
        front->alpha = c.alpha;
        front->isHitTestable = c.hitTestable;
        log.clear();
        p->deliverTouch(touch(TouchPhase::Began, 100, 100));
        EXPECT_EQ(log, (std::vector<std::string>{c.heard})) << c.visible << c.alpha << c.hitTestable;
    }
    front->alpha = 1;
    // The last row left the object hit-testable and `front` still holds it, so only its removal
    // can explain the miss.
    front->removeSelf();
    log.clear();
    p->deliverTouch(touch(TouchPhase::Began, 100, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"back:began"}));
}

TEST(DisplayTouch, GroupsHearTheirChildrensTouchesAfterThemAndHideThemWhenInvisible) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    auto g = d.newGroup();
    g->x = 50;
    g->rotation = 90;
    auto child = d.newRect(0, 0, 20, 60, g);  // turned: 60 wide, 20 high around (50, 0)
    child->anchorX = child->anchorY = 0.5;
    g->addEventListener("touch", recorder(log, "group", false));
    child->addEventListener("touch", recorder(log, "child", false));
    // Child and group answer false, so one touch climbs all the way to the stage. The stage also
    // hears touches that hit no child.
    d.stage()->addEventListener("touch", recorder(log, "stage", true));
    // The turned child covers 20 … 80 across and -10 … 10 down, which takes in (75, 5). Unturned
    // it would cover only 40 … 60 across, so a hit proves that the group's rotation is applied.
    p->deliverTouch(touch(TouchPhase::Began, 75, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"child:began", "group:began", "stage:began"}));
    log.clear();
    p->deliverTouch(touch(TouchPhase::Began, 55, 25));  // inside the unturned box only
    EXPECT_EQ(log, (std::vector<std::string>{"stage:began"}));
    log.clear();
    // The child itself stays visible; hiding its parent is enough to take it out of the hit test.
    g->isVisible = false;
    p->deliverTouch(touch(TouchPhase::Began, 75, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"stage:began"}));
}

TEST(DisplayTouch, AContainerHidesChildrenOutsideItself) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    // The container covers 80 … 120 on both axes. Its child reaches from 0 to 200, so (150, 150)
    // lies inside the child but is cut off by the container.
    auto c = d.newContainer(40, 40);
    c->x = c->y = 100;
    auto big = d.newRect(0, 0, 200, 200, c);
    big->addEventListener("touch", recorder(log, "big", true));
    p->deliverTouch(touch(TouchPhase::Began, 110, 110));
    p->deliverTouch(touch(TouchPhase::Began, 150, 150));
    EXPECT_EQ(log, (std::vector<std::string>{"big:began"}));
}

TEST(DisplayTouch, FocusSendsEveryPhaseToOneObjectWithStartAndTarget) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    std::vector<TableRef> events;
    auto knob = d.newCircle(50, 50, 20);
    auto other = d.newRect(200, 200, 50, 50);
    other->addEventListener("touch", recorder(log, "other", true));
    knob->addEventListener("touch", [&](const TableRef& e) {
        // A copy keeps the fields as they were in this phase, whatever happens to the table
        // afterwards.
        events.push_back(e->shallowCopy());
        // Focus is taken while the first phase is being handled and given back in the last, so
        // both changes happen in the middle of a delivery.
        if (e->get("phase").asText() == "began") d.setFocus(e->get("target").object<DisplayObject>());
        if (e->get("phase").asText() == "ended") d.setFocus(nullptr);
        return true;
    });
    // About 7 units from the centre of a circle of radius 20, so a hit. This point must come back
    // as the start in all three phases.
    p->deliverTouch(touch(TouchPhase::Began, 55, 45, 7));
    p->deliverTouch(touch(TouchPhase::Moved, 200, 200, 7));  // over the other object
    p->deliverTouch(touch(TouchPhase::Ended, 210, 190, 7));
    // Focus has been released, so this touch is hit-tested again and makes the only entry in the
    // log.
    p->deliverTouch(touch(TouchPhase::Began, 200, 200, 8));
    // A hard stop, because the loop below indexes three events.
    ASSERT_EQ(events.size(), 3u);
    const char* phases[] = {"began", "moved", "ended"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]->get("phase").asText(), phases[i]);
        EXPECT_EQ(events[i]->get("xStart").asNumber(), 55);
        EXPECT_EQ(events[i]->get("yStart").asNumber(), 45);
        EXPECT_EQ(events[i]->get("id").asNumber(), 7);
        EXPECT_EQ(events[i]->get("target").object<DisplayObject>(), knob);
        EXPECT_EQ(events[i]->get("name").asText(), "touch");
    }
    EXPECT_EQ(events[1]->get("x").asNumber(), 200);
    EXPECT_EQ(log, (std::vector<std::string>{"other:began"}));
}

TEST(DisplayTouch, FocusOnARemovedObjectIsDropped) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    auto a = d.newRect(50, 50, 20, 20);
    a->addEventListener("touch", recorder(log, "a", true));
    auto b = d.newRect(200, 200, 20, 20);
    b->addEventListener("touch", recorder(log, "b", true));
    // `a` keeps the object alive after its removal, so focus has to be dropped because it left the
    // display, not because it was destroyed.
    d.setFocus(a);
    a->removeSelf();
    p->deliverTouch(touch(TouchPhase::Began, 200, 200));
    EXPECT_EQ(log, (std::vector<std::string>{"b:began"}));
    EXPECT_EQ(d.focus(), nullptr);
}

TEST(DisplayTouch, WindowPixelsMapIntoContentUnitsThroughTheLetterbox) {
    auto p = makeScreen(640, 1000);  // 2 pixels a unit, 20 pixels of bar above
    auto& d = DisplaySystem::of(*p);
    std::vector<std::string> log;
    d.newRect(100, 100, 10, 10)->addEventListener("touch", recorder(log, "r", true));
    // 200 / 2 = 100 across; (220 - 20) / 2 = 100 down, the bar being taken off before scaling.
    auto [x, y] = p->pixelsToContent(200, 220);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 100);
    p->deliverTouch(touch(TouchPhase::Began, x, y));
    EXPECT_EQ(log, (std::vector<std::string>{"r:began"}));
}
