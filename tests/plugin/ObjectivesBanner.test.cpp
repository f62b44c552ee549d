// The objectives' drop-down banner, watched frame by frame on the headless clock: its
// pieces from the global sheet, its place, every tween of its timeline, the achievement
// sound, and the queue that shows one banner at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "platform/display/Tweens.hpp"
#include "plugin/Objectives/DropDown.hpp"
#include "plugin/ObjectivesRig.hpp"

using namespace kovira;
using kovira::plugin::DropDown;
using kovira::test::ObjectivesRig;

namespace {

/// The banners on the stage now.
std::vector<platform::GroupRef> bannersOnStage(ObjectivesRig& rig) {
    std::vector<platform::GroupRef> out;
    for (const auto& child : platform::DisplaySystem::of(*rig.platform).stage()->children())
        if (child->get("name") == Value("objectiveBanner") && !child->removed())
            out.push_back(std::static_pointer_cast<platform::Group>(child));
    return out;
}

std::string firstLine(const platform::GroupRef& paragraph) {
    auto text = std::dynamic_pointer_cast<platform::Text>(paragraph->child(1));
    return text ? text->text() : "";
}

/// A rig with the given objectives, all counting LIGHT.correct, that records when
/// the achievement sound plays (platform ms).
struct BannerRig : ObjectivesRig {
    explicit BannerRig(const char* model, platform::DeviceProfile device = platform::desktopProfile())
        : ObjectivesRig(std::move(device)) {
        platform->setCallObserver([this](const std::string& service, const std::string& op,
                                         const TableRef& args) {
            if (service == "audio" && op == "playSFX" && args->get("file") == Value("sfx/achievement.mp3"))
                sounds.push_back(platform->now());
        });
        loadModule(model);
        banner = objectives->banner();
    }
    /// The clock of the frame run last (the clock moves on as a frame ends). An event
    /// sent between frames is handled at the clock of the frame to come, `now()`.
    double frameTime() const { return platform->now() - platform->frameMs(); }
    /// Runs frames until one has run `ms` or more after `from`.
    void runTo(double from, double ms) {
        while (frameTime() - from < ms - 1e-6) platform->run(1);
    }
    std::shared_ptr<DropDown> banner;
    std::vector<double> sounds;
};

const char* const kOne = R"([[{"name": "Three correct hits in a row",
                               "trigger": [{"name": "lightEvent", "phase": "correct"}]}]])";

}  // namespace

TEST(ObjectivesBanner, BuildsItsPiecesFromTheGlobalSheetAtTheBottomEdge) {
    BannerRig rig(kOne);
    rig.platform->run(1);
    rig.send("LIGHT", "correct");
    const DropDown::Pieces p = rig.banner->showing();
    ASSERT_TRUE(p.group && p.block && p.checkBox && p.checkmark && p.heading && p.headingShadow && p.name &&
                p.nameShadow);
    EXPECT_EQ(bannersOnStage(rig).size(), 1u);
    EXPECT_EQ(platform::DisplaySystem::of(*rig.platform).stage()->children().back(), p.group);  // in front

    EXPECT_NEAR(p.block->contentWidth(), 180, 1e-9);
    EXPECT_NEAR(p.checkBaseScale * p.checkmark->width(), 25, 1e-9);
    const platform::Bounds block = p.block->contentBounds(), box = p.checkBox->contentBounds();
    EXPECT_GT(box.xMin, block.xMin);  // the check box at the block's left end, inside it
    EXPECT_LT(box.xMax, block.xMin + 60);
    EXPECT_NEAR(p.checkmark->x, p.checkBox->x, 1e-9);

    // The left edge on the screen's centre line, the vertical centre on the bottom edge.
    const platform::Bounds whole = p.group->contentBounds();
    EXPECT_NEAR(whole.xMin, rig.rt().lookup("centerX").asNumber(), 1e-6);
    EXPECT_NEAR((whole.yMin + whole.yMax) / 2, rig.rt().lookup("screenBottom").asNumber(), 1e-6);

    // Heading shown over its shadow, the name hidden over its own; wrapped at 24 characters.
    EXPECT_EQ(firstLine(p.heading), "Objective Complete ");
    EXPECT_EQ(firstLine(p.headingShadow), "Objective Complete ");
    EXPECT_EQ(p.name->numChildren(), 2u);
    EXPECT_EQ(firstLine(p.name), "Three correct hits in a ");
    EXPECT_DOUBLE_EQ(p.heading->alpha, 1);
    EXPECT_DOUBLE_EQ(p.headingShadow->alpha, 0.6);
    EXPECT_DOUBLE_EQ(p.name->alpha, 0);
    EXPECT_DOUBLE_EQ(p.nameShadow->alpha, 0);
    for (const auto& [text, shadow] :
         {std::pair{p.heading, p.headingShadow}, std::pair{p.name, p.nameShadow}}) {
        EXPECT_DOUBLE_EQ(shadow->x, text->x + 1);
        EXPECT_DOUBLE_EQ(shadow->y, text->y + 1);
        EXPECT_EQ(text->child(1)->fill, (platform::Color{1, 1, 1, 1}));
        EXPECT_EQ(shadow->child(1)->fill, (platform::Color{0, 0, 0, 1}));
        EXPECT_EQ(text->child(1)->anchorX, 0);  // left-aligned
        EXPECT_DOUBLE_EQ(text->get("fontSize").asNumber(), 13);
        // right of the check box, inside the block
        EXPECT_GE(text->contentBounds().xMin, box.xMax);
        EXPECT_LT(text->contentBounds().xMax, block.xMax);
    }
    // Both texts are centred on the block.
    for (const auto& text : {p.heading, p.name})
        EXPECT_NEAR((text->contentBounds().yMin + text->contentBounds().yMax) / 2,
                    (block.yMin + block.yMax) / 2, 2.5);
}

TEST(ObjectivesBanner, RunsEveryTweenOfItsTimelineAndPlaysTheSoundWhenTheCheckMarkLands) {
    BannerRig rig(kOne);
    rig.platform->run(1);
    const double t0 = rig.platform->now();
    rig.send("LIGHT", "correct");
    const DropDown::Pieces p = rig.banner->showing();
    ASSERT_TRUE(p.group);
    const double bottomY = p.group->y;
    const double height = p.group->height();
    const double topY = bottomY - (height + 15);
    const double base = p.checkBaseScale;
    const double frame = rig.platform->frameMs();

    // Before the pop the check mark waits small and unseen.
    EXPECT_DOUBLE_EQ(p.checkmark->xScale, 0.1);
    EXPECT_DOUBLE_EQ(p.checkmark->alpha, 0);

    struct Check {
        double ms;  ///< from the moment the banner was built
        const char* what;
        std::function<double()> value;
        double expected;
    };
    const Check checks[] = {
        {750 - frame, "still sliding up", [&] { return p.group->y > topY + 0.01; }, 1},
        {750, "up: its centre its height + 15 above the bottom", [&] { return p.group->y; }, topY},
        {900 - frame, "check mark not yet popping", [&] { return p.checkmark->xScale; }, 0.1},
        {1075 - frame, "heading still shown until 325 ms after the slide", [&] { return p.heading->alpha; },
         1},
        {1100, "check mark at 1.3 × its base scale", [&] { return p.checkmark->xScale / base; }, 1.3},
        {1100, "check mark shown", [&] { return p.checkmark->alpha; }, 1},
        {1175, "check mark back to its base scale", [&] { return p.checkmark->yScale / base; }, 1},
        {1400, "heading gone", [&] { return p.heading->alpha; }, 0},
        {1400, "heading shadow gone", [&] { return p.headingShadow->alpha; }, 0},
        {1500, "name not yet shown", [&] { return p.name->alpha; }, 0},
        {1825, "name shown", [&] { return p.name->alpha; }, 1},
        {1825, "name shadow shown", [&] { return p.nameShadow->alpha; }, 1},
        {4250, "still up 3500 ms after the slide", [&] { return p.group->y; }, topY},
        {5000 - frame, "on its way down", [&] { return p.group->removed() ? 0.0 : 1.0; }, 1},
        {5000, "down and removed", [&] { return p.group->removed() ? 1.0 : 0.0; }, 1},
    };
    for (const Check& c : checks) {
        rig.runTo(t0, c.ms);
        EXPECT_NEAR(c.value(), c.expected, 1e-6) << c.what << " at " << rig.frameTime() - t0 << " ms";
    }
    ASSERT_EQ(rig.sounds.size(), 1u);
    EXPECT_GE(rig.sounds[0] - t0, 1100 - 1e-6);
    EXPECT_LT(rig.sounds[0] - t0, 1100 + frame);
    EXPECT_TRUE(rig.banner->queue().empty());
    EXPECT_TRUE(bannersOnStage(rig).empty());
    EXPECT_FALSE(rig.banner->showing().group);
}

TEST(ObjectivesBanner, TheCheckMarkPopsWithAnOutBounce) {
    BannerRig rig(kOne);
    rig.platform->run(1);
    const double t0 = rig.platform->now();
    rig.send("LIGHT", "correct");
    const DropDown::Pieces p = rig.banner->showing();
    const double base = p.checkBaseScale;
    // out-bounce reaches about 0.77 of the way at 40 % of its time (linear: 0.4).
    rig.runTo(t0, 900 + 80);
    const double progress = (p.checkmark->xScale - 0.1) / (1.3 * base - 0.1);
    const double elapsed = (rig.frameTime() - t0 - 900) / 200;
    EXPECT_NEAR(progress, platform::easingByName("outBounce")(elapsed), 1e-6);
    EXPECT_GT(progress, elapsed + 0.2);
}

TEST(ObjectivesBanner, TwoCompletionsInOneFrameShowOneBannerAfterTheOther) {
    BannerRig rig(R"([[{"name": "First", "trigger": [{"name": "lightEvent", "phase": "correct"}]},
                       {"name": "Second", "trigger": [{"name": "lightEvent", "phase": "correct"}]}]])");
    rig.platform->run(1);
    const double t0 = rig.platform->now();
    rig.send("LIGHT", "correct");  // both complete in this one delivery
    ASSERT_EQ(rig.completed.size(), 2u);
    EXPECT_EQ(rig.banner->queue(), (std::deque<std::pair<int, int>>{{1, 1}, {1, 2}}));

    // Every frame: at most one banner; note when each one appears and goes.
    struct Seen {
        platform::GroupRef group;
        std::string name;
        double shownMs = -1, goneMs = -1;
    };
    std::vector<Seen> seen;
    std::size_t most = 0;
    auto look = [&](double ms) {
        const auto banners = bannersOnStage(rig);
        most = std::max(most, banners.size());
        for (auto& s : seen)
            if (s.goneMs < 0 && s.group->removed()) s.goneMs = ms;
        for (const auto& b : banners)
            if (seen.empty() || seen.back().group != b)
                seen.push_back({b, firstLine(rig.banner->showing().name), ms});
    };
    look(0);
    while (rig.frameTime() - t0 < 11000) {
        rig.platform->run(1);
        look(rig.frameTime() - t0);
    }
    EXPECT_EQ(most, 1u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "First ");
    EXPECT_EQ(seen[1].name, "Second ");
    EXPECT_EQ(seen[0].shownMs, 0);
    // The second is built in the frame that removes the first, 5000 ms after it.
    EXPECT_NEAR(seen[0].goneMs, 5000, rig.platform->frameMs());
    EXPECT_EQ(seen[1].shownMs, seen[0].goneMs);
    EXPECT_NEAR(seen[1].goneMs - seen[1].shownMs, 5000, rig.platform->frameMs());
    ASSERT_EQ(rig.sounds.size(), 2u);
    EXPECT_NEAR(rig.sounds[1] - rig.sounds[0], 5000, 2 * rig.platform->frameMs());
    EXPECT_TRUE(rig.banner->queue().empty());
}

TEST(ObjectivesBanner, ScalesAWideHeadingToFitAndLowersTheTextsOnIos) {
    const struct Case {
        const char* profile;
        const char* heading;
        bool scaled;
        double lift;  ///< the heading's first line above the block's centre, content units
    } cases[] = {
        {"desktop", "Well done", false, 0},
        {"desktop", "Objective Complete Today", true, 0},
        {"iphone", "Well done", false, -3},
        {"iphone", "Objective Complete Today", true, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " / " + c.heading);
        ObjectivesRig rig(*platform::findDeviceProfile(c.profile));
        const std::string heading = c.heading;
        rig.rt().modules().add("test.Translations", [heading](core::Runtime&) {
            auto model = parseJson(R"({"hit": {"en": "Hit"}})").asTable();
            model->set("Objective Complete", Table::record({{"en", heading}}));
            return Value(model);
        });
        rig.res.write("one", R"({"1": {"hit": {"trigger": [{"name": "lightEvent", "phase": "correct"}]}}})");
        rig.load(Table::record(
            {{"model", "objectives/one"}, {"json", true}, {"translations", "test.Translations"}}));
        rig.send("LIGHT", "correct");
        const DropDown::Pieces p = rig.objectives->banner()->showing();
        ASSERT_TRUE(p.heading);
        EXPECT_EQ(firstLine(p.heading), heading + " ");
        const double shown = p.heading->width() * p.heading->xScale;
        if (c.scaled) {
            EXPECT_NEAR(shown, 0.7 * 180, 1e-6);
            EXPECT_LT(p.heading->xScale, 1);
        } else {
            EXPECT_LE(shown, 0.7 * 180);
            EXPECT_DOUBLE_EQ(p.heading->xScale, 1);
        }
        EXPECT_DOUBLE_EQ(p.heading->yScale, p.heading->xScale);
        EXPECT_DOUBLE_EQ(p.headingShadow->xScale, p.heading->xScale);
        EXPECT_DOUBLE_EQ(p.headingShadow->yScale, p.heading->xScale);
        // A one-line text stands on the block's centre, 3 lower on iOS.
        EXPECT_NEAR(p.heading->y + 13 * p.heading->yScale, -c.lift, 1e-9);
        EXPECT_NEAR(p.name->y + 13, -c.lift, 1e-9);
    }
}
