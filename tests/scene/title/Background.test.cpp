// The title's background on a started game: the drifting clouds (their per-frame
// rules, the layer of 45, the loop "title") and the dot pattern grid.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "scene/title/LogoSceneFixture.hpp"
#include "scene/title/Particle.hpp"
#include "scene/title/cBackgroundParticles.hpp"
#include "scene/title/vBackgroundPattern.hpp"

using namespace kovira;
using kovira::scene::title::cBackgroundParticles;
using kovira::scene::title::Particle;

namespace {

// The fill expected of clouds made with the name "blue"; the tests compare it exactly, with no
// tolerance.
const platform::Color kBlue{0, 0.83f, 1, 1};

// The controller is the second entry of the reference table. Null comes back when the group has no
// such table or the entry is of another type.
std::shared_ptr<cBackgroundParticles> particlesOf(const platform::GroupRef& group) {
    auto refs = group->get("_controllerReference").table();
    return refs ? refs->at(1).object<cBackgroundParticles>() : nullptr;
}

// Children that are not clouds are left out. Where the child count and this list are both 45, the
// layer therefore holds nothing else.
std::vector<std::shared_ptr<Particle>> cloudsOf(const platform::GroupRef& group) {
    std::vector<std::shared_ptr<Particle>> clouds;
    for (const auto& child : group->children())
        if (auto cloud = std::dynamic_pointer_cast<Particle>(child)) clouds.push_back(cloud);
    return clouds;
}

}  // namespace

TEST(Background, TenSecondsInTheLayerHolds45BlueCloudsNoBrighterThanTheirTarget) {
    test::LogoScene s;
    s.untilTitle();
    auto group = s.particles();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->get("z"), Value(-2));
    EXPECT_EQ(s.dots()->get("z"), Value(-1));
    // drawn under the dots, which lie under the logo
    auto root = s.stage().getCurrentScene();
    // A lower index is drawn earlier and so lies underneath.
    EXPECT_LT(root->indexOf(*group), root->indexOf(*s.dots()));
    EXPECT_LT(root->indexOf(*s.dots()), root->indexOf(*s.logo()));
    // the layer's origin is the top centre of the screen
    EXPECT_EQ(group->x, 240);
    EXPECT_EQ(group->y, 0);

    // Forty-five frames at 60 a second take 750 ms; the extra millisecond keeps rounding from
    // stopping one frame short.
    s.runTo(45 * 1000.0 / 60 + 1);
    EXPECT_EQ(group->numChildren(), 45u) << "one cloud a frame";
    s.runTo(10000);
    ASSERT_EQ(group->numChildren(), 45u);
    const auto clouds = cloudsOf(group);
    ASSERT_EQ(clouds.size(), 45u);
    int fadedIn = 0;
    for (const auto& cloud : clouds) {
        EXPECT_EQ(cloud->fill, kBlue);
        // The alpha grows by 0.005 a frame and is held against the target before each step, so it
        // can pass the target by at most one step. The 1e-9 is for rounding.
        EXPECT_LE(cloud->alpha, cloud->targetAlpha + 0.005 + 1e-9);
        // A cloud that is fading out goes once its alpha is down to 0.05, so none that is left may
        // be that faint.
        EXPECT_GT(cloud->alpha, 0.05);
        // The targets are tenths. The larger two are compared with a tolerance because a computed
        // 0.3 need not equal the literal 0.3 to the last bit.
        EXPECT_TRUE(cloud->targetAlpha == 0.1 || std::abs(cloud->targetAlpha - 0.2) < 1e-12 ||
                    std::abs(cloud->targetAlpha - 0.3) < 1e-12)
            << cloud->targetAlpha;
        // The stage is 0 while a cloud fades in and 1 from then on, so the sum counts those that
        // have reached their target.
        fadedIn += cloud->lifeStage;
        EXPECT_EQ(cloud->xScale, cloud->xs);
        EXPECT_EQ(cloud->yScale, cloud->xs);
    }
    EXPECT_EQ(fadedIn, 45) << "every cloud has faded in by now (at most 61 frames)";
    ASSERT_TRUE(s.capture("title-background-10s.png"));
}

TEST(Background, AFadedCloudGoesAndANewOneComesAtTheBottom) {
    test::LogoScene s;
    s.untilTitle();
    s.runTo(2000);
    auto group = s.particles();
    ASSERT_EQ(group->numChildren(), 45u);
    auto fading = std::dynamic_pointer_cast<Particle>(group->child(20));
    ASSERT_TRUE(fading);
    // Puts the cloud right at the point of removal: fading out, with its alpha at the limit of
    // 0.05. The next frame must take it away.
    fading->lifeStage = 1;
    fading->alpha = 0.05;
    s.platform->run(1);
    EXPECT_TRUE(fading->removed());
    // Removal and replacement fall in the same frame, so the layer is never seen with 44.
    ASSERT_EQ(group->numChildren(), 45u);
    // Children count from 1, and a new cloud goes in at the bottom, under all the others.
    auto fresh = std::dynamic_pointer_cast<Particle>(group->child(1));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->alpha, 0) << "made at the end of the frame, not yet updated";
    EXPECT_EQ(fresh->lifeStage, 0);
    EXPECT_GE(fresh->x, -144);  // 0.3 × 480
    EXPECT_LE(fresh->x, 144);
    EXPECT_GE(fresh->y, 0);
    EXPECT_LE(fresh->y, 320);
    // Both coordinates are drawn as whole numbers.
    EXPECT_EQ(fresh->x, std::trunc(fresh->x));
    EXPECT_EQ(fresh->y, std::trunc(fresh->y));
    s.platform->run(1);
    EXPECT_NEAR(fresh->alpha, 0.005, 1e-12);
    EXPECT_EQ(group->numChildren(), 45u);
}

TEST(Background, ACloudsFrame) {
    test::LogoScene s;
    struct Case {
        const char* what;
        int lifeStage;
        double alpha, target;
        int lifeStageAfter;
        double alphaAfter;
        bool removed;
    };
    // Below its target a cloud gains 0.005, so 0.05 becomes 0.055. At its target it moves to stage
    // 1 and loses its first millionth in the same update. In stage 1 at 0.05 it is removed, and
    // its alpha is left as it was.
    for (const auto& c : std::vector<Case>{
             {"fading in", 0, 0.05, 0.2, 0, 0.055, false},
             {"reaching its target", 0, 0.2, 0.2, 1, 0.2 - 0.000001, false},
             {"fading out by one millionth", 1, 0.3, 0.3, 1, 0.3 - 0.000001, false},
             {"faded", 1, 0.05, 0.1, 1, 0.05, true},
         }) {
        SCOPED_TRACE(c.what);
        auto cloud = Particle::create(s.rt(), 10, 20, "blue");
        // A group of its own gives the cloud a parent to be removed from, without a background
        // layer that would make a new one.
        auto holder = s.rt().module<display::Display>("Display")->newGroup();
        holder->insert(cloud);
        cloud->lifeStage = c.lifeStage;
        cloud->alpha = c.alpha;
        cloud->targetAlpha = c.target;
        // One update adds each rate once: y goes from 20 to 20.25, the rotation from 10 to 9.6 and
        // xs from 1.5 to 1.502.
        cloud->speed = 0.25;
        cloud->rotationAmount = -0.4;
        cloud->scaleAmount = 0.002;
        cloud->xs = 1.5;
        cloud->rotation = 10;
        cloud->update();
        EXPECT_EQ(cloud->removed(), c.removed);
        // Checked for the removed cloud as well: it still moves, turns and grows in the update
        // that takes it away.
        EXPECT_NEAR(cloud->y, 20.25, 1e-12);
        EXPECT_NEAR(cloud->rotation, 9.6, 1e-12);
        EXPECT_NEAR(cloud->xs, 1.502, 1e-12);
        EXPECT_EQ(cloud->xScale, cloud->xs);
        EXPECT_EQ(cloud->yScale, cloud->xs);
        EXPECT_EQ(cloud->lifeStage, c.lifeStageAfter);
        EXPECT_NEAR(cloud->alpha, c.alphaAfter, 1e-12);
        EXPECT_EQ(cloud->x, 10);
        // the same rule reached by its field `loop`
        if (!c.removed) {
            // A second step of 0.25 brings y from 20.25 to 20.5. A removed cloud is not stepped
            // again.
            cloud->get("loop").call({});
            EXPECT_NEAR(cloud->y, 20.5, 1e-12);
        }
    }
}

TEST(Background, ACloudIsMadeFromTheGameGeneratorAndDriftsSlowerFurtherOut) {
    test::LogoScene s;
    // The generator is seeded again before each cloud, so all four get the same draws and differ
    // only in their x.
    auto made = [&](double x) {
        s.rt().random().seed(2024);
        return Particle::create(s.rt(), x, 0, "blue");
    };
    auto at0 = made(0), at40 = made(40), at100 = made(100), atMinus100 = made(-100);
    EXPECT_GT(at0->speed, 0);
    EXPECT_EQ(at0->speed, at40->speed) << "d is 50 for both";
    // The speed falls with the distance from the centre: twice the smallest distance of 50 gives
    // half the speed, on either side.
    EXPECT_NEAR(at100->speed, at0->speed / 2, 1e-15);
    EXPECT_EQ(atMinus100->speed, at100->speed);
    // Both figures fit 24.75 / d with d at least 50: 24.75 / 50 is 0.495 and 24.75 / 165 is 0.15.
    EXPECT_NEAR(Particle::speedFactor(0), 0.495, 1e-12);
    EXPECT_NEAR(Particle::speedFactor(165), 0.15, 1e-12);
    // the same draws give the same cloud in every other respect
    EXPECT_EQ(at0->xs, at100->xs);
    EXPECT_EQ(at0->rotationAmount, at100->rotationAmount);
    EXPECT_EQ(at0->scaleAmount, at100->scaleAmount);
    EXPECT_EQ(at0->targetAlpha, at100->targetAlpha);
    EXPECT_EQ(at0->fill, kBlue);
    EXPECT_EQ(at0->alpha, 0);
    EXPECT_EQ(at0->lifeStage, 0);
    EXPECT_EQ(at0->get("z"), Value(0));
    EXPECT_LE(std::abs(at0->rotationAmount), 0.5);
    EXPECT_LE(std::abs(at0->scaleAmount), 0.002);

    // over many clouds: every frame used, scales up to 4 times, both turning directions
    std::set<std::pair<int, int>> frames;  // where each cloud's frame lies in the sheet
    int turningLeft = 0, growing = 0;
    double largest = 0;
    // The generator goes on from the seed set for the last cloud above, so these draws do not vary
    // from run to run. The bounds of 200 and 400 lie evenly around the 300 of an even split.
    for (int i = 0; i < 600; ++i) {
        auto cloud = Particle::create(s.rt(), 0, 0, "blue");
        frames.insert({cloud->region().x, cloud->region().y});
        // the still's own scale (the sheet variant's) times r × 4
        largest = std::max(largest, cloud->xs / s.rt().lookup("adjustedScale").number().value_or(1));
        turningLeft += cloud->rotationAmount < 0;
        growing += cloud->scaleAmount > 0;
    }
    EXPECT_GT(turningLeft, 200);
    EXPECT_LT(turningLeft, 400);
    EXPECT_GT(growing, 200);
    EXPECT_LT(growing, 400);
    EXPECT_EQ(frames.size(), 6u) << "cloud-1 … cloud-6";
    EXPECT_LE(largest, 4);
    // The lower bound shows that the upper part of the range is really reached.
    EXPECT_GT(largest, 3);
}

TEST(Background, TwoRunsDriftAlike) {
    std::vector<double> positions[2];
    for (auto& run : positions) {
        // Made inside the loop, so the first game is gone before the second starts and cannot lend
        // it any state.
        test::LogoScene s;
        s.untilTitle();
        s.runTo(3000);
        for (const auto& cloud : cloudsOf(s.particles())) {
            run.push_back(cloud->x);
            run.push_back(cloud->y);
            run.push_back(cloud->xs);
        }
    }
    // Three numbers for each of 45 clouds. Without this check two empty lists would compare as
    // equal.
    ASSERT_EQ(positions[0].size(), 45u * 3);
    EXPECT_EQ(positions[0], positions[1]);
}

TEST(Background, LeavingTheTitleStopsTheClouds) {
    test::LogoScene s;
    s.untilTitle();
    s.runTo(500);
    auto group = s.particles();
    auto controller = particlesOf(group);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->running());
    auto loop = s.rt().module<util::Loop>("Loop");
    ASSERT_TRUE(loop->exists("title"));
    // The test keeps its own reference, so the cloud's position can still be read after the scene
    // has gone.
    auto cloud = cloudsOf(group).front();
    s.stage().renderScene("away");
    // No frame has run since the change, so leaving the scene itself has to stop the controller
    // and end its subscription.
    EXPECT_FALSE(controller->running());
    EXPECT_FALSE(controller->subscribed());
    const double y = cloud->y;
    for (int i = 0; i < 10; ++i) s.platform->run(1);
    EXPECT_FALSE(loop->exists("title"));
    EXPECT_EQ(cloud->y, y) << "nothing moves the clouds any more";
    // A loop method that failed on the vanished scene would leave this text in the console.
    EXPECT_EQ(s.platform->console().capturedText().find("Failure in looping method"), std::string::npos);
}

TEST(Background, TheDotPatternCoversTheScreenWithSquareTiles) {
    // The count is the width divided by the tile's 64, rounded up: 480 / 64 is 7.5 and gives 8,
    // 512 gives exactly 8, and one unit more needs a ninth tile.
    for (const auto& [width, n] :
         std::vector<std::pair<double, int>>{{480, 8}, {512, 8}, {513, 9}, {568, 9}, {1136, 18}})
        EXPECT_EQ(scene::title::dotTilesPerSide(width), n) << width;

    test::LogoScene s;
    s.untilTitle();
    auto dots = s.dots();
    ASSERT_TRUE(dots);
    ASSERT_EQ(dots->numChildren(), 64u) << "8 × 8 on a screen 480 units wide";
    for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j) {
            // Tiles go in row by row and children count from 1: row 2, column 3 is child 11 and
            // lies at x 128, y 64.
            auto tile = std::dynamic_pointer_cast<platform::Image>(dots->child((i - 1) * 8 + j));
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->width(), 64);
            EXPECT_EQ(tile->height(), 64);
            EXPECT_EQ(tile->anchorX, 0);
            EXPECT_EQ(tile->anchorY, 0);
            EXPECT_EQ(tile->x, 64 * (j - 1));
            EXPECT_EQ(tile->y, 64 * (i - 1));
            EXPECT_NE(tile->source()->path().find("dotPattern.png"), std::string::npos);
        }
    // 512 × 512, centred on the screen: it covers 480 × 320 in either orientation
    const auto box = dots->contentBounds();
    EXPECT_NEAR(box.width(), 512, 1e-9);
    EXPECT_NEAR(box.height(), 512, 1e-9);
    EXPECT_NEAR((box.xMin + box.xMax) / 2, 240, 1e-9);
    EXPECT_NEAR((box.yMin + box.yMax) / 2, 160, 1e-9);
    EXPECT_TRUE(dots->get("_controllerReference").isNil()) << "no controller";
}
