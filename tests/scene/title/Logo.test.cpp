// The title's logo on a started game: the view and its sheet, fitting and fades, the
// letter highlight sequencer, the release of the sheet when the title is left, and the
// art's promise that each letter's highlight lies on that letter.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "display/Display.hpp"
#include "scene/title/LogoSceneFixture.hpp"
#include "scene/title/cLogo.hpp"
#include "scene/title/vLogo.hpp"

using namespace kovira;
using kovira::scene::title::cLogo;
using kovira::scene::title::LogoView;

namespace {

constexpr double kFrameMs = 1000.0 / 60;

struct Start {
    int letter;
    double ms;  // after STAGE.ready
    bool operator==(const Start&) const = default;
};

/// Runs the title to `untilMs` after its STAGE.ready, noting every highlight that
/// starts playing (it was not playing the frame before).
std::vector<Start> watchStarts(test::LogoScene& s, double untilMs) {
    std::vector<Start> starts;
    auto view = s.logo();
    std::vector<bool> playing(7, false);
    while (s.sinceReady() <= untilMs) {
        const double frameAt = s.sinceReady();  // the clock moves on at the end of a frame
        s.platform->run(1);
        for (int i = 1; i <= 6; ++i) {
            const bool now = view->highlight(i) && view->highlight(i)->isPlaying();
            if (now && !playing[i]) starts.push_back({i, frameAt});
            playing[i] = now;
        }
    }
    return starts;
}

std::shared_ptr<cLogo> logoControllerOf(const std::shared_ptr<LogoView>& view) {
    auto refs = view->get("_controllerReference").table();
    return refs ? refs->at(1).object<cLogo>() : nullptr;
}

}  // namespace

TEST(Logo, TheViewHoldsTheStillAndSixWaitingHighlightsPlacedByTheTable) {
    test::LogoScene s;
    s.untilTitle();
    auto view = s.logo();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->numChildren(), 7u);
    EXPECT_EQ(view->child(1), view->image()) << "the logo lies under its highlights";
    EXPECT_TRUE(view->anchorChildren);
    EXPECT_EQ(view->startScale(), 1);
    EXPECT_EQ(view->get("startScale"), Value(1));
    EXPECT_TRUE(view->get("clean").isFunction());
    const double w = view->image()->width() * view->image()->xScale;
    const double h = view->image()->height() * view->image()->yScale;
    ASSERT_GT(w, 100);
    const char* names = "kovira";
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        auto sprite = view->highlight(i);
        ASSERT_TRUE(sprite);
        EXPECT_EQ(view->child(i + 1), sprite);
        EXPECT_EQ(sprite->sequence(), std::string(1, names[i - 1]) + "_highlight_");
        EXPECT_FALSE(sprite->isPlaying()) << "not started before the sequencer's first step";
        EXPECT_NEAR(sprite->x, view->image()->x + LogoView::kHighlightAt[i - 1][0] * w, 1e-9);
        EXPECT_NEAR(sprite->y, view->image()->y + LogoView::kHighlightAt[i - 1][1] * h, 1e-9);
        EXPECT_GE(sprite->numFrames(), 3);
    }
    EXPECT_EQ(view->highlights()->length(), 6u);
    // the highlights lie inside the logo's box, so the group is as large as the logo and
    // the logo stays centred on the group's place
    EXPECT_NEAR(view->width(), w, 1e-6);
    EXPECT_NEAR(view->height(), h, 1e-6);
}

TEST(Logo, FitsToTheScreenAndFadesIn) {
    struct Case {
        double startScale, width, screenWidth, screenHeight;
        bool isDefault;
        double scale;
    };
    for (const auto& c : std::vector<Case>{
             {1, 288, 480, 320, true, 480 * 0.7 / 288},   // 1 > 240 / 288: fitted to 0.7 of the width
             {1, 200, 480, 320, true, 1},                 // 1 < 240 / 200: kept
             {0.2, 1000, 480, 320, true, 0.2},            // 0.2 < 0.24: kept
             {0.4, 1000, 480, 320, true, 0.336},          // 0.4 > 0.24: fitted
             {1, 288, 480, 320, false, 320 * 0.8 / 288},  // the other orientation: 0.8 of the height
             {1, 0, 480, 320, true, 1},                   // nothing to fit
         })
        EXPECT_NEAR(cLogo::fittedScale(c.startScale, c.width, c.screenWidth, c.screenHeight, c.isDefault),
                    c.scale, 1e-12)
            << c.startScale << " " << c.width << " " << c.isDefault;

    test::LogoScene s;
    s.untilTitle();
    auto view = s.logo();
    const double scale = 480 * 0.7 / view->width();
    EXPECT_NEAR(view->xScale, scale, 1e-9);
    EXPECT_NEAR(view->yScale, scale, 1e-9);
    struct Sample {
        double ms, group, image;
    };
    // group: 0 until 200 ms, out-quadratic to 1 at 600 ms; image: out-back from 0
    // towards 0.8 between 100 and 3600 ms (overshooting on the way)
    s.runTo(150);
    EXPECT_NEAR(view->alpha, 0, 1e-9);
    s.runTo(400);
    EXPECT_NEAR(view->alpha, 0.75, 0.05);
    s.runTo(650);
    EXPECT_NEAR(view->alpha, 1, 1e-9);
    EXPECT_GT(view->image()->alpha, 0.2);
    s.runTo(3700);
    EXPECT_NEAR(view->image()->alpha, 0.8, 1e-9);
    // centred, a quarter of the screen height from the top
    const auto box = view->contentBounds();
    EXPECT_NEAR((box.xMin + box.xMax) / 2, 240, 1e-6);
    EXPECT_NEAR((box.yMin + box.yMax) / 2, 80, 1e-6);
    EXPECT_NEAR(box.width(), 480 * 0.7, 1e-6);
}

TEST(Logo, LettersLightUpInOrder200msApartInTheFirstSecond) {
    test::LogoScene s;
    s.untilTitle();
    const auto starts = watchStarts(s, 1200);
    ASSERT_GE(starts.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i].letter, i + 1);
        // the timers fire at frames: each step within one frame of its time
        EXPECT_NEAR(starts[i].ms, 10 + 200 * i, kFrameMs + 1e-6);
        if (i > 0) {
            EXPECT_NEAR(starts[i].ms - starts[i - 1].ms, 200, kFrameMs + 1e-6);
        }
    }
    // one pass of a letter's frames takes 800 ms: letter 1 has ended, letter 6 still plays
    EXPECT_FALSE(s.logo()->highlight(1)->isPlaying());
    EXPECT_TRUE(s.logo()->highlight(6)->isPlaying());
    EXPECT_EQ(logoControllerOf(s.logo())->letter(), 6);
    EXPECT_TRUE(s.capture("title-logo-sweep-1200ms.png"));
}

TEST(Logo, ALetterStillPlayingIsNotStartedOver) {
    test::LogoScene s;
    s.untilTitle();
    auto second = s.logo()->highlight(2);
    s.runTo(100);
    second->play(s.platform->now());  // lit early: still playing when its turn comes at 210 ms
    const double startedAt = s.sinceReady();
    s.runTo(300);
    ASSERT_TRUE(second->isPlaying());
    // the frame it has reached since it began (800 ms over its frames), not frame 1 again
    const int expected =
        1 + static_cast<int>((s.sinceReady() - startedAt) / (LogoView::kHighlightMs / second->numFrames()));
    EXPECT_NEAR(second->frame(), expected, 1);
    EXPECT_GT(second->frame(), 2);
    // it ends 800 ms after it began, not 800 ms after its turn
    s.runTo(startedAt + 800 + 2 * kFrameMs);
    EXPECT_FALSE(second->isPlaying());
    EXPECT_TRUE(s.logo()->highlight(3)->isPlaying()) << "the sweep goes on";
}

TEST(Logo, LeavingReleasesTheSheetAndComingBackLoadsItAfresh) {
    test::LogoScene s;
    s.untilTitle();
    const std::string sheetPath = s.atlas().fullPath(LogoView::kSheet);
    ASSERT_TRUE(s.atlas().cached(sheetPath));
    const std::size_t loads = s.atlas().loads();
    s.runTo(700);  // in the middle of the first sweep
    auto first = s.logo();
    auto controller = logoControllerOf(first);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->stepPending());

    s.stage().renderScene("away");
    EXPECT_TRUE(first->cleaned());
    EXPECT_TRUE(first->removed());
    EXPECT_EQ(first->highlights()->length(), 0u);
    EXPECT_FALSE(first->image());
    EXPECT_FALSE(s.atlas().cached(sheetPath)) << "the sheet is released";
    EXPECT_FALSE(controller->stepPending());
    EXPECT_FALSE(controller->subscribed());
    for (int i = 0; i < 300; ++i) s.platform->run(1);  // 5 s away: nothing fires for the old logo
    EXPECT_EQ(controller->letter(), 4);

    s.stage().renderScene("title");
    s.untilTitle(2);
    EXPECT_EQ(s.atlas().loads(), loads + 1) << "read from disk again";
    EXPECT_TRUE(s.atlas().cached(sheetPath));
    auto second = s.logo();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    const auto starts = watchStarts(s, 450);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[0], (Start{1, starts[0].ms}));
    EXPECT_NEAR(starts[0].ms, 10, kFrameMs + 1e-6);
    EXPECT_EQ(starts[1].letter, 2);
    EXPECT_EQ(starts[2].letter, 3);
    EXPECT_EQ(s.platform->console().capturedText().find("rror"), std::string::npos)
        << s.platform->console().capturedText();
}

TEST(Logo, AfterTheFirstSweepALetterStartsAtRandomAndTheSweepRunsToTheLast) {
    test::LogoScene s;
    s.untilTitle();
    const auto starts = watchStarts(s, 30000);
    ASSERT_GT(starts.size(), 12u);
    // Starts after the first pass: a letter that is not 1 + the one before, 200 ms
    // later, opens a sweep; it comes at once after a letter 6 step (which may itself be
    // skipped when 6 was still playing), so any letter may open one.
    std::map<int, int> opened;
    for (std::size_t i = 6; i < starts.size(); ++i) {
        const bool follows = starts[i].letter == starts[i - 1].letter + 1 &&
                             std::abs(starts[i].ms - starts[i - 1].ms - 200) <= kFrameMs + 1e-6;
        if (!follows) ++opened[starts[i].letter];
    }
    EXPECT_GE(opened.size(), 3u) << "sweeps open at several letters";
    // between two sweeps there is never more than the longest pause and one sweep
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_LE(starts[i].ms - starts[i - 1].ms, 3000 + 6 * 200 + 800 + kFrameMs) << i;
}

// The art: each highlight, drawn in the middle of its sweep, brightens only pixels
// over its own letter. Letters are found in the logo itself, as the columns holding
// the bright core of its neon outline; the highlight's brightened pixels must centre
// on the columns of its letter.
TEST(Logo, EachHighlightLiesOverItsLetter) {
    test::LogoScene s;
    s.untilTitle();
    s.runTo(4000);
    auto view = s.logo();
    s.particles()->isVisible = false;
    s.dots()->isVisible = false;
    view->image()->alpha = 1;
    for (int i = 1; i <= 6; ++i) {
        view->highlight(i)->pause();
        view->highlight(i)->isVisible = false;
    }
    auto brightness = [](const SDL_Surface* p, int x, int y) {
        const auto* px = static_cast<const std::uint8_t*>(p->pixels) + y * p->pitch + x * 4;
        return px[0] + px[1] + px[2];
    };
    s.display().draw();
    auto base = s.display().readPixels();
    ASSERT_TRUE(base);
    ASSERT_TRUE(s.capture("title-logo-plain.png"));

    // the letters: runs of columns holding an outline core pixel
    std::vector<std::pair<int, int>> letters;
    for (int x = 0; x < base->w; ++x) {
        bool core = false;
        for (int y = 0; y < base->h / 2 && !core; ++y) core = brightness(base.get(), x, y) > 600;
        if (core && (letters.empty() || letters.back().second < x - 1))
            letters.push_back({x, x});
        else if (core)
            letters.back().second = x;
    }
    std::string found;
    for (const auto& [a, b] : letters) found += " " + std::to_string(a) + "-" + std::to_string(b);
    ASSERT_EQ(letters.size(), 6u) << "K O V I R A:" << found;

    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        auto sprite = view->highlight(i);
        sprite->isVisible = true;
        sprite->setFrame(sprite->numFrames() / 2);
        s.display().draw();
        auto lit = s.display().readPixels();
        ASSERT_TRUE(lit);
        double sum = 0, sumX = 0;
        for (int y = 0; y < lit->h; ++y)
            for (int x = 0; x < lit->w; ++x) {
                const double gain = brightness(lit.get(), x, y) - brightness(base.get(), x, y);
                if (gain > 60) {
                    sum += gain;
                    sumX += gain * x;
                }
            }
        ASSERT_GT(sum, 1e4) << "the highlight shows";
        const double centre = sumX / sum;
        EXPECT_GE(centre, letters[i - 1].first);
        EXPECT_LE(centre, letters[i - 1].second);
        sprite->isVisible = false;
    }
    // all six lit at once, for looking at
    for (int i = 1; i <= 6; ++i) {
        view->highlight(i)->isVisible = true;
        view->highlight(i)->setFrame(view->highlight(i)->numFrames() / 2);
    }
    EXPECT_TRUE(s.capture("title-logo-highlights.png"));
}

// Built and dropped without the stage (whose own bookkeeping is not under test here):
// once the scene is left and its group removed, nothing of the logo or the clouds
// lives on, however far the sweep and the clouds had got.
TEST(Logo, NothingOfTheLogoOrTheCloudsOutlivesItsScene) {
    test::LogoScene s;
    s.untilTitle();
    auto& rt = s.rt();
    auto stageEvent = [&](const char* phase) {
        s.dispatcher().send(
            Table::record({{"name", "stageEvent"}, {"phase", phase}, {"isDefaultOrientation", true}}));
    };
    std::weak_ptr<Object> view, logoController, clouds, cloudsController, cloud, highlight;
    {
        auto root = rt.module<display::Display>("Display")->newGroup();
        auto logo = rt.require("com.kovira.scene.title.vLogo").call({}).object<platform::Group>();
        auto layer =
            rt.require("com.kovira.scene.title.vBackgroundParticles").call({}).object<platform::Group>();
        ASSERT_TRUE(logo && layer);
        root->insert(layer);
        root->insert(logo);
        auto c1 = rt.require("com.kovira.scene.title.cLogo").call({Value(logo)});
        auto c2 = rt.require("com.kovira.scene.title.cBackgroundParticles").call({Value(layer)});
        // the views keep their controllers, as the stage's renderer leaves them
        logo->set("_controllerReference", Table::list({c1}));
        layer->set("_controllerReference", Table::list({c2}));
        view = logo;
        clouds = layer;
        logoController = c1.object<Object>();
        cloudsController = c2.object<Object>();
        stageEvent("ready");
        for (int i = 0; i < 40; ++i) s.platform->run(1);
        cloud = layer->child(1);
        highlight = std::static_pointer_cast<LogoView>(logo)->highlight(3);
        ASSERT_FALSE(cloud.expired());
        ASSERT_TRUE(std::static_pointer_cast<LogoView>(logo)->highlight(3)->isPlaying());
        stageEvent("change");
        root->removeSelf();
    }
    for (int i = 0; i < 5; ++i) s.platform->run(1);
    EXPECT_TRUE(view.expired());
    EXPECT_TRUE(logoController.expired());
    EXPECT_TRUE(highlight.expired());
    EXPECT_TRUE(clouds.expired());
    EXPECT_TRUE(cloudsController.expired());
    EXPECT_TRUE(cloud.expired());
}
