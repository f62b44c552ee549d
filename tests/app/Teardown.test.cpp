#include <gtest/gtest.h>

#include "app/Autoplayer.hpp"
#include "app/Startup.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

namespace {

bool titleShowing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    auto scene = stage ? stage->getCurrentScene() : nullptr;
    return scene && scene->collection() && scene->collection()->has("logo");
}

bool gameOverShowing(app::KoviraGame& game) {
    auto stage = game.runtime().lookup("Stage").object<plugin::stage::Stage>();
    if (!stage) return false;
    for (const auto& r : stage->liveRootGroups())
        if (!r->removed() && r->collection() && !r->collection()->get("levelText").isNil()) return true;
    return false;
}

}  // namespace

// The platform outlives the game: timers, frame hooks and replies it still holds must
// not reach the runtime once it is gone (the sanitizer build sees a use after free).
TEST(Teardown, FramesRunAfterTheGameIsDestroyedTouchNothingOfIt) {
    struct Case {
        const char* where;
        std::string song;
        std::function<bool(app::KoviraGame&)> reached;
    };
    const Case cases[] = {
        {"the splash", "", [](app::KoviraGame& g) { return g.runtime().platform().frame() >= 30; }},
        {"the title", "", titleShowing},
        {"a run", "density", [](app::KoviraGame& g) { return g.runtime().platform().frame() >= 400; }},
        {"the game-over screen", "density", gameOverShowing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        test::TempDir docs;
        auto platform = platform::makeHeadlessPlatform(platform::desktopProfile());
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        options.song = c.song;
        auto game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        app::Autoplayer::Options play;
        play.missAfterRunMs = 2000;
        auto player = std::make_unique<app::Autoplayer>(game->runtime(), play);
        bool reached = false;
        for (int i = 0; i < 2000 && !(reached = c.reached(*game)); ++i) platform->run(1);
        ASSERT_TRUE(reached);
        player.reset();
        game.reset();
        const auto frame = platform->frame();
        platform->run(300);
        EXPECT_EQ(platform->frame(), frame + 300);
    }
}
