// Every visible text of the front end's screens, in every language, on the desktop and
// on a phone: its ink (measured in the picture, as the pixels that change when the text
// is hidden) lies inside the screen and clear of every other text's ink. A text whose
// baseline moves with its script runs into its neighbour or off the screen's edge.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Tables.hpp"
#include "platform/LocalGameService.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "scene/calibrate/cCalibrate.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/gameOver/GameOverFixture.hpp"
#include "scene/options/vOptions.hpp"
#include "scene/title/TitleFixture.hpp"
#include "scene/title/cNavRing.hpp"

namespace kovira::test {
namespace {

struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // pixels, inclusive
    bool any() const { return x1 >= 0; }
    bool meets(const Ink& o) const {
        return any() && o.any() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
    }
    std::string str() const {
        std::ostringstream s;
        s << "[" << x0 << ".." << x1 << " x " << y0 << ".." << y1 << "]";
        return s.str();
    }
};

/// The texts the player sees under `node` (shown, not faded out, not empty).
void shownTexts(const platform::DisplayObjectRef& node, std::vector<std::shared_ptr<platform::Text>>& out) {
    if (!node || !node->isVisible || node->alpha <= 0.01) return;
    if (auto t = std::dynamic_pointer_cast<platform::Text>(node)) {
        if (t->text().find_first_not_of(' ') != std::string::npos) out.push_back(t);
    }
    if (auto group = std::dynamic_pointer_cast<platform::Group>(node))
        for (const auto& child : group->children()) shownTexts(child, out);
}

platform::SurfacePtr picture(platform::Platform& p) {
    auto& display = platform::DisplaySystem::of(p);
    display.draw();
    return display.readPixels();
}

/// The pixels that differ between two pictures of one size.
Ink difference(SDL_Surface* a, SDL_Surface* b) {
    Ink ink;
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
        const auto* rb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) {
            const Uint8* pa = ra + x * 4;
            const Uint8* pb = rb + x * 4;
            // Faint antialiasing differences (a level or two) are not ink.
            if (std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]) <= 6) continue;
            ink.x0 = std::min(ink.x0, x);
            ink.x1 = std::max(ink.x1, x);
            ink.y0 = std::min(ink.y0, y);
            ink.y1 = std::max(ink.y1, y);
        }
    }
    return ink;
}

/// Measures every shown text under the roots and checks the screen's rules.
void checkInk(platform::Platform& p, const std::vector<platform::DisplayObjectRef>& roots) {
    std::vector<std::shared_ptr<platform::Text>> texts;
    for (const auto& r : roots) shownTexts(r, texts);
    ASSERT_FALSE(texts.empty()) << "the screen shows texts";
    auto full = picture(p);
    ASSERT_TRUE(full);
    std::vector<Ink> inks;
    for (const auto& t : texts) {
        t->isVisible = false;
        auto without = picture(p);
        t->isVisible = true;
        inks.push_back(difference(full.get(), without.get()));
        const Ink& ink = inks.back();
        SCOPED_TRACE("\"" + t->text() + "\" " + ink.str());
        EXPECT_TRUE(ink.any()) << "draws nothing";
        if (!ink.any()) continue;
        // Ink on the outermost row or column is ink the screen's edge cuts.
        EXPECT_GT(ink.x0, 0);
        EXPECT_GT(ink.y0, 0);
        EXPECT_LT(ink.x1, full->w - 1);
        EXPECT_LT(ink.y1, full->h - 1);
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(inks[i].meets(inks[j]))
                << "\"" << texts[i]->text() << "\" " << inks[i].str() << " runs into \"" << texts[j]->text()
                << "\" " << inks[j].str();
}

/// The live root groups (every one, or those whose collection has `key`).
std::vector<platform::DisplayObjectRef> rootsOf(plugin::stage::Stage& stage, const char* key = nullptr) {
    std::vector<platform::DisplayObjectRef> out;
    for (const auto& r : stage.liveRootGroups())
        if (!r->removed() && (!key || !r->collection()->get(key).isNil())) out.push_back(r);
    return out;
}

/// The share menu's root group (rendered from a list: its view is the collection's first item).
std::vector<platform::DisplayObjectRef> shareMenu(plugin::stage::Stage& stage) {
    std::vector<platform::DisplayObjectRef> out;
    for (const auto& r : stage.liveRootGroups())
        if (!r->removed() && r->collection()->at(1).get("choices").isTable()) out.push_back(r);
    return out;
}

platform::DeviceProfile device(const std::string& id, const std::string& language) {
    auto d = id == "desktop" ? platform::desktopProfile() : *platform::findDeviceProfile(id);
    d.language = language;
    return d;
}

std::vector<std::string> languageCodes() {
    std::vector<std::string> codes;
    const auto languages = app::makeLanguages();
    for (const auto& row : languages->items()) codes.push_back(row.get("code").asText());
    return codes;
}

class TextInk : public ::testing::TestWithParam<const char*> {};

TEST_P(TextInk, TitleAndLevelRing) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        TitleGame g(device(GetParam(), code));
        g.platform->run(2);  // the data file is loaded and the tracks seeded
        // Track 1 has a best time past the unlock time, track 2 one below it: the ring
        // shows a Best line on tracks 1 and 2 and the Unlock line on track 3.
        g.data().set("scores.density", Value(3456));
        g.data().set("scores.flux", Value(1200));
        g.toTitle();
        g.platform->run(40);  // the soundtrack button has faded in
        {
            SCOPED_TRACE("title");
            checkInk(*g.platform, rootsOf(*g.stage()));
        }
        const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
        g.tap(cx, cy, 100);  // the navigation ring leaves and the level ring comes in
        {
            SCOPED_TRACE("level ring, track 1");
            checkInk(*g.platform, rootsOf(*g.stage()));
        }
        g.swipe(-60, cx, cy);
        g.swipe(-60, cx, cy);
        {
            SCOPED_TRACE("level ring, track 3 (locked)");
            checkInk(*g.platform, rootsOf(*g.stage()));
        }
    }
}

TEST_P(TextInk, LanguageMenu) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        TitleGame g(device(GetParam(), code));
        g.toTitle();
        const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
        g.swipe(60, cx, cy);
        g.swipe(60, cx, cy);
        ASSERT_EQ(g.ringController()->item(), scene::title::cNavRing::kLanguage);
        g.tap(cx, cy, 40);
        checkInk(*g.platform, rootsOf(*g.stage(), "languages"));
    }
}

TEST_P(TextInk, GameOverAndShareMenu) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        OverRun run("luminance", device(GetParam(), code));
        run.platform->run(2);
        // An earlier best that this run does not reach: both the Last and the Best line show.
        run.data().set("scores.luminance", Value(9999));
        run.untilReady();
        {
            SCOPED_TRACE("game over");
            checkInk(*run.platform, rootsOf(run.stage(), "levelText"));
        }
        run.tapOn(run.entry("shareButton"));
        ASSERT_TRUE(run.runUntil([&] { return !shareMenu(run.stage()).empty(); }, 60));
        run.platform->run(30);  // faded in
        SCOPED_TRACE("share menu");
        checkInk(*run.platform, shareMenu(run.stage()));
    }
}

TEST_P(TextInk, CalibrationScreen) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        TitleGame g(device(GetParam(), code));
        g.toTitle();
        scene::calibrate::openCalibration(g.rt());
        auto roots = rootsOf(*g.stage(), "calibrate");
        ASSERT_EQ(roots.size(), 1u);
        auto root = std::dynamic_pointer_cast<plugin::stage::RootGroup>(roots[0]);
        ASSERT_TRUE(root);
        auto controller = root->collection()
                              ->get("calibrate")
                              .get("_controllerReference")
                              .at(1)
                              .object<scene::calibrate::cCalibrate>();
        ASSERT_TRUE(controller);
        for (int i = 0; i < 120 && !controller->track(); ++i) g.platform->run(1);
        ASSERT_TRUE(controller->track());
        // The title and the hint stay through the round: they are measured with the
        // result. Taps on every beat: a figure, SAVE, CALIBRATE and CANCEL.
        const util::ClickTrack track = *controller->track();
        for (int k = 0; k < track.beats; ++k) {
            while (g.platform->now() < track.firstBeatMs + k * track.beatMs) g.platform->run(1);
            g.platform->deliverKey("space");
        }
        for (int i = 0; i < 120 && controller->clicking(); ++i) g.platform->run(1);
        ASSERT_TRUE(controller->verdict() && controller->verdict()->offsetMs);
        {
            SCOPED_TRACE("figure");
            checkInk(*g.platform, roots);
        }
        // A round without taps: TRY AGAIN.
        g.platform->deliverKey("escape");
        g.platform->run(40);
        scene::calibrate::openCalibration(g.rt());
        g.platform->run(700);
        auto again = rootsOf(*g.stage(), "calibrate");
        ASSERT_EQ(again.size(), 1u);
        SCOPED_TRACE("try again");
        checkInk(*g.platform, again);
    }
}

TEST_P(TextInk, OptionsOverlay) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        // An offset given at the start shows every text the overlay has: the figure in use
        // and the note that it is set elsewhere, ON and OFF.
        TitleGame g(device(GetParam(), code), [](app::BootOptions& o) { o.audioOffsetMs = -120; });
        g.toTitle();
        g.platform->deliverKey("o");
        g.platform->run(40);  // faded in
        auto roots = rootsOf(*g.stage(), scene::options::kOptionsKey);
        ASSERT_EQ(roots.size(), 1u);
        checkInk(*g.platform, roots);
    }
}

TEST_P(TextInk, GameServiceViews) {
    for (const auto& code : languageCodes()) {
        SCOPED_TRACE(std::string(GetParam()) + " " + code);
        TitleGame g(device(GetParam(), code));
        g.toTitle();
        auto& service = g.platform->services().localGameService();
        // Every state of an achievement: unlocked (with its day), under way, locked. (The
        // identifiers are the profile's provider's.)
        const auto achievements = service.achievements();
        ASSERT_EQ(achievements.size(), 6u);
        service.unlock(achievements[0].identifier, 100, false);
        service.unlock(achievements[5].identifier, 100, false);
        service.unlock(achievements[3].identifier, 50, false);
        const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
        g.swipe(-60, cx, cy);
        ASSERT_EQ(g.ringController()->item(), scene::title::cNavRing::kScores);
        g.tap(cx, cy, 20);  // SCORES: the game tells the service its words, then it opens
        ASSERT_EQ(service.openView(), "leaderboards");
        // The achievements view holds every translated word the service shows (its
        // backdrop, title and hint are the leaderboards' too); the boards' numbers and
        // times read alike in every language.
        service.close();
        ASSERT_TRUE(service.open("achievements", Value()));
        g.platform->run(12);
        checkInk(*g.platform, {service.viewGroup()});
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, TextInk, ::testing::Values("desktop", "iphone"));

}  // namespace
}  // namespace kovira::test
