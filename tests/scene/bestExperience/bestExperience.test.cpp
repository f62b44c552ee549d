#include "scene/bestExperience/bestExperience.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/Startup.hpp"
#include "display/Atlas.hpp"
#include "platform/DeviceProfile.hpp"
#include "plugin/Stage/StageSupport.hpp"
#include "scene/title/TitleFixture.hpp"

using namespace kovira;
using kovira::test::StageLog;
using kovira::test::StageRuntime;

namespace {

void withTitle(core::ModuleTable& table, StageLog& log) {
    StageRuntime::addScene(table, log, "title", [] { return Table::record({}); });
}

// The splash on a stage of that default orientation, with the global sheet loaded.
struct Splash : StageRuntime {
    explicit Splash(const char* orientation = "landscape")
        : StageRuntime(Table::record({{"defaultOrientation", orientation}}), test::threeByTwoDevice(),
                       withTitle) {
        t.rt().C()->set("SPRITES", Value(t.rt().module<display::Atlas>("Atlas")->open("img/spritesGlobal")));
        stage->renderScene("bestExperience");
    }
    Value headphones() { return stage->getCurrentScene()->collection()->get("headphones"); }
    /// Runs every frame up to the one at `ms` after the scene became ready (at time 0).
    void runTo(double ms) {
        while (t.platform->now() <= ms + 1e-6) t.platform->run(1);
    }
};

}  // namespace

TEST(BestExperience, ThePictureIsTwoMirroredHalvesAtTheScreensCentre) {
    struct Case {
        const char* orientation;
        double centreX, centreY;
    };
    for (const auto& c : std::vector<Case>{{"landscape", 240, 160}, {"portrait", 160, 240}}) {
        Splash s(c.orientation);
        auto group = s.headphones().object<platform::Group>();
        ASSERT_TRUE(group) << c.orientation;
        ASSERT_EQ(group->numChildren(), 2u);
        auto left = group->child(1), right = group->child(2);
        EXPECT_EQ(left->anchorX, 1);
        // The halves meet edge to edge on the centre line.
        EXPECT_EQ(left->x, 0);
        EXPECT_EQ(right->x, 0);
        EXPECT_GT(left->xScale, 0);
        EXPECT_EQ(right->xScale, -left->xScale);
        EXPECT_TRUE(group->anchorChildren);
        EXPECT_EQ(group->get("fullScale"), Value(1));

        s.runTo(2300);  // fully shown
        const auto whole = group->contentBounds();
        EXPECT_NEAR((whole.xMin + whole.xMax) / 2, c.centreX, 1e-6) << c.orientation;
        EXPECT_NEAR((whole.yMin + whole.yMax) / 2, c.centreY, 1e-6) << c.orientation;
        EXPECT_NEAR(left->contentBounds().xMax, c.centreX, 1e-6);
        EXPECT_NEAR(right->contentBounds().xMin, c.centreX, 1e-6);
        EXPECT_GT(whole.width(), 50);
    }
}

TEST(BestExperience, FadesInAndOutThenAsksForTheTitleOnce) {
    Splash s;
    std::vector<std::string> changes;
    s.dispatcher().listen(s.t.rt().constant("STAGE"), [&](const TableRef& e) {
        if (e->get("phase") == Value("change")) changes.push_back(e->get("target").toString());
    });
    const Value h = s.headphones();
    struct Sample {
        double ms, alpha, scale;
    };
    // In-out quadratic: half way through the fade-in (1200 ms) alpha is 0.5 and the
    // scale half way from 0.9 to 1; half way through the fade-out (2900 ms) alpha 0.5.
    for (const auto& p :
         std::vector<Sample>{{100, 0, 0.9}, {1200, 0.5, 0.95}, {2300, 1, 1}, {2900, 0.5, 1}}) {
        s.runTo(p.ms);
        EXPECT_NEAR(h.get("alpha").asNumber(), p.alpha, 0.02) << p.ms;
        EXPECT_NEAR(h.get("xScale").asNumber(), p.scale, 0.01) << p.ms;
        EXPECT_NEAR(h.get("yScale").asNumber(), p.scale, 0.01) << p.ms;
        EXPECT_TRUE(changes.empty()) << p.ms;
    }
    s.runTo(3400 + 20);
    EXPECT_EQ(changes, std::vector<std::string>{"com.kovira.scene.title"});
    s.runTo(8000);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(s.log.loads["com.kovira.scene.title"], 1);
    EXPECT_EQ(s.stage->state().currentScenePath, "com.kovira.scene.title");
}

TEST(BestExperience, StartUpShowsTheSplashAndThenTheTitle) {
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(test::threeByTwoDevice());
    platform->console().capture();
    app::BootOptions options;
    options.resourceDir = test::resourceDir();
    options.documentsDir = docs.path();
    std::vector<std::string> trace;
    options.trace = [&](const TableRef& e) {
        if (e->get("name") == Value("stageEvent"))
            trace.push_back(e->get("phase").toString() + " " + e->get("target").toString());
    };
    // The title's views that other work brings are stood in for while they are missing.
    test::TitleStandIns standIns;
    auto game = std::make_unique<app::KoviraGame>(*platform, options, test::titleModules(standIns));

    // About 2.3 s after the data loaded (frame 0) the picture is fully shown.
    platform->run(139);
    auto& display = platform::DisplaySystem::of(*platform);
    const auto shot = std::filesystem::path(KOVIRA_BINARY_DIR) / "test-shots" / "bestExperience-2300ms.png";
    std::filesystem::create_directories(shot.parent_path());
    bool written = false;
    display.capture(shot.string(), [&](bool ok) { written = ok; });
    platform->run(1);
    EXPECT_TRUE(written);
    auto pixels = display.readPixels();
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->w, 960);  // landscape: 480 × 320 content units at 2 pixels each
    ASSERT_EQ(pixels->h, 640);
    // The lit pixels: their brightness-weighted centre lies on the screen's centre line,
    // and their box is centred on the screen (within the frame's uneven transparent
    // margins), far from the edges.
    double sum = 0, weightedX = 0;
    int left = pixels->w, right = -1, top = pixels->h, bottom = -1;
    const auto* bytes = static_cast<const std::uint8_t*>(pixels->pixels);
    for (int y = 0; y < pixels->h; ++y)
        for (int x = 0; x < pixels->w; ++x) {
            const std::uint8_t* p = bytes + y * pixels->pitch + x * 4;
            const double b = p[0] + p[1] + p[2];
            sum += b;
            weightedX += b * (x + 0.5);
            if (b > 90) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    ASSERT_GT(sum, 1e6);
    EXPECT_NEAR(weightedX / sum, 480, 1.0);
    EXPECT_NEAR((left + right + 1) / 2.0, 480, 1.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 320, 8.0);
    EXPECT_GT(right - left, 300);  // the two halves, not one
    EXPECT_GT(left, 100);
    EXPECT_GT(top, 50);

    platform->run(300);  // to 7.3 s: faded out and the title shown
    EXPECT_EQ(trace, (std::vector<std::string>{"change com.kovira.scene.bestExperience", "render nil",
                                               "ready com.kovira.scene.bestExperience",
                                               "change com.kovira.scene.title", "render nil",
                                               "ready com.kovira.scene.title"}));
    const std::string console = platform->console().capturedText();
    EXPECT_EQ(console.find("not found"), std::string::npos) << console;
    platform->run(60);
}

TEST(BestExperience, TheHalvesMeetWithoutASeamOnEveryImageVariant) {
    // The mean brightness of each pixel column of the whole screen, fully shown: across
    // the centre line, where the two halves meet, it must go on as it does beside it (a
    // seam shows as a dip, an overlap as a ridge).
    for (const char* id : {"desktop", "ipad", "nook", "kindle", "android"}) {
        SCOPED_TRACE(id);
        auto device = platform::findDeviceProfile(id);
        ASSERT_TRUE(device);
        test::TempDir docs;
        auto platform = platform::makeHeadlessPlatform(*device);
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        auto game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        platform->run(139);  // about 2.3 s: fully shown
        auto pixels = platform::DisplaySystem::of(*platform).readPixels();
        ASSERT_TRUE(pixels);
        const auto* bytes = static_cast<const std::uint8_t*>(pixels->pixels);
        auto column = [&](int x) {
            double sum = 0;
            for (int y = 0; y < pixels->h; ++y) {
                const std::uint8_t* p = bytes + y * pixels->pitch + x * 4;
                sum += p[0] + p[1] + p[2];
            }
            return sum / (3.0 * pixels->h);
        };
        const int c = pixels->w / 2;  // the first column right of the centre line
        double beside = 0;
        for (int k = 3; k <= 6; ++k) beside += (column(c - 1 - k) + column(c + k)) / 8;
        ASSERT_GT(beside, 1) << "the picture is drawn across the centre";
        for (int x = c - 3; x <= c + 2; ++x)
            EXPECT_NEAR(column(x), beside, beside * 0.01) << "column " << x << " of " << pixels->w;
    }
}
