#include "controller/LightDisc.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "controller/DiscSupport.hpp"
#include "core/Data.hpp"
#include "display/Transition.hpp"
#include "util/Audio.hpp"

using namespace kovira;
using namespace kovira::controller;
using kovira::platform::TouchPhase;

// --- the fling's numbers ------------------------------------------------------------------

TEST(LightDiscFling, ForceIsNineTimesTheLengthClampedTo1600And2400) {
    struct Case {
        int length;
        double force;
    };
    const Case cases[] = {{11, 1600},  {100, 1600}, {177, 1600}, {178, 1602}, {200, 1800},
                          {266, 2394}, {267, 2400}, {300, 2400}, {5000, 2400}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(fling::force(c.length), c.force) << "length " << c.length;
}

TEST(LightDiscFling, FlingsOfTenUnitsOrLessDoNotLaunch) {
    struct Case {
        double dx, dy;
        int length;
        bool launches;
    };
    // Lengths are rounded up: 10.05 counts as 11.
    const Case cases[] = {{0, 0, 0, false},     {10, 0, 10, false}, {6, 8, 10, false}, {0, -10, 10, false},
                          {10.05, 0, 11, true}, {0, 11, 11, true},  {-8, 8, 12, true}};
    for (const auto& c : cases) {
        const auto f = fling::measure(50, 50, 50 + c.dx, 50 + c.dy);
        EXPECT_EQ(f.length, c.length) << c.dx << "," << c.dy;
        EXPECT_EQ(f.launches, c.launches) << c.dx << "," << c.dy;
        if (!c.launches) {
            EXPECT_EQ(f.sector, 0);
            EXPECT_EQ(f.fx, 0);
            EXPECT_EQ(f.fy, 0);
        }
    }
}

TEST(LightDiscFling, SectorBoundariesAreEvery45DegreesFromStraightLeft) {
    struct Case {
        int angle, sector;
    };
    const Case cases[] = {{-179, 1},
                          {-135, 1},
                          {-134, 2},
                          {-90, 2},
                          {-89, 3},
                          {-45, 3},
                          {-44, 4},
                          {0, 4},
                          {1, 5},
                          {45, 5},
                          {46, 6},
                          {90, 6},
                          {91, 7},
                          {135, 7},
                          {136, 8},
                          {180, 8},
                          // outside −179 … 180: the same direction
                          {-180, 8},
                          {181, 1},
                          {270, 2},
                          {-270, 6},
                          {720, 4}};
    for (const auto& c : cases) EXPECT_EQ(fling::sector(c.angle), c.sector) << "angle " << c.angle;
}

TEST(LightDiscFling, DirectionTableGivesForceComponentsPanelAndTrail) {
    struct Case {
        double dx, dy;  // the fling, screen y down
        int sector, panel;
        double x, y;  // the row of the direction table
    };
    const Case cases[] = {
        {-100, -60, 1, 7, -1, -0.45},                            // up-left, above the horizontal
        {0, -100, 2, 8, -0.4, -1},                               // straight up: −90°
        {2, -100, 3, 1, 0.4, -1},                                // a degree right of straight up: −89°
        {100, -60, 4, 2, 1, -0.45},   {100, 0, 4, 2, 1, -0.45},  // straight right: 0°
        {100, 60, 5, 3, 1, 0.4},      {0, 100, 6, 4, 0.4, 1},    // straight down: 90°
        {-20, 100, 7, 5, -0.4, 1},    {-100, 0, 8, 6, -1, 0.4},  // straight left: 180°
        {-100, 60, 8, 6, -1, 0.4},
    };
    for (const auto& c : cases) {
        const auto f = fling::measure(0, 0, c.dx, c.dy);
        ASSERT_TRUE(f.launches);
        EXPECT_EQ(f.sector, c.sector) << c.dx << "," << c.dy;
        EXPECT_EQ(f.panel, c.panel) << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ(f.fx, c.x * f.force);
        EXPECT_DOUBLE_EQ(f.fy, c.y * f.force);
        EXPECT_DOUBLE_EQ(f.trailRotation, c.sector * 45 - 22.5);
    }
    EXPECT_THROW(fling::direction(0), std::out_of_range);
    EXPECT_THROW(fling::direction(9), std::out_of_range);
}

// Panel p takes the flings whose clock direction (degrees clockwise from twelve
// o'clock) lies from 45 × (p − 1) + 1 to 45 × p.
TEST(LightDiscFling, EveryWholeClockDirectionGoesToItsPanel) {
    for (int clock = 1; clock <= 360; ++clock) {
        const double rad = clock * std::numbers::pi / 180;
        const auto f = fling::measure(0, 0, 200 * std::sin(rad), -200 * std::cos(rad));
        const int expected = (clock + 44) / 45;
        EXPECT_EQ(f.panel, expected) << "clock " << clock << " angle " << f.angle;
    }
}

// --- the judgement ------------------------------------------------------------------------------

TEST(LightDiscJudgement, CorrectOnTheColourOrTheGraceColourOfALivePanel) {
    const auto colors = app::makeColors();
    const auto red = colors->get("red").asTable(), blue = colors->get("blue").asTable();
    const auto green = colors->get("green").asTable();
    const auto redCopy = red->shallowCopy();  // same fields, another record
    struct Case {
        bool alive;
        TableRef color;
        Value grace;
        bool correct;
    };
    const Case cases[] = {
        {true, red, false, true},         {true, blue, Value(red), true},  // just changed away from red
        {true, blue, false, false},       {true, blue, Value(green), false},
        {false, red, false, false},  // shattered: wrong whatever it shows
        {false, blue, Value(red), false}, {true, redCopy, false, false},  // records are compared by identity
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Object panel;
        panel.set("class", "LightPanel");
        panel.set("alive", cases[i].alive);
        panel.set("color", cases[i].color);
        panel.set("grace", cases[i].grace);
        EXPECT_EQ(isCorrectHit(panel, red), cases[i].correct) << "case " << i;
    }
    Object none;
    EXPECT_FALSE(isCorrectHit(none, red));
    EXPECT_FALSE(isCorrectHit(none, nullptr));
}

TEST(LightDiscJudgement, OnlyObjectsOfClassLightPanelAreStruck) {
    auto panel = std::make_shared<Object>();
    panel->set("class", "LightPanel");
    auto other = std::make_shared<Object>();
    other->set("class", "Shard");
    EXPECT_TRUE(isPanel(Value(panel)));
    EXPECT_FALSE(isPanel(Value(other)));
    EXPECT_FALSE(isPanel(Value(std::make_shared<Object>())));
    EXPECT_FALSE(isPanel(Value(Table::record({{"class", "LightPanel"}}))));  // not an object
    EXPECT_FALSE(isPanel(Value()));
}

// --- discs on the display, with physics ------------------------------------------------------

namespace {

struct LightDiscTest : ::testing::Test {
    test::DiscRuntime d;
    std::shared_ptr<LightDiscModule> module =
        d.t.rt().require("com.kovira.controller.LightDisc").object<LightDiscModule>();

    /// A disc of a colour in a wrapper at the centre of the screen, ready to fling.
    std::shared_ptr<LightDisc> makeDisc(const std::string& colorName, bool tutorial = false) {
        auto disc = module->create(d.color(colorName));
        auto wrapper = d.display().newGroup();
        wrapper->x = d.cx;
        wrapper->y = d.cy;
        wrapper->insert(disc);
        disc->init(tutorial);
        return disc;
    }
    /// Runs frames until the disc has judged a hit (at most `limit`); the frame of it.
    std::uint64_t runUntilJudged(const LightDisc& disc, int limit = 60) {
        for (int i = 0; i < limit && !disc.judged(); ++i) d.t.platform->run(1);
        return d.t.platform->frame();
    }
};

}  // namespace

TEST_F(LightDiscTest, IsBuiltToScaleWithItsPartsAndAStaticBody) {
    auto disc = module->create(d.color("orange"));
    ASSERT_TRUE(disc->img && disc->blur && disc->gloss && disc->touchArea);
    const double imageHeight = disc->img->height() * disc->img->yScale;  // in the disc's units
    EXPECT_NEAR(imageHeight * disc->yScale, 0.235 * d.screenHeight, 1e-9);
    EXPECT_EQ(disc->numChildren(), 4u);
    EXPECT_EQ(disc->child(1), disc->blur);  // back to front: trail, disc, gloss, touch circle
    EXPECT_EQ(disc->child(2), disc->img);
    EXPECT_EQ(disc->child(3), disc->gloss);
    EXPECT_EQ(disc->blur->alpha, 0);
    EXPECT_EQ(disc->blur->anchorX, 0.25);
    const auto rgb = d.color("orange")->get("rgb");
    EXPECT_FLOAT_EQ(disc->img->fill.r, static_cast<float>(rgb.at(1).asNumber()));
    EXPECT_FLOAT_EQ(disc->img->fill.g, static_cast<float>(rgb.at(2).asNumber()));
    EXPECT_FLOAT_EQ(disc->blur->fill.b, static_cast<float>(rgb.at(3).asNumber()));
    EXPECT_FALSE(disc->touchArea->isVisible);
    EXPECT_TRUE(disc->touchArea->isHitTestable);
    EXPECT_DOUBLE_EQ(disc->touchArea->width(), 2 * imageHeight);  // twice the disc's diameter
    ASSERT_TRUE(disc->body());
    EXPECT_EQ(disc->body()->type(), platform::physics::BodyType::Static);
    EXPECT_TRUE(disc->body()->isBullet());
    EXPECT_FALSE(disc->initialized);
    EXPECT_EQ(disc->get("color"), Value(d.color("orange")));
    EXPECT_THROW(module->create(Table::record({{"name", "grey"}})), std::invalid_argument);
}

TEST_F(LightDiscTest, AFlingThroughThePlatformStrikesThePanelItPointsAt) {
    auto audio = d.t.rt().module<util::Audio>("Audio");
    d.t.rt().module<core::Data>("Data")->set("sfx", true);
    d.t.rt().C()->set("MATCH_SFX", Value(audio->loadSound("sfx/Throb068.mp3")));
    const int freeBefore = audio->channels().findFreeChannel();
    auto target = d.panel(2, "red");
    auto neighbour = d.panel(1, "red");
    auto disc = makeDisc("red");
    int launches = 0;
    disc->addEventListener("launch", [&](const TableRef& e) {
        ++launches;
        EXPECT_EQ(e->get("target"), Value(disc));
        return false;
    });
    auto correct = d.count("LIGHT", "correct");
    auto wrong = d.count("LIGHT", "wrong");
    TableRef seen;
    Value seenPanel;  // read at delivery: the shared record lets go of it afterwards
    d.t.dispatcher().listen(d.t.rt().constant("LIGHT"), [&](const TableRef& e) {
        if (e == d.t.event("LIGHT", "correct")) {
            seen = e;
            seenPanel = e->get("panel");
        }
    });

    d.flick(100, -45);  // 24° above straight right: sector 4, panel 2
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(disc->launched());
    EXPECT_EQ(disc->body()->type(), platform::physics::BodyType::Dynamic);
    EXPECT_TRUE(disc->body()->isSensor());
    EXPECT_DOUBLE_EQ(disc->blur->rotation, 4 * 45 - 22.5);
    runUntilJudged(*disc);

    ASSERT_TRUE(disc->judged());
    EXPECT_EQ(*correct, 1) << d.t.console();
    EXPECT_NE(audio->channels().findFreeChannel(), freeBefore);  // the match sound plays
    EXPECT_EQ(*wrong, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seenPanel, Value(target));
    EXPECT_TRUE(seen->get("panel").isNil());  // the record keeps no panel (nor its scene) alive
    EXPECT_EQ(seen->get("color"), Value(d.color("red")));
    // It flew right and up, as the table's row (1, −0.45) says.
    const double vx = seen->get("vx").asNumber(), vy = seen->get("vy").asNumber();
    EXPECT_GT(vx, 0);
    EXPECT_NEAR(vy / vx, -0.45, 1e-3);
    EXPECT_TRUE(target->damages.empty());
    EXPECT_TRUE(neighbour->damages.empty());

    // Stopped, it grows by 1.3 and fades out over 150 ms, then it and its wrapper go.
    const double scale = disc->xScale;
    auto wrapper = disc->parent();
    EXPECT_EQ(disc->body()->linearVelocity(), (std::pair<double, double>{0, 0}));
    for (int i = 0; i < 10; ++i) d.t.platform->run(1);
    EXPECT_NEAR(disc->xScale, scale * 1.3, 1e-9);
    EXPECT_EQ(disc->alpha, 0);
    EXPECT_TRUE(wrapper->removed());
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(*correct, 1);
}

TEST_F(LightDiscTest, AWrongHitDamagesThePanelOnceAndStrandsTheDiscUntilReplay) {
    auto target = d.panel(4, "blue");
    auto disc = makeDisc("red");
    auto correct = d.count("LIGHT", "correct");
    auto wrong = d.count("LIGHT", "wrong");
    d.flick(0, 100);  // straight down: panel 4
    runUntilJudged(*disc);
    ASSERT_TRUE(disc->judged());
    EXPECT_EQ(*wrong, 1);
    EXPECT_EQ(*correct, 0);
    ASSERT_EQ(target->damages.size(), 1u);
    const auto hit = target->damages[0];
    EXPECT_DOUBLE_EQ(hit->get("x").asNumber(), disc->x);
    EXPECT_DOUBLE_EQ(hit->get("y").asNumber(), disc->y);
    EXPECT_GT(hit->get("vy").asNumber(), 0);
    EXPECT_TRUE(hit->get("fadeOut").isNil());
    // Slowed to 0.3 of its speed, it drifts on through the panel.
    const auto [vx, vy] = disc->body()->linearVelocity();
    EXPECT_NEAR(vy, 0.3 * hit->get("vy").asNumber(), 1e-3);
    EXPECT_NEAR(vx, 0.3 * hit->get("vx").asNumber(), 1e-3);
    const double y0 = disc->y;
    for (int i = 0; i < 30; ++i) d.t.platform->run(1);
    EXPECT_GT(disc->y, y0);
    EXPECT_EQ(*wrong, 1);  // judged once, however long it stays in the panel
    EXPECT_EQ(target->damages.size(), 1u);
    EXPECT_FALSE(disc->removed());

    d.t.dispatcher().send(d.t.event("GAME", "replay"));
    EXPECT_TRUE(disc->removed());
}

TEST_F(LightDiscTest, AShatteredPanelIsAWrongHitEvenInTheDiscsColour) {
    auto target = d.panel(6, "red");
    target->set("alive", false);
    auto disc = makeDisc("red");
    auto wrong = d.count("LIGHT", "wrong");
    d.flick(-100, 0);  // straight left: panel 6
    runUntilJudged(*disc);
    EXPECT_EQ(*wrong, 1);
    EXPECT_EQ(target->damages.size(), 1u);  // the panel's own damage ignores it
}

// The grace window, with the real light panel: a panel that changed away from the
// disc's colour k frames before the strike (the change made between frames, as by the
// indicators' loop, which runs after the panels' one) still takes the old colour
// 3 frames later, not 5.
TEST(LightDiscGrace, AStrikeThreeFramesAfterAChangeMatchesTheOldColourFiveFramesTheNew) {
    // First find the frame of the strike; runs are exact to the frame.
    std::uint64_t strikeFrame = 0;
    {
        test::DiscRuntime d;
        auto module = d.t.rt().require("com.kovira.controller.LightDisc").object<LightDiscModule>();
        d.lightPanel(3, "red");
        auto disc = module->create(d.color("red"));
        auto wrapper = d.display().newGroup();
        wrapper->x = d.cx;
        wrapper->y = d.cy;
        wrapper->insert(disc);
        disc->init(false);
        d.flick(100, 40);  // panel 3
        while (!disc->judged() && d.t.platform->frame() < 100) d.t.platform->run(1);
        ASSERT_TRUE(disc->judged());
        strikeFrame = d.t.platform->frame();
    }
    struct Case {
        int framesBefore;
        const char* newColor;
        bool correct;
    };
    const Case cases[] = {{1, "blue", true},
                          {3, "blue", true},
                          {4, "blue", false},
                          {5, "blue", false},
                          // changed towards the disc's colour: the new colour counts at once
                          {1, "red", true},
                          {5, "red", true}};
    for (const auto& c : cases) {
        test::DiscRuntime d;
        auto module = d.t.rt().require("com.kovira.controller.LightDisc").object<LightDiscModule>();
        auto panel = d.lightPanel(3, std::string(c.newColor) == "red" ? "green" : "red");
        auto disc = module->create(d.color("red"));
        auto wrapper = d.display().newGroup();
        wrapper->x = d.cx;
        wrapper->y = d.cy;
        wrapper->insert(disc);
        disc->init(false);
        auto correct = d.count("LIGHT", "correct");
        auto wrong = d.count("LIGHT", "wrong");
        d.flick(100, 40);
        while (d.t.platform->frame() < strikeFrame - c.framesBefore) d.t.platform->run(1);
        ASSERT_FALSE(disc->judged()) << c.framesBefore;
        panel->setPanelColor(d.color(c.newColor));
        while (!disc->judged() && d.t.platform->frame() < strikeFrame + 5) d.t.platform->run(1);
        EXPECT_EQ(d.t.platform->frame(), strikeFrame) << c.framesBefore;
        EXPECT_EQ(*correct, c.correct ? 1 : 0) << c.framesBefore << " frames before, now " << c.newColor;
        EXPECT_EQ(*wrong, c.correct ? 0 : 1) << c.framesBefore << " frames before, now " << c.newColor;
    }
}

TEST_F(LightDiscTest, AShortFlingLeavesTheDiscTouchableAndADragFromElsewhereDoesNotFling) {
    auto disc = makeDisc("green");
    int launches = 0;
    disc->addEventListener("launch", [&](const TableRef&) {
        ++launches;
        return false;
    });
    d.flick(6, 8);  // 10 units: no fling
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(disc->launched());
    EXPECT_EQ(disc->body()->type(), platform::physics::BodyType::Static);
    EXPECT_EQ(d.display().focus(), nullptr);  // the focus is released in both cases

    // A touch that began off the disc and is released over it does not fling it.
    d.touch(TouchPhase::Began, d.cx + 150, d.cy, 7);
    d.t.platform->run(1);
    d.touch(TouchPhase::Ended, d.cx, d.cy, 7);
    EXPECT_EQ(launches, 0);

    // Touchable again: the next real fling launches it, once.
    d.flick(-60, -100);
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(disc->launched());
    d.flick(-60, -100);  // no longer listening for touches
    EXPECT_EQ(launches, 1);
}

TEST_F(LightDiscTest, TheBeganPhaseTakesTheFocusAndShowsTheDiscFully) {
    auto disc = makeDisc("purple");
    disc->alpha = 0.5;
    // Just inside the large touch circle, well outside the disc image.
    const double radius = disc->img->height() * disc->img->yScale * disc->yScale;
    d.touch(TouchPhase::Began, d.cx + radius - 1, d.cy);
    EXPECT_EQ(d.display().focus(), disc);
    EXPECT_EQ(disc->alpha, 1);
    // The rest of the touch reaches the disc wherever it goes.
    d.touch(TouchPhase::Moved, 5, 5);
    d.touch(TouchPhase::Ended, d.cx + 200, d.cy);
    EXPECT_TRUE(disc->launched());
    EXPECT_EQ(d.display().focus(), nullptr);
}

TEST_F(LightDiscTest, TheTutorialPulseBreathesToWhiteAndBackUntilTouched) {
    auto disc = makeDisc("blue", true);  // blue: (0, 0.58, 1) or so
    ASSERT_TRUE(module->pulsing());
    const platform::Color base = disc->img->fill;
    float peak = 0;
    bool returned = false;
    for (int i = 0; i < 120; ++i) {
        d.t.platform->run(1);
        peak = std::max(peak, disc->img->fill.r);
        if (peak >= 1.0f && disc->img->fill == base) returned = true;
        EXPECT_GE(disc->img->fill.r, base.r);
        EXPECT_LE(disc->img->fill.r, 1.0f);
        EXPECT_GE(disc->img->fill.g, base.g);
    }
    EXPECT_FLOAT_EQ(peak, 1.0f);
    EXPECT_TRUE(returned);
    // The first touch ends it and restores the colour.
    d.touch(TouchPhase::Began, d.cx, d.cy);
    EXPECT_FALSE(module->pulsing());
    EXPECT_EQ(disc->img->fill, base);
    d.t.platform->run(3);
    EXPECT_EQ(disc->img->fill, base);

    // A steady disc does not pulse.
    auto steady = makeDisc("red");
    EXPECT_FALSE(module->pulsing());
}

TEST_F(LightDiscTest, TheStepsSignStaysFlippedForTheNextPulse) {
    auto first = makeDisc("red", true);  // red (1, 0.1, 0.1) or so: white after 36 frames
    while (module->pulseStep() > 0 && d.t.platform->frame() < 200) d.t.platform->run(1);
    ASSERT_LT(module->pulseStep(), 0);
    first->clean();
    EXPECT_FALSE(module->pulsing());
    auto second = makeDisc("green", true);
    const platform::Color base = second->img->fill;
    d.t.platform->run(1);
    // Starting at its base with a negative step, it stays there one frame and turns.
    EXPECT_EQ(second->img->fill, base);
    EXPECT_GT(module->pulseStep(), 0);
}

TEST_F(LightDiscTest, CleanRemovesTheWrapperAndStopsListening) {
    auto disc = makeDisc("yellow");
    auto wrapper = disc->parent();
    disc->clean();
    EXPECT_TRUE(wrapper->removed());
    EXPECT_TRUE(disc->removed());
    EXPECT_FALSE(disc->hasEventListener("touch"));
    EXPECT_FALSE(disc->hasEventListener("collision"));
    disc->clean();  // twice is harmless
    d.t.platform->run(2);
    EXPECT_FALSE(d.t.rt().platform().physics().bodyOf(*disc));  // its body went with it
}

TEST_F(LightDiscTest, OperationsByName) {
    auto newFn = module->get("new");
    ASSERT_TRUE(newFn.isFunction());
    auto made = newFn.call({Value(d.color("red"))}).object<LightDisc>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->color, d.color("red"));
    auto wrapper = d.display().newGroup();
    wrapper->insert(made);
    made->get("init").call({Value(made), Value(false)});
    EXPECT_TRUE(made->get("initialized").truthy());
    EXPECT_TRUE(made->hasEventListener("touch"));
    made->get("clean").call({});
    EXPECT_TRUE(wrapper->removed());
}

TEST_F(LightDiscTest, AWrongHitOnARealPanelShattersIt) {
    auto panel = d.lightPanel(8, "green");
    auto disc = makeDisc("red");
    auto wrong = d.count("LIGHT", "wrong");
    d.flick(-40, -100);  // up and left: panel 8
    runUntilJudged(*disc);
    EXPECT_EQ(*wrong, 1);
    EXPECT_FALSE(panel->alive());
    d.t.platform->run(2);  // the panel's own 10 ms timer hides it
    EXPECT_FALSE(panel->isVisible);
}
