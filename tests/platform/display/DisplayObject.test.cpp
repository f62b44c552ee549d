/*
 * Exercises display objects on a headless 320 × 480 screen: their order in groups, removal, named
 * properties, transforms, text measuring and sprite playback. Each test builds its own platform
 * and takes the display system from it, so no stage is shared between tests. Objects made without
 * a group land on the stage. Most checks read an object's state straight after a change; the CJK
 * and sprite tests run frames first, because their results depend on drawing or on the clock.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/display/DisplayTestSupport.hpp"

using namespace kovira;
using namespace kovira::platform;
using namespace kovira::platform::testing;

TEST(DisplayObject, InsertPlacesChildrenByPositionAndMovesThemBetweenGroups) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto g = d.newGroup();
    auto a = d.newRect(0, 0, 1, 1, g), b = d.newRect(0, 0, 1, 1, g);
    auto c = std::make_shared<Rect>(1, 1);
    // Position 1 is the back, so c pushes a and b up and the order becomes c, a, b. Positions
    // outside 1 to numChildren, such as 0 and 4 here, give null.
    g->insert(1, c);
    EXPECT_EQ(g->child(1), c);
    EXPECT_EQ(g->child(2), a);
    EXPECT_EQ(g->child(3), b);
    EXPECT_EQ(g->child(4), nullptr);
    EXPECT_EQ(g->child(0), nullptr);
    c->toFront();
    EXPECT_EQ(g->child(3), c);
    c->toBack();
    EXPECT_EQ(g->child(1), c);
    // From c, b still behind it, a moves to the end of its own group. It is a move and not a
    // second entry, so the last position stays 3.
    g->insert(99, a);  // clamped: on top
    EXPECT_EQ(g->child(3), a);

    auto h = d.newGroup();
    a->x = 5;
    a->rotation = 30;
    a->xScale = 2;
    // The second argument resets the object's own transform, which is why the position, rotation
    // and scale set just above return to 0, 0 and 1. The object also leaves its old group, whose
    // count falls to 2.
    h->insert(a, true);
    EXPECT_EQ(a->parent(), h);
    EXPECT_EQ(g->numChildren(), 2u);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->rotation, 0);
    EXPECT_EQ(a->xScale, 1);
    EXPECT_THROW(a->parent()->insert(d.stage()), std::invalid_argument);
    EXPECT_THROW(h->insert(h), std::invalid_argument);
    // A group can enter neither itself nor its own descendant; either would close a loop in the
    // tree.
    auto sub = d.newGroup(h);
    EXPECT_THROW(sub->insert(h), std::invalid_argument);
}

TEST(DisplayObject, RemovingIsForGoodAndHarmlessTwice) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto g = d.newGroup();
    auto r = d.newRect(0, 0, 1, 1, g);
    EXPECT_TRUE(g->removeSelf());
    EXPECT_FALSE(g->removeSelf());
    EXPECT_TRUE(g->removed());
    EXPECT_TRUE(r->removed());  // it went with its group
    EXPECT_EQ(r->parent(), nullptr);
    EXPECT_EQ(g->parent(), nullptr);
    EXPECT_FALSE(r->removeSelf());
    EXPECT_TRUE(r->get("parent").isNil());
    EXPECT_EQ(d.stage()->numChildren(), 0u);
    // A removed object cannot be put back, so code that wants it again has to make a new one. The
    // stage itself refuses removal and reports false.
    EXPECT_THROW(d.stage()->insert(r), std::invalid_argument);
    EXPECT_FALSE(d.stage()->removeSelf());
    r->x = 3;  // still safe to touch
    EXPECT_EQ(r->get("x").asNumber(), 3);
}

TEST(DisplayObject, PropertiesByNameReachTheTypedMembersAndExtraFieldsStayOpen) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto r = d.newRect(10, 20, 100, 50);
    ObjectRef o = r;
    o->set("x", 15);
    o->set("alpha", 0.25);
    o->set("isVisible", false);
    o->set("width", 80);
    o->set("rotation", 90);
    EXPECT_EQ(r->x, 15);
    EXPECT_EQ(r->alpha, 0.25);
    EXPECT_FALSE(r->isVisible);
    EXPECT_EQ(r->width(), 80);
    EXPECT_EQ(o->get("rotation").asNumber(), 90);
    EXPECT_EQ(o->get("anchorX").asNumber(), 0.5);
    // A name without a typed member is stored on the object as an extra field and reads back with
    // its own type, number or text.
    o->set("startScale", 0.7);
    o->set("_orient", "landscape");
    EXPECT_EQ(o->get("startScale").asNumber(), 0.7);
    EXPECT_EQ(o->get("_orient").asText(), "landscape");
    EXPECT_EQ(o->get("parent").object<Group>(), d.stage());
    // Turned a quarter: 50 wide and 80 high on the stage, centred on (15, 20).
    EXPECT_NEAR(o->get("contentWidth").asNumber(), 50, 1e-9);
    EXPECT_NEAR(o->get("contentHeight").asNumber(), 80, 1e-9);
    auto b = o->get("contentBounds");
    // The quarter turn swaps the 80 × 50 size, so the box reaches 25 units sideways and 40 up and
    // down: xMin = 15 − 25 = −10 and yMax = 20 + 40 = 60.
    EXPECT_NEAR(b["xMin"].asNumber(), -10, 1e-9);
    EXPECT_NEAR(b["yMax"].asNumber(), 60, 1e-9);
    o->set("contentWidth", 3);  // derived: not writable
    EXPECT_NEAR(r->contentWidth(), 50, 1e-9);
    auto g = d.newGroup();
    g->insert(r);
    EXPECT_EQ(g->get("numChildren").asNumber(), 1);
}

TEST(DisplayObject, AnchorsAndGroupsComposeTransforms) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto g = d.newGroup();
    g->x = 100;
    g->y = 50;
    g->xScale = g->yScale = 2;
    auto r = d.newRect(10, 0, 20, 10, g);
    // Left and bottom anchors make the box span x 10 to 30 and y −10 to 0 inside the group.
    // Doubled and moved by (100, 50), that gives 120 to 160 and 30 to 50 on the stage.
    r->anchorX = 0;
    r->anchorY = 1;
    Bounds b = r->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, 120);
    EXPECT_DOUBLE_EQ(b.xMax, 160);
    EXPECT_DOUBLE_EQ(b.yMin, 30);
    EXPECT_DOUBLE_EQ(b.yMax, 50);
    // The probe is the middle of the box, and half of 20 × 10 is (10, 5). Local coordinates
    // therefore don't start at the anchor, which would give y = −5.
    Point local = r->contentToLocal({140, 40});
    EXPECT_DOUBLE_EQ(local.x, 10);
    EXPECT_DOUBLE_EQ(local.y, 5);
    // anchorChildren puts the anchor of the children's box at the group's position.
    g->anchorChildren = true;
    g->anchorX = g->anchorY = 0.5;
    b = r->contentBounds();
    EXPECT_DOUBLE_EQ((b.xMin + b.xMax) / 2, 100);
    EXPECT_DOUBLE_EQ((b.yMin + b.yMax) / 2, 50);
}

TEST(DisplayObject, TextsMeasureAndWrap) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    TextOptions o;
    o.text = "one two three four five six";
    o.fontSize = 20;
    o.font = "chalet";
    auto single = d.newText(o);
    o.width = 90;
    auto wrapped = d.newText(o);
    EXPECT_GT(single->width(), 150);
    EXPECT_EQ(wrapped->width(), 90);
    EXPECT_GE(wrapped->lines().lines.size(), 3u);
    // The height grows by one single-line height for each wrapped line, within a unit of rounding.
    EXPECT_NEAR(wrapped->height(), single->height() * wrapped->lines().lines.size(), 1);
    for (const auto& l : wrapped->lines().lines) EXPECT_FALSE(l.empty());
    // An explicit newline breaks the text even when no wrapping width was given.
    single->set("text", "one\ntwo");
    EXPECT_EQ(single->lines().lines.size(), 2u);
    EXPECT_EQ(single->get("text").asText(), "one\ntwo");
    EXPECT_EQ(single->get("size").asNumber(), 20);
}

TEST(DisplayObject, CjkTextIsDrawnFromTheFallbackFont) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    TextOptions o;
    o.text = "中国 日本 한국";
    o.fontSize = 24;
    o.x = 160;
    o.y = 100;
    auto t = d.newText(o);
    EXPECT_GT(t->width(), 24 * 5);  // six full-width glyphs and two blanks
    auto s = drawAndRead(*p);
    int lit = 0;
    // The text is centred on y = 100, so these 40 rows, read over the full screen width, hold the
    // glyphs.
    for (int y = 80; y < 120; ++y)
        for (int x = 0; x < 320; ++x) lit += pixelAt(s.get(), x, y).r > 128;
    EXPECT_GT(lit, 300);  // drawn glyphs, not empty boxes or nothing
}

TEST(DisplayObject, SpritesStepThroughTheirSequencesOnTheClock) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto path = writeTestImage("sprite_sheet.png", 40, 10, 255, 255, 255);
    std::vector<SheetFrame> frames;
    for (int i = 0; i < 4; ++i) frames.push_back({i * 10, 0, 10, 10, {}, {}, {}, {}});
    auto sheet = d.newImageSheet(path, frames);
    ASSERT_TRUE(sheet);
    SpriteSequence run{"run", 1, 4, {}, 200, 2};  // 50 ms a frame, twice
    // An explicit frame list takes the place of a start and count: this sequence shows sheet frame
    // 4, then 2.
    SpriteSequence blink{"blink", 1, 1, {4, 2}, 100, 0};
    auto s = d.newSprite(sheet, {run, blink});
    std::vector<std::string> phases;
    s->addEventListener("sprite", [&](const TableRef& e) {
        phases.push_back(e->get("phase").asText());
        return false;
    });
    EXPECT_EQ(s->frame(), 1);
    p->runFrame();  // not playing yet
    // Playback is timed from the clock value passed here, so the frame run before it doesn't count
    // towards the sequence.
    s->play(p->now());
    std::vector<int> seen;
    for (int i = 0; i < 30; ++i) {
        p->runFrame();
        seen.push_back(s->frame());
    }
    // seen[i] is drawn i/60 s after play; frame k shows from 50·(k−1) ms on.
    EXPECT_EQ(seen[2], 1);   // 33 ms
    EXPECT_EQ(seen[3], 2);   // 50 ms
    EXPECT_EQ(seen[12], 1);  // 200 ms: second loop
    // Two loops of 200 ms end at 400 ms and this sample is at about 483 ms, so the sprite has
    // stopped and holds frame 4. Two loops have one boundary between them, hence a single "loop"
    // event.
    EXPECT_EQ(seen[29], 4);  // ended on the last frame
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "began"), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "loop"), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "ended"), 1);
    EXPECT_TRUE(s->setSequence("blink"));
    EXPECT_EQ(s->region().x, 30);  // sheet frame 4
    EXPECT_FALSE(s->setSequence("nothing"));
    // Starting at 3 with a count of 5 would run to frame 7 of a four-frame sheet, so the sprite is
    // refused when it is made.
    EXPECT_THROW(d.newSprite(sheet, {SpriteSequence{"bad", 3, 5, {}, {}, 0}}), std::invalid_argument);
}
