/*
 * Brings a game to one of seven points, from the splash to the share menu, destroys it there and
 * runs the platform for 300 more frames. Each case supplies a factory that makes a fresh drive,
 * and the loop calls that drive between frames until it answers true. The helpers tell the screens
 * apart by the keys found in the Stage's scene or live root groups, and the taps go in through the
 * platform as touches do. The drive, the autoplayer and the game are let go in that order, while
 * the platform stays.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/Autoplayer.hpp"
#include "app/Startup.hpp"
#include "events/Dispatcher.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/title/cNavRing.hpp"
#include "standin/MoreGamesService.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

namespace {

// Goes by the current scene's `logo`. A missing Stage, scene or collection means not yet, so it
// can be polled from the first frame on.
bool titleShowing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    auto scene = stage ? stage->getCurrentScene() : nullptr;
    return scene && scene->collection() && scene->collection()->has("logo");
}

// Searches the live root groups, not the current scene, for a collection with `levelText`. Groups
// marked removed are passed over, since the list can still hold them.
bool gameOverShowing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    if (!stage) return false;
    for (const auto& r : stage->liveRootGroups())
        if (!r->removed() && r->collection() && !r->collection()->get("levelText").isNil()) return true;
    return false;
}

// The same search for a key of the caller's choice, returning the group itself so that its buttons
// can be reached; null when no group has it.
std::shared_ptr<plugin::stage::RootGroup> rootWith(app::KoviraGame& game, const char* key) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    if (!stage) return nullptr;
    for (const auto& r : stage->liveRootGroups())
        if (!r->removed() && r->collection() && !r->collection()->get(key).isNil()) return r;
    return nullptr;
}

// The share menu is known by its shape: entry 1 of the collection is a group whose `choices` is a
// table.
bool shareShowing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    if (!stage) return false;
    for (const auto& r : stage->liveRootGroups())
        if (auto v = r->collection() ? r->collection()->at(1).object<platform::Group>() : nullptr;
            v && !r->removed() && v->get("choices").isTable())
            return true;
    return false;
}

// Gets from the ring's view to its controller through entry 1 of `_controllerReference`. Callers
// must check for null, as the title may not be up.
std::shared_ptr<scene::title::cNavRing> navRing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    auto scene = stage ? stage->getCurrentScene() : nullptr;
    auto view = scene && scene->collection() ? scene->collection()->get("navRing") : Value();
    return view.get("_controllerReference").at(1).object<scene::title::cNavRing>();
}

// A tap at a content point, delivered at the next frame's Input stage.
void tap(platform::Platform& platform, double x, double y, double dx = 0) {
    // The handle is shared with the callback it controls, so the callback can unhook itself after
    // one delivery. Without that reset the touch would repeat on each later frame, and handle and
    // callback would keep each other alive.
    auto hook = std::make_shared<platform::Scoped>();
    *hook = platform.onFrameStage(platform::FrameStage::Input, [&platform, hook, x, y, dx] {
        platform.deliverTouch({platform::TouchPhase::Began, x, y, 9});
        // With `dx` 0 no move is sent and the touch is a plain tap. A `dx` of 60 from x 240 moves
        // to 300 and ends there.
        if (dx != 0) platform.deliverTouch({platform::TouchPhase::Moved, x + dx, y, 9});
        platform.deliverTouch({platform::TouchPhase::Ended, x + dx, y, 9});
        hook->reset();
    });
    platform.run(1);
}

// Each drive takes the game one step further on each call, and says when it is there.
struct TitleTakesTouches {
    // Keeps the `navRing` listener connected; its being set also tells the drive that it has
    // already connected.
    platform::Scoped heard;
    bool ended = false;
};

}  // namespace

// The platform outlives the game: timers, frame hooks and replies it still holds must
// not reach the runtime once it is gone (the sanitizer build sees a use after free).
TEST(Teardown, FramesRunAfterTheGameIsDestroyedTouchNothingOfIt) {
    using Reached = std::function<bool(app::KoviraGame&)>;
    struct Case {
        const char* where;
        std::string song;
        // Made afresh for each game: a drive may keep state (and handles) of its own.
        std::function<Reached()> drive;
    };
    // Wraps a check without state of its own as a factory that returns the same check each time.
    auto is = [](Reached r) { return [r] { return r; }; };
    // The title's ring once its opening has ended and it takes touches, then a swipe of
    // `dx` (a turn; 0 for none), a tap at its centre, and `there` to say it arrived.
    auto fromTheTitle = [](double dx, Reached there) {
        return [dx, there]() -> Reached {
            // Made inside the factory, so each game starts with fresh flags, and held by shared
            // pointer, so that copies of the `std::function` see the same ones.
            auto ready = std::make_shared<TitleTakesTouches>();
            auto tapped = std::make_shared<bool>(false);
            return [=](app::KoviraGame& g) {
                auto& platform = g.runtime().platform();
                if (!ready->heard)
                    ready->heard = g.runtime()
                                       .module<events::Dispatcher>("Dispatcher")
                                       ->connect(Value("navRing"), [ready](const TableRef& e) {
                                           if (e && e->get("phase") == Value("animationEnded"))
                                               ready->ended = true;
                                       });
                // Tested on each call, after the tap too: while the ring is missing or turning,
                // the answer stays false and no touch is sent.
                if (!ready->ended || !navRing(g) || navRing(g)->turning()) return false;
                if (!*tapped) {
                    if (dx != 0) tap(platform, 240, 160, dx);
                    // Leaves 15 frames between the swipe and the tap. These frames run inside the
                    // drive, so one call can move the platform on by more than the loop's single
                    // frame.
                    platform.run(15);
                    tap(platform, 240, 160);
                    *tapped = true;
                }
                return there(g);
            };
        };
    };
    const Case cases[] = {
        {"the splash", "", is([](app::KoviraGame& g) { return g.runtime().platform().frame() >= 30; })},
        {"the title", "", is(titleShowing)},
        {"the level ring", "",
         fromTheTitle(0,
                      [](app::KoviraGame& g) {
                          auto stage = g.runtime().lookup("Stage").object<plugin::stage::Stage>();
                          auto scene = stage ? stage->getCurrentScene() : nullptr;
                          auto ring =
                              scene && scene->collection() ? scene->collection()->get("levelRing") : Value();
                          return ring.get("isVisible").truthy() && titleShowing(g);
                      })},
        {"the more-games menu", "",
         fromTheTitle(60, [](app::KoviraGame& g) { return navRing(g) && navRing(g)->moreGamesMenu(); })},
        {"a run", "density", is([](app::KoviraGame& g) { return g.runtime().platform().frame() >= 400; })},
        {"the game-over screen", "density", is(gameOverShowing)},
        {"the share menu", "density",
         [] {
             auto tapped = std::make_shared<bool>(false);
             return Reached([tapped](app::KoviraGame& g) {
                 auto over = rootWith(g, "levelText");
                 if (!*tapped) {
                     // Waits until the game-over group accepts touches, because the tap is sent
                     // only once and `tapped` stops a second try.
                     if (!over || !over->allowTouch()) return false;
                     auto button = over->collection()->get("shareButton").get("hitArea");
                     auto hit = button.object<platform::DisplayObject>();
                     if (!hit) return false;
                     // Takes the tap point from the hit area's own origin in content coordinates,
                     // so the button can move without breaking the case.
                     const auto p = hit->localToContent({0, 0});
                     tap(g.runtime().platform(), p.x, p.y);
                     *tapped = true;
                 }
                 return shareShowing(g);
             });
         }},
    };
    // Declared outside the loop so that it outlives each game that was given its address.
    standin::MoreGamesService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        test::TempDir docs;
        auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        options.song = c.song;
        setenv("KOVIRA_MOREGAMES_URL", service.base().c_str(), 1);
        auto game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        // The variable is set only around the construction, so it doesn't leak into later tests in
        // the process.
        unsetenv("KOVIRA_MOREGAMES_URL");
        app::Autoplayer::Options play;
        play.missAfterRunMs = 2000;
        auto player = std::make_unique<app::Autoplayer>(game->runtime(), play);
        auto reachedIt = c.drive();
        bool reached = false;
        // The limit is 2000 calls, each followed by one frame, so a drive that never arrives fails
        // at the assert instead of hanging.
        for (int i = 0; i < 2000 && !(reached = reachedIt(*game)); ++i) platform->run(1);
        ASSERT_TRUE(reached);
        // The drive goes first as it may hold handles taken from the game; the player was built on
        // the game's runtime, so it goes before the game.
        reachedIt = nullptr;
        player.reset();
        game.reset();
        const auto frame = platform->frame();
        platform->run(300);
        // Shows that the run went its whole length: destroyed at frame 400, the platform must
        // stand at 700.
        EXPECT_EQ(platform->frame(), frame + 300);
    }
}
