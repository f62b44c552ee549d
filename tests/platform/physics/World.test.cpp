/*
 * Steps physics bodies on a headless platform and checks how they stay tied to the game objects
 * they were added for. Positions and speeds are in content units, with 30 of them to one length
 * unit of the engine. Each test gets a fresh world whose event sink records the target and phase
 * of every event; a test that sets its own sink replaces that record. Bodies are set up first,
 * then running the platform's frames moves them and delivers the contacts.
 */
#include "platform/physics/World.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/HeadlessBackend.hpp"

using namespace kovira;
using namespace kovira::platform;
using namespace kovira::platform::physics;

namespace {

ObjectRef placed(double x, double y, double rotation = 0) {
    auto o = std::make_shared<Object>();
    o->set("x", x);
    o->set("y", y);
    o->set("rotation", rotation);
    return o;
}

// The light panel's body: a trapezoid reaching 80 units outwards and 4 inwards.
FixtureDef panelFixture(double w = 100) {
    FixtureDef f;
    f.categoryBits = 2;
    f.maskBits = 1;
    // For w = 100 the corners are at x = ±60 on the outer edge and ±46 on the inner one. Negative
    // y is outwards, so an unrotated panel faces a disc coming from below.
    f.polygon = {{-0.6 * w, -80}, {0.6 * w, -80}, {0.46 * w, 4}, {-0.46 * w, 4}};
    return f;
}

FixtureDef discFixture() {
    FixtureDef f;
    f.density = 0.2;
    f.radius = 25;
    // Category 1 with mask 2 mirrors the panel's 2 and 1: each side's mask has to accept the
    // other's category.
    f.categoryBits = 1;
    f.maskBits = 2;
    f.isSensor = true;
    return f;
}

// The platform is declared before the world because the reference is taken from it.
struct Physics : ::testing::Test {
    std::unique_ptr<Platform> platform = makeHeadlessPlatform();
    World& world = platform->physics();
    std::vector<std::pair<ObjectRef, std::string>> events;
    void SetUp() override {
        world.setIterations(6, 16);
        world.setEventSink([this](const ObjectRef& target, const TableRef& e) {
            events.emplace_back(target, e->get("phase").asText());
            EXPECT_EQ(e->get("target"), Value(target));
        });
        world.start();
    }
    int began(const ObjectRef& o) const {
        int n = 0;
        // Other phases are recorded too but not counted, so a contact that ends does not change
        // the result.
        for (const auto& [t, phase] : events) n += t == o && phase == "began";
        return n;
    }
};

}  // namespace

TEST_F(Physics, ObjectsFollowTheirBodiesAndBodiesFollowMovedObjects) {
    auto ball = placed(0, 0);
    FixtureDef f;
    f.radius = 10;
    auto body = world.addBody(ball, BodyType::Dynamic, {f});
    body->setLinearVelocity(60, 0);  // content units per second
    platform->run(60);
    // 60 frames are one second, hence 60 units; the tolerance leaves room for one step of 1 unit
    // either way.
    EXPECT_NEAR(ball->get("x").asNumber(), 60, 1.5);
    EXPECT_NEAR(ball->get("y").asNumber(), 0, 1e-6);

    ball->set("x", 500);  // game code places it: the body goes along
    platform->run(1);
    // The placement keeps the velocity: 500 plus one step of 60 / 60 gives 501.
    EXPECT_NEAR(ball->get("x").asNumber(), 501, 0.1);
}

TEST_F(Physics, AForceActsForOneStepOnly) {
    auto ball = placed(0, 0);
    FixtureDef f;
    f.radius = 25;
    f.density = 0.2;
    auto body = world.addBody(ball, BodyType::Dynamic, {f});
    body->applyForce(2400, 0, 0, 0);
    platform->run(1);
    auto [v1, vy1] = body->linearVelocity();
    platform->run(5);
    auto [v6, vy6] = body->linearVelocity();
    const double mass = 0.2 * std::numbers::pi * (25.0 / 30) * (25.0 / 30);
    EXPECT_NEAR(body->mass(), mass, 1e-3);
    // The mass is 0.2 * π * (25/30)², about 0.436, so one step of 1/60 s gives 2400 / 0.436 / 60 =
    // 91.7 engine units per second, or about 2750 content units. A force that stayed on would make
    // v6 about six times that.
    EXPECT_NEAR(v1, 2400 / mass / 60 * 30, 1.0);
    EXPECT_NEAR(v6, v1, 1e-3);
}

TEST_F(Physics, ASensorDiscFlungAtAKinematicPanelGetsOneBegan) {
    auto panel = placed(0, -150);
    world.addBody(panel, BodyType::Kinematic, {panelFixture()});
    auto disc = placed(0, 0);
    auto body = world.addBody(disc, BodyType::Dynamic, {discFixture()});
    body->setBullet(true);
    body->applyForce(0, -2000, 0, 0);
    platform->run(30);
    // Both objects of the one contact get their own event. The disc is a sensor, so it flies on
    // through the panel without a second one.
    EXPECT_EQ(began(disc), 1);
    EXPECT_EQ(began(panel), 1);
}

// At about 2750 units per second the disc moves some 46 units a frame. It overlaps a panel while
// its centre is between 121 and 255 units out (146 - 25 to 230 + 25), so at least two steps fall
// inside.
TEST_F(Physics, TheStrongestFlingNeverPassesThroughAPanelOfTheRing) {
    // Eight panels facing the centre at radius 150, flung at with the largest force.
    const double radius = 150;
    // Every direction gets its own platform, so bodies and hits of one fling cannot touch the
    // next.
    for (int i = 0; i < 8; ++i) {
        auto platformI = makeHeadlessPlatform();
        World& w = platformI->physics();
        int hits = 0;
        ObjectRef target;
        std::vector<ObjectRef> panels;
        for (int p = 0; p < 8; ++p) {
            const double deg = 22.5 + 45 * p;  // panel 1 just right of twelve o'clock
            // Rotation 0 points up but angle 0 of cos and sin points right, hence the 90 degrees.
            // Panel 0 at 22.5 degrees lands at about (57, -139).
            const double rad = (deg - 90) * std::numbers::pi / 180;
            auto panel = placed(radius * std::cos(rad), radius * std::sin(rad), deg);
            w.addBody(panel, BodyType::Kinematic, {panelFixture(110)});
            panels.push_back(panel);
        }
        target = panels[i];
        w.setEventSink([&](const ObjectRef& t, const TableRef& e) {
            if (t == target && e->get("phase") == Value("began")) ++hits;
        });
        w.start();
        auto disc = placed(0, 0);
        auto body = w.addBody(disc, BodyType::Dynamic, {discFixture()});
        body->setBullet(true);
        const double rad = (22.5 + 45 * i - 90) * std::numbers::pi / 180;
        body->applyForce(2400 * std::cos(rad), 2400 * std::sin(rad), 0, 0);
        platformI->run(40);
        EXPECT_EQ(hits, 1) << "panel " << i + 1;
    }
}

TEST_F(Physics, CategoriesAndMasksFilterContacts) {
    auto piece = placed(0, -150);
    FixtureDef pieceFixture;
    // Neither mask accepts the other side: 4 & 2 and 1 & 4 are both 0. At 15 units a frame the
    // disc crosses the whole piece within the 30 frames.
    pieceFixture.categoryBits = 4;
    pieceFixture.maskBits = 4;
    pieceFixture.boxWidth = pieceFixture.boxHeight = 40;
    world.addBody(piece, BodyType::Kinematic, {pieceFixture});
    auto disc = placed(0, 0);
    world.addBody(disc, BodyType::Dynamic, {discFixture()})->setLinearVelocity(0, -900);
    platform->run(30);
    EXPECT_TRUE(events.empty());
}

TEST_F(Physics, ChangesMadeInACollisionHandlerAreSafe) {
    auto panel = placed(0, -150);
    world.addBody(panel, BodyType::Kinematic, {panelFixture()});
    auto disc = placed(0, 0);
    auto discFix = discFixture();
    discFix.isSensor = false;
    world.addBody(disc, BodyType::Dynamic, {discFix})->setLinearVelocity(0, -900);
    world.setEventSink([&](const ObjectRef& target, const TableRef& e) {
        // The contact is reported for the panel as well; without this guard the changes would run
        // for that event too.
        if (target != disc || e->get("phase") != Value("began")) return;
        world.bodyOf(*panel)->setActive(false);
        world.bodyOf(*panel)->setSensor(true);
        world.removeBody(*disc);
    });
    platform->run(30);
    EXPECT_FALSE(world.bodyOf(*disc));
    EXPECT_FALSE(world.bodyOf(*panel)->isActive());
    EXPECT_TRUE(world.bodyOf(*panel)->isSensor());
}

TEST_F(Physics, BadShapesThrowInsteadOfReachingTheEngine) {
    auto o = placed(0, 0);
    struct Case {
        std::vector<std::pair<double, double>> polygon;
    };
    // In order: too few points, three points on one line, an outline dented inwards at (2, 2), and
    // one with nine points.
    for (const auto& c : {Case{{{0, 0}, {10, 0}}}, Case{{{0, 0}, {10, 0}, {20, 0}}},
                          Case{{{0, 0}, {10, 0}, {2, 2}, {10, 10}, {0, 10}}},
                          Case{{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {-1, 1}}}}) {
        FixtureDef f;
        f.polygon = c.polygon;
        EXPECT_THROW(world.addBody(o, BodyType::Static, {f}), ShapeError);
    }
    EXPECT_THROW(world.addBody(o, BodyType::Static, {FixtureDef{}}), ShapeError);
    // A rejected shape must leave no half-made body behind.
    EXPECT_EQ(world.bodyCount(), 0u);
}

TEST_F(Physics, AnObjectTakenOffTheDisplayLosesItsBody) {
    auto o = placed(0, 0);
    FixtureDef f;
    f.radius = 5;
    auto body = world.addBody(o, BodyType::Dynamic, {f});
    bool removed = false;
    // The probe reads the flag by reference, so setting it later acts as taking the object off the
    // display; the next frame then drops the body.
    world.setRemovedProbe([&](const Object&) { return removed; });
    platform->run(1);
    EXPECT_TRUE(body->valid());
    removed = true;
    platform->run(1);
    EXPECT_FALSE(body->valid());
    body->setLinearVelocity(1, 1);  // harmless on a removed body
    EXPECT_EQ(world.bodyCount(), 0u);
}
