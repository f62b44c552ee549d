/*
 * Drives the share menu of a finished run through simulated touches and keys, and checks it by
 * what the game recorded: links opened, log lines, sounds, events and pictures. The helpers find
 * the view on the live stage and reach its controller through the view, so the tests hold no
 * second copy of the menu's state. Most cases start from a menu that is already open and faded in;
 * the first opens it by hand to see the frames in between. Frames pass only when a test runs them,
 * about 60 to the second, so the frame counts stand for the lengths of fades and for answers that
 * come a frame later.
 */
#include "scene/gameOver/vShare.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/ShareSheets.hpp"
#include "scene/gameOver/GameOverFixture.hpp"
#include "scene/gameOver/cShare.hpp"

using namespace kovira;
using namespace kovira::test;
using platform::ShareSheets;
using scene::gameOver::cShare;

namespace {

/// The share menu's view while it is on the screen (null otherwise).
platform::GroupRef shareView(OverRun& run) {
    // The menu is recognised by its shape, not by a name: entry 1 of the root's collection is a
    // group that has a `choices` table. Roots already removed but still listed are passed over.
    for (const auto& r : run.stage().liveRootGroups())
        if (auto v = r->collection()->at(1).object<platform::Group>();
            v && !r->removed() && v->get("choices").isTable())
            return v;
    return nullptr;
}

// Choices count from 1, in the order twitter, facebook, email; a wrong index gives null, which
// tapOn reports as a failed assertion.
platform::GroupRef choice(const platform::GroupRef& view, int i) {
    return view->get("choices").at(i).object<platform::Group>();
}

// The result is an owning pointer, so a test that checks whether the controller is freed must not
// keep it.
std::shared_ptr<cShare> controllerOf(const platform::GroupRef& view) {
    return view->get("_controllerReference").at(1).object<cShare>();
}

/// A game-over screen with the share menu opened and faded in.
struct OpenShare : OverRun {
    // The order matters: the overlay ignores touches until untilReady() returns, and the menu
    // ignores them until its controller listens. Waiting for the view alone would let a test's
    // first tap fall into the fade-in.
    OpenShare() : OverRun("luminance") {
        untilReady();
        tapOn(entry("shareButton")->get("hitArea").object<platform::DisplayObject>());
        runUntil([&] { return shareView(*this) && controllerOf(shareView(*this))->listening(); }, 60);
    }
    // Taps 20 units to the right of the choice's own origin and runs one frame, so the effects of
    // the tap can be checked straight away.
    void tapChoice(int i) { tapOn(choice(shareView(*this), i), 20, 0); }
    std::string time() { return hudTime(); }
    std::string hudTime() {
        return stage()
            .getCurrentScene()
            ->collection()
            ->get("hud")
            .get("collection")
            .get("time")
            .get("text")
            .toString();
    }
    // The English text as the model holds it, with marks such as _TIME_ still in place.
    std::string model(const char* key) {
        return rt().lookup("Localizer").get("getModel").call().get(key).get("en").toString();
    }
};

/// Mean absolute difference of two pictures' colour components (0 to 255); −1 when
/// they cannot be read or differ in size.
double difference(const std::filesystem::path& a, const std::filesystem::path& b) {
    SDL_Surface* sa = IMG_Load(a.c_str());
    SDL_Surface* sb = IMG_Load(b.c_str());
    double result = -1;
    if (sa && sb) {
        // Both pictures are brought to one layout, four bytes a pixel in the order R, G, B, A, so
        // that a JPEG and a PNG can be compared byte by byte.
        SDL_Surface* ca = SDL_ConvertSurfaceFormat(sa, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_Surface* cb = SDL_ConvertSurfaceFormat(sb, SDL_PIXELFORMAT_RGBA32, 0);
        if (ca && cb && ca->w == cb->w && ca->h == cb->h) {
            double sum = 0;
            // Rows are reached through each surface's own pitch, as a row may be padded and the
            // two paddings may differ. Every fourth byte is alpha and is left out.
            for (int y = 0; y < ca->h; ++y) {
                const auto* pa = static_cast<const Uint8*>(ca->pixels) + y * ca->pitch;
                const auto* pb = static_cast<const Uint8*>(cb->pixels) + y * cb->pitch;
                for (int x = 0; x < ca->w * 4; ++x)
                    if (x % 4 != 3) sum += std::abs(int(pa[x]) - int(pb[x]));
            }
            // The mean is over three components a pixel: a sum of 60 on a picture of 2 by 1 gives
            // 60 / 6 = 10.
            result = sum / (double(ca->w) * ca->h * 3);
        }
        // SDL_FreeSurface ignores null, so a failed load or conversion needs no branch of its own
        // here or below.
        SDL_FreeSurface(ca);
        SDL_FreeSurface(cb);
    }
    SDL_FreeSurface(sa);
    SDL_FreeSurface(sb);
    return result;
}

}  // namespace

TEST(ShareMenu, StaysHiddenUntilTheScreenshotOfTheGameOverScreenIsWritten) {
    OverRun run("luminance");
    run.untilReady();
    const auto before = run.docs.path() / "before.png";
    // The picture to compare with has to be taken before SHARE is touched; the frame that follows
    // lets it be written.
    platform::DisplaySystem::of(*run.platform).capture(before.string());
    run.platform->run(1);
    // Touched between frames, so the state before the next frame's drawing shows.
    const auto at =
        run.entry("shareButton")->get("hitArea").object<platform::DisplayObject>()->localToContent({0, 0});
    // The touch is delivered directly because tap() would run a frame, and by then the screenshot
    // would be written and the menu visible.
    run.platform->deliverTouch({platform::TouchPhase::Began, at.x, at.y, 5});
    run.platform->deliverTouch({platform::TouchPhase::Ended, at.x, at.y, 5});
    auto view = shareView(run);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isVisible);
    EXPECT_FALSE(run.overlay()->allowTouch());
    // In the temporary folder, which follows TMPDIR.
    const auto shot = run.docs.path() / "tmp" / "highscore.jpg";
    // The controller knows the path as soon as the menu opens, one frame before the file exists.
    EXPECT_EQ(controllerOf(view)->screenshot(), shot.string());
    EXPECT_FALSE(std::filesystem::exists(shot));
    run.platform->run(1);
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_TRUE(view->isVisible);
    // The full screen's pixels, and the same picture as before the menu (JPEG aside).
    SDL_Surface* picture = IMG_Load(shot.c_str());
    ASSERT_TRUE(picture);
    const auto [w, h] = run.platform->backend().screenPixels(*run.platform);
    EXPECT_EQ(picture->w, w);
    EXPECT_EQ(picture->h, h);
    SDL_FreeSurface(picture);
    // The lower bound comes first in meaning: −1, for pictures that cannot be read or differ in
    // size, would pass the check below 3.
    EXPECT_GE(difference(shot, before), 0);
    EXPECT_LT(difference(shot, before), 3);

    // Touches count only once the 300 ms fade-in is over.
    run.tapOn(choice(view, 1), 20, 0);
    EXPECT_TRUE(run.find("platform", "share").empty());
    // 20 frames are about 333 ms, enough for the whole fade-in.
    run.platform->run(20);
    EXPECT_NEAR(view->alpha, 1, 1e-9);
    const auto open = run.docs.path() / "open.png";
    platform::DisplaySystem::of(*run.platform).capture(open.string());
    run.platform->run(1);
    EXPECT_GT(difference(shot, open), 10);  // the menu does show, dimming what is under it

    // The share menu's own render is not the game-over screen's: no second log or voice.
    run.platform->run(40);
    // 63 frames have run since SHARE was touched, and the voice comes about 42 frames after a
    // render, so a second voice started by the menu would have been heard by now.
    EXPECT_EQ(run.logged("LUMINANCE").size(), 1u);
    EXPECT_EQ(run.played("sfx/game_over_en.mp3").size(), 1u);
}

TEST(ShareMenu, TwitterOpensTheTweetPageAndLogsOpeningThenTheOutcome) {
    OpenShare run;
    const std::string time = run.time();
    run.tapChoice(1);
    ASSERT_EQ(run.opened.size(), 1u);
    EXPECT_EQ(run.model("shareMessage"), "I lasted _TIME_ in Kovira. Can you beat my time?");
    std::string encodedTime = time;
    // The colon of the time is the one character in it that the link escapes: 3:40 becomes 3%3A40.
    encodedTime.replace(encodedTime.find(':'), 1, "%3A");
    EXPECT_EQ(run.opened[0], "https://twitter.com/intent/tweet?text=I%20lasted%20" + encodedTime +
                                 "%20in%20Kovira.%20Can%20you%20beat%20my%20time%3F%20%23Kovira"
                                 "&url=https%3A%2F%2Fkovira.example%2F");
    auto log = run.logged("Twitter Share");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].record->get("params").get("phase"), Value("openend"));
    EXPECT_EQ(log[0].record->get("params").get("time"), Value(time));
    EXPECT_EQ(run.played("sfx/Throb067.mp3").size(), 2u);  // SHARE, then TWITTER
    // The outcome is reported a frame after the sheet opens. With no outcome set by the test, it
    // counts as cancelled.
    run.platform->run(1);
    log = run.logged("Twitter Share");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].record->get("params").get("phase"), Value("cancelled"));

    // A sheet that reports the tweet sent; the menu takes one sheet after another.
    run.platform->attachment<ShareSheets>().setOutcome([](const platform::ShareRequest&) { return true; });
    run.tapChoice(1);
    run.platform->run(1);
    log = run.logged("Twitter Share");
    // Each share adds two lines, so the second one's are at 2 and 3.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].record->get("params").get("phase"), Value("openend"));
    EXPECT_EQ(log[3].record->get("params").get("phase"), Value("sent"));
}

TEST(ShareMenu, FacebookDimsTheMenuUntilTheSheetReportsOrTheLayerIsTapped) {
    OpenShare run;
    auto view = shareView(run);
    auto controller = controllerOf(view);
    auto& sheets = run.platform->attachment<ShareSheets>();
    sheets.setOutcome([](const platform::ShareRequest&) { return std::nullopt; });  // the sheet stays up
    run.tapChoice(2);
    ASSERT_EQ(run.opened.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the beginning of the link
    // and leaves the rest of the quote open.
    EXPECT_EQ(run.opened[0].rfind("https://www.facebook.com/sharer/"
                                  "sharer.php?u=https%3A%2F%2Fkovira.example%2F&quote=I%20lasted%20",
                                  0),
              0u);
    auto layer = controller->layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(view->children().back(), layer);  // above everything of the menu
    // 13 frames are about 217 ms, by which time the layer has reached its full 0.85.
    run.platform->run(13);
    EXPECT_NEAR(layer->alpha, 0.85, 1e-9);
    // The logs of the run and of the language account for every analytics line, so the Facebook
    // choice has logged nothing.
    EXPECT_TRUE(run.find("platform", "analytics", "log").size() ==
                run.logged("LUMINANCE").size() + run.logged("Preferred Language").size());
    // A tap on the layer removes only the layer.
    run.tapOn(layer);
    EXPECT_EQ(run.played("sfx/Throb009.mp3").size(), 1u);
    // The controller lets go of the layer at the tap, while the object itself still fades out and
    // is removed within the next 13 frames. The local pointer keeps it readable until then.
    EXPECT_EQ(controller->layer(), nullptr);
    run.platform->run(13);
    EXPECT_TRUE(layer->removed());
    EXPECT_EQ(shareView(run), view);
    EXPECT_TRUE(controller->listening());

    // A sheet that reports takes the layer away by itself.
    sheets.setOutcome({});
    // Clearing the outcome brings back the default, which reports on the next frame.
    run.tapChoice(2);
    layer = controller->layer();
    ASSERT_TRUE(layer);
    run.platform->run(1);
    EXPECT_EQ(controller->layer(), nullptr);
    run.platform->run(13);
    EXPECT_TRUE(layer->removed());
    EXPECT_EQ(shareView(run), view);
}

TEST(ShareMenu, EmailOpensTheMailComposerWithTheSubjectAndTheBody) {
    OpenShare run;
    run.tapChoice(3);
    ASSERT_EQ(run.opened.size(), 1u);
    const std::string body = run.model("emailMessage") + " " + kStore + " \n\n " + kSite;
    EXPECT_EQ(run.opened[0], "mailto:?subject=Kovira&body=" + ShareSheets::encode(body));
    // The search spells out the join of the two links: each line break of the body is sent as
    // %0D%0A, and the spaces around the breaks are kept.
    EXPECT_NE(run.opened[0].find(
                  "%20https%3A%2F%2Fapps.example%2Fkovira%20%0D%0A%0D%0A%20https%3A%2F%2Fkovira.example%2F"),
              std::string::npos);
    const auto log = run.logged("Email Share");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].record->get("params").get("phase"), Value("opened"));
}

TEST(ShareMenu, TheDimmerClosesTheMenuAndTheGameOverScreenTakesTouchesAgain) {
    OpenShare run;
    auto view = shareView(run);
    // Held weakly, so that this test does not itself keep alive the root whose release it checks
    // at the end.
    std::weak_ptr<plugin::stage::RootGroup> weakMenu =
        std::dynamic_pointer_cast<plugin::stage::RootGroup>(view->parent());
    ASSERT_FALSE(weakMenu.expired());
    run.tap(run.rt().lookup("screenLeft").asNumber() + 30, run.rt().lookup("screenBottom").asNumber() - 20);
    EXPECT_EQ(run.played("sfx/Throb009.mp3").size(), 1u);
    // The menu stops listening at once, but the closing event and the overlay's touches wait for
    // the fade-out. Otherwise a second tap could reach TRY AGAIN under a menu still on the screen.
    EXPECT_FALSE(controllerOf(view)->listening());
    EXPECT_TRUE(run.find("closing_share_menu", "").empty());
    EXPECT_FALSE(run.overlay()->allowTouch());
    run.platform->run(19);  // 300 ms
    EXPECT_EQ(shareView(run), nullptr);
    EXPECT_EQ(run.find("closing_share_menu", "").size(), 1u);
    EXPECT_TRUE(run.overlay()->allowTouch());
    EXPECT_TRUE(run.find("gameEvent", "replay").empty());
    run.tapBackdrop();
    EXPECT_EQ(run.find("gameEvent", "replay").size(), 1u);

    // Nothing of the menu or the screen keeps them alive once they have gone. (Two
    // holders are the stage's own and are cut here, so that only what the menu and the
    // screen hold counts: a root group's collection names the group itself as `stage`,
    // and the shared STAGE.render record keeps the last render's collection.)
    std::weak_ptr<platform::Group> weakView = view;
    // The controller is reached through the view, so this has to come before the view is let go.
    std::weak_ptr<cShare> weakController = controllerOf(view);
    std::weak_ptr<plugin::stage::RootGroup> weakOverlay = run.overlay();
    view.reset();
    // Gives the overlay time to fade out after the replay; its 250 ms are about 15 frames.
    run.platform->run(20);
    events::phase(run.rt(), "STAGE", "render")->set("collection", Value());
    for (const auto& weak : {weakOverlay, weakMenu})
        if (auto root = weak.lock()) {
            EXPECT_TRUE(root->removed());
            // Cuts the cycle from the root to its collection and back. The locked pointer ends
            // with this block, so it does not count in the checks that follow.
            root->collection()->set("stage", Value());
        }
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakController.expired());
    EXPECT_TRUE(weakOverlay.expired());
}

TEST(ShareMenu, PortraitLabelsAreLargerAndTheColumnSpreadsOut) {
    OpenShare run;
    auto view = shareView(run);
    auto controller = controllerOf(view);
    std::vector<double> landscapeX;
    for (int i = 1; i <= 3; ++i) {
        auto c = choice(view, i);
        EXPECT_EQ(c->get("label").get("size"), Value(22));
        EXPECT_EQ(c->y, c->get("startY").asNumber());
        landscapeX.push_back(c->x);
    }
    // Neighbours are 52 apart in landscape, and so 1.2 × 52 = 62.4 apart in portrait.
    EXPECT_EQ(choice(view, 2)->y - choice(view, 1)->y, 52);
    controller->layout(false);
    for (int i = 1; i <= 3; ++i) {
        auto c = choice(view, i);
        EXPECT_EQ(c->get("label").get("size"), Value(28));
        EXPECT_DOUBLE_EQ(c->y, 1.2 * c->get("startY").asNumber());
        // The saved positions count from 0 and the choices from 1, hence i - 1.
        EXPECT_DOUBLE_EQ(c->x, landscapeX[i - 1] - 18);
    }
    // Going back must give the first positions exactly: the shift of 18 is not to add up over
    // repeated turns of the device.
    controller->layout(true);
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(choice(view, i)->x, landscapeX[i - 1]);
    EXPECT_EQ(choice(view, 1)->get("shareName"), Value("twitter"));
    EXPECT_EQ(choice(view, 3)->get("shareName"), Value("email"));
}

TEST(ShareTexts, EveryTimeMarkIsReplacedAndTheBodyJoinsItsParts) {
    struct Case {
        std::string message, time, expected;
    } cases[] = {
        {"No time here", "3:40", "No time here"},
        {"_TIME_ and _TIME_", "3:40", "3:40 and 3:40"},
        {"_TIME_", "_TIME_", "_TIME_"},  // a replacement is not searched again
        {"", "3:40", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene::gameOver::withTime(c.message, c.time), c.expected) << c.message;
    // The body is joined as plain text; escaping is left to the step that builds the link.
    EXPECT_EQ(scene::gameOver::emailBody("Play", "https://s", "https://w"), "Play https://s \n\n https://w");
}

TEST(ShareMenu, EscapeTakesOffTheFacebookLayerFirstThenClosesTheMenu) {
    OpenShare run;
    auto view = shareView(run);
    auto controller = controllerOf(view);
    auto& sheets = run.platform->attachment<ShareSheets>();
    sheets.setOutcome([](const platform::ShareRequest&) { return std::nullopt; });  // the sheet stays up
    run.tapChoice(2);
    ASSERT_TRUE(controller->layer());
    // Keys take effect when delivered, without a frame, so each press can be checked by itself.
    run.platform->deliverKey("escape");
    EXPECT_EQ(controller->layer(), nullptr);
    EXPECT_TRUE(controller->listening());  // the menu stays
    run.platform->deliverKey("escape");
    EXPECT_FALSE(controller->listening());
    run.platform->run(19);  // 300 ms
    EXPECT_EQ(shareView(run), nullptr);
    EXPECT_EQ(run.find("closing_share_menu", "").size(), 1u);
    // One sound for the layer and one for the menu.
    EXPECT_EQ(run.played("sfx/Throb009.mp3").size(), 2u);
    run.platform->deliverKey("escape");  // nothing left to close
    EXPECT_EQ(run.find("closing_share_menu", "").size(), 1u);
}
