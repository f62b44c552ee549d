// The autoplayer on whole runs started as --song starts them: headless, the real stage,
// ring, pad and HUD, its touches going in through the platform as a person's do.

#include "app/Autoplayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Modules.hpp"
#include "app/Runner.hpp"
#include "app/Startup.hpp"
#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "core/Data.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/KeyPlay.hpp"
#include "scene/game/cLightPad.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"
#include "view/Symbols.hpp"

namespace kovira::test {
namespace {

using app::Autoplayer;

/// A game started on a track, recording GAME and LIGHT phases with their frames and
/// every DATA.set.
struct AutoRun {
    explicit AutoRun(const std::string& song)
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.song = song;
        game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        platform->run(1);  // the start event: start-up runs, the scene is rendered
        auto& dispatcher = *rt().module<events::Dispatcher>("Dispatcher");
        for (const char* group : {"GAME", "LIGHT"})
            dispatcher.listen(Value(events::group(rt(), group)), [this, group](const TableRef& e) {
                log.push_back({std::string(group) + "." + e->get("phase").toString(), platform->frame()});
            });
        dispatcher.listen(Value(events::group(rt(), "DATA")), [this](const TableRef& e) {
            if (e->get("phase") == Value("set"))
                sets.emplace_back(e->get("variable").toString(), e->get("value"));
        });
    }
    core::Runtime& rt() { return game->runtime(); }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& [event, frame] : log) n += event == name;
        return n;
    }
    std::uint64_t frameOf(const std::string& name) const {
        for (const auto& [event, frame] : log)
            if (event == name) return frame;
        return 0;
    }
    /// Runs until `name` has been sent or `limit` frames have gone by.
    void runUntil(const std::string& name, int limit) {
        for (int i = 0; i < limit && count(name) == 0; ++i) platform->run(1);
    }
    Value saved(const std::string& key) {
        return parseJson(test::readFile(rt().module<core::Data>("Data")->filePath())).get("scores").get(key);
    }

    // Members are destroyed in reverse order of declaration: the game goes before the platform it
    // was built on, and the directory with its saved files goes after both.
    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::vector<std::pair<std::string, std::uint64_t>> log;
    std::vector<std::pair<std::string, Value>> sets;
};

TEST(Autoplayer, AimsEachPanelThroughTheSectorThatPointsAtIt) {
    for (int panel = 1; panel <= 8; ++panel) {
        SCOPED_TRACE(panel);
        // The result is optional: an angle in degrees for panels 1 to 8, and nothing outside that
        // range, as the two checks after the loop show for 0 and 9.
        const auto angle = Autoplayer::aimAngle(panel);
        ASSERT_TRUE(angle);
        // The sine and cosine below take radians. An angle of 90 degrees, for example, would drag
        // from (100, 100) to (100, 400).
        const double a = *angle * 3.14159265358979323846 / 180;
        // A 300-unit drag at that angle: the strongest fling, at that panel.
        const auto f = controller::fling::measure(100, 100, 100 + 300 * std::cos(a), 100 + 300 * std::sin(a));
        EXPECT_TRUE(f.launches);
        EXPECT_EQ(f.panel, panel);
        EXPECT_EQ(f.force, controller::fling::kMaxForce);
    }
    EXPECT_FALSE(Autoplayer::aimAngle(0));
    EXPECT_FALSE(Autoplayer::aimAngle(9));
}

TEST(Autoplayer, SurvivesFortySecondsOnDensityAndTheBestAndTheUnlockAreSaved) {
    AutoRun run("density");
    auto player = std::make_unique<Autoplayer>(run.rt());
    run.runUntil("GAME.init", 600);  // the first track waits for the first correct fling
    ASSERT_EQ(run.count("GAME.init"), 1);
    const std::uint64_t init = run.frameOf("GAME.init");
    while (run.platform->frame() < init + 2430 && run.count("GAME.over") == 0) run.platform->run(1);
    EXPECT_EQ(run.count("GAME.over"), 0) << "over at frame " << run.frameOf("GAME.over") - init << " after "
                                         << player->flingCount() << " flings";
    EXPECT_EQ(run.count("LIGHT.wrong"), 0);
    EXPECT_GT(run.count("LIGHT.correct"), 40);
    EXPECT_EQ(player->wrongCount(), 0u);

    // Once the player stops, the bar empties and the run's time is stored.
    player.reset();
    run.runUntil("GAME.over", 600);
    EXPECT_EQ(run.count("GAME.over"), 1);
    const Value best = run.saved("density");
    ASSERT_TRUE(best.isNumber());
    EXPECT_GE(best.asNumber(), 4000);
    bool unlocked = false;
    for (const auto& [key, value] : run.sets)
        unlocked = unlocked || (key == "unlocked" && value == Value("flux"));
    EXPECT_TRUE(unlocked);
}

TEST(Autoplayer, PlayingByKeysSurvivesSixtySecondsOnDensity) {
    AutoRun run("density");
    std::vector<std::string> keys;
    run.platform->addKeyListener([&](const std::string& k) { keys.push_back(k); });
    Autoplayer::Options options;
    options.keys = true;
    auto player = std::make_unique<Autoplayer>(run.rt(), options);
    run.runUntil("GAME.init", 600);
    ASSERT_EQ(run.count("GAME.init"), 1);
    const std::uint64_t init = run.frameOf("GAME.init");
    while (run.platform->frame() < init + 3630 && run.count("GAME.over") == 0) run.platform->run(1);
    EXPECT_EQ(run.count("GAME.over"), 0) << "over at frame " << run.frameOf("GAME.over") - init;
    EXPECT_EQ(run.count("LIGHT.wrong"), 0);
    EXPECT_GT(run.count("LIGHT.correct"), 60);
    // Every fling was a key press, the keypad's and the letters in turn, and no touch
    // of the player's own finger went down.
    EXPECT_EQ(keys.size(), player->flingCount());
    int keypad = 0, letters = 0;
    for (const auto& k : keys) {
        ASSERT_TRUE(scene::game::keyPlay::keyNamed(k)) << k;
        (k.rfind("keypad ", 0) == 0 ? keypad : letters)++;
    }
    EXPECT_LE(std::abs(keypad - letters), 1);
}

/// The launch pad's controller of the scene showing now (null between scenes).
std::shared_ptr<scene::game::cLightPad> padOf(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    auto root = stage ? stage->getCurrentScene() : nullptr;
    const Value view = root ? root->get("collection").get("lightPad") : Value();
    const auto controllers = view.isObject() ? view.get("_controllerReference").table() : nullptr;
    if (controllers)
        for (const auto& c : controllers->items())
            if (auto pad = c.object<scene::game::cLightPad>()) return pad;
    return nullptr;
}

TEST(Autoplayer, SurvivesLuminancesFastNotesWithEveryThirtySecondIndicatorSettingItsPanel) {
    // Luminance's thirty-second-note sections (its first break, bars 65-72, from about
    // 105 s) move an indicator further than its own height past the pad's edge in one step.
    AutoRun run("luminance");
    Autoplayer player(run.rt());
    run.runUntil("GAME.init", 600);
    ASSERT_EQ(run.count("GAME.init"), 1);
    const std::uint64_t init = run.frameOf("GAME.init");
    auto pad = padOf(run.rt());
    ASSERT_TRUE(pad);
    const double tick = pad->tickLength();
    ASSERT_GT(tick, 0);
    // Each indicator is judged in the frame after its last: it must have set its panel.
    using IndicatorRef = std::shared_ptr<scene::game::cLightPad::Indicator>;
    std::vector<IndicatorRef> running;
    int thirtyseconds = 0, finished = 0, unset = 0;
    while (run.platform->frame() < init + 122 * 60 && run.count("GAME.over") == 0) {
        run.platform->run(1);
        const auto now = pad->indicators();
        for (const auto& indicator : running) {
            if (std::find(now.begin(), now.end(), indicator) != now.end()) continue;
            ++finished;
            if (std::abs(indicator->t - tick) < 1e-9) ++thirtyseconds;
            if (!indicator->colorSet) ++unset;
        }
        running.clear();
        for (const auto& indicator : now)
            if (!indicator->isTutorial) running.push_back(indicator);
    }
    EXPECT_EQ(run.count("GAME.over"), 0) << "over " << (run.frameOf("GAME.over") - init) / 60.0 << " s in";
    EXPECT_EQ(run.count("LIGHT.wrong"), 0);
    EXPECT_EQ(player.wrongCount(), 0u);
    EXPECT_GT(thirtyseconds, 400) << "the run must reach the thirty-second-note sections";
    EXPECT_EQ(unset, 0) << "of " << finished << " finished indicators, " << thirtyseconds
                        << " thirty-second ones";
}

TEST(Autoplayer, TheSameSeedPlaysTheSameFlings) {
    std::vector<std::vector<int>> panels;
    for (int i = 0; i < 2; ++i) {
        AutoRun run("flux");
        Autoplayer::Options options;
        options.seed = 7;
        options.keepFlings = 1000;
        Autoplayer player(run.rt(), options);
        run.platform->run(600);
        std::vector<int> aimed;
        for (const auto& f : player.flings()) aimed.push_back(f.panel);
        EXPECT_GT(aimed.size(), 5u);
        panels.push_back(aimed);
    }
    EXPECT_EQ(panels[0], panels[1]);
}

/// Turns the colour-blind aid on or off as the options overlay does.
void setColourBlindAid(core::Runtime& rt, bool on) {
    rt.options().update([on](core::Options& o) { o.colourBlindAid = on; });
}

TEST(Autoplayer, TheColourSymbolsFollowEveryPanelAndIndicatorAndChangeNoJudgement) {
    struct Outcome {
        std::vector<std::pair<std::string, std::uint64_t>> log;
        std::vector<int> panels;
    };
    Outcome outcomes[2];
    for (const bool aid : {false, true}) {
        AutoRun run("flux");
        setColourBlindAid(run.rt(), aid);
        Autoplayer::Options options;
        options.seed = 7;
        options.keepFlings = 1000;
        options.wrongFlingAtMs = 9000;
        Autoplayer player(run.rt(), options);
        int litChecked = 0, indicatorsChecked = 0;
        for (int frame = 0; frame < 1200 && run.count("GAME.over") == 0; ++frame) {
            run.platform->run(1);
            if (frame % 7) continue;
            auto root = plugin::stage::Stage::published(run.rt())->getCurrentScene();
            const auto panels =
                root ? root->get("collection").get("lightRing").get("panels").table() : nullptr;
            if (panels)
                for (const auto& p : panels->items()) {
                    auto panel = p.object<controller::LightPanel>();
                    ASSERT_TRUE(panel && panel->symbol());
                    const std::string want = aid ? view::symbolFrameName(panel->color()) : "";
                    ASSERT_EQ(panel->symbol()->shown(), want) << "frame " << frame;
                    litChecked += !want.empty();
                }
            if (auto pad = padOf(run.rt()))
                for (const auto& indicator : pad->indicators()) {
                    if (!indicator->symbol) continue;  // gone: its symbol went with it
                    const std::string want = aid ? view::symbolFrameName(indicator->color) : "";
                    ASSERT_EQ(indicator->symbol->shown(), want) << "frame " << frame;
                    indicatorsChecked += !want.empty();
                }
        }
        ASSERT_EQ(run.count("GAME.over"), 1);
        if (aid) {
            EXPECT_GT(litChecked, 100);
            EXPECT_GT(indicatorsChecked, 20);
        }
        outcomes[aid].log = run.log;
        for (const auto& f : player.flings()) outcomes[aid].panels.push_back(f.panel);
    }
    // the same flings judged the same way in the same frames
    EXPECT_EQ(outcomes[0].panels, outcomes[1].panels);
    EXPECT_EQ(outcomes[0].log, outcomes[1].log);
    EXPECT_GT(outcomes[1].log.size(), 10u);
}

TEST(Autoplayer, ADeliberatelyWrongFlingShattersThePanelAndEndsTheRunOnce) {
    AutoRun run("flux");
    Autoplayer::Options options;
    options.wrongFlingAtMs = 6000;
    options.keepFlings = 1000;
    Autoplayer player(run.rt(), options);
    run.runUntil("GAME.over", 900);
    ASSERT_EQ(run.count("GAME.over"), 1);
    ASSERT_FALSE(player.flings().empty());
    const auto& last = player.flings().back();
    EXPECT_TRUE(last.wrong);
    EXPECT_GE(last.atMs, 6000);
    EXPECT_EQ(run.count("LIGHT.wrong"), 1);
    EXPECT_LT(run.frameOf("LIGHT.wrong"), run.frameOf("GAME.over") + 1);
    for (std::size_t i = 0; i + 1 < player.flings().size(); ++i) EXPECT_FALSE(player.flings()[i].wrong);

    // The panel struck is down (the shattered pieces replaced it).
    run.platform->run(2);
    auto root = plugin::stage::Stage::of(run.rt(), "The test")->getCurrentScene();
    ASSERT_TRUE(root);
    const auto panels = root->get("collection").get("lightRing").get("panels").table();
    ASSERT_TRUE(panels);
    const auto panel = panels->at(static_cast<std::size_t>(last.panel)).object<controller::LightPanel>();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->alive());
    EXPECT_FALSE(panel->isVisible);

    const std::size_t flings = player.flingCount();
    run.platform->run(600);  // the bar that empties afterwards ends nothing more
    EXPECT_EQ(run.count("GAME.over"), 1);
    EXPECT_EQ(player.flingCount(), flings);  // nothing is flung once the run is over
}

TEST(Autoplayer, TheMissAfterAChosenLengthEndsEveryRunThen) {
    AutoRun run("flux");
    Autoplayer::Options options;
    options.missAfterRunMs = 6000;
    options.keepFlings = 1;
    Autoplayer player(run.rt(), options);
    run.runUntil("GAME.over", 900);
    ASSERT_EQ(run.count("GAME.over"), 1);
    // 6 s of the run (360 frames), then the next disc's pause and drag.
    const double first = static_cast<double>(run.frameOf("GAME.over") - run.frameOf("GAME.init"));
    EXPECT_GE(first, 360);
    EXPECT_LE(first, 360 + 60);
    ASSERT_FALSE(player.flings().empty());
    EXPECT_TRUE(player.flings().back().wrong);
    EXPECT_EQ(player.wrongCount(), 1u);
    EXPECT_EQ(player.flings().size(), 1u);  // only the latest is kept

    // A replayed run (the game-over screen's R) is counted from its own start.
    run.platform->run(60);
    const std::uint64_t replayed = run.platform->frame();
    run.platform->deliverKey("r");
    ASSERT_EQ(run.count("GAME.replay"), 1);
    for (int i = 0; i < 900 && run.count("GAME.over") < 2; ++i) run.platform->run(1);
    ASSERT_EQ(run.count("GAME.over"), 2);
    std::uint64_t second = 0;
    for (const auto& [event, frame] : run.log)
        if (event == "GAME.over") second = frame;
    EXPECT_GE(static_cast<double>(second - replayed), 360);
    EXPECT_LE(static_cast<double>(second - replayed), 360 + 60);
}

// The first track's opening lights every panel in the disc's colour, so no fling there
// can be wrong: the player flings right, which starts the run, and misses with a later disc.
TEST(Autoplayer, AMissAskedForOnTheFirstTracksOpeningComesWithALaterDisc) {
    AutoRun run("density");
    Autoplayer::Options options;
    options.wrongFlingAtMs = 0;
    options.keepFlings = 100;
    Autoplayer player(run.rt(), options);
    run.runUntil("GAME.over", 2000);  // density's panels all show the disc's colour for about 20 s
    ASSERT_EQ(run.count("GAME.init"), 1);
    ASSERT_EQ(run.count("GAME.over"), 1);
    ASSERT_GE(player.flings().size(), 2u);
    EXPECT_FALSE(player.flings().front().wrong);
    EXPECT_TRUE(player.flings().back().wrong);
    EXPECT_EQ(player.wrongCount(), 1u);
}

// A run that ended early (the player left it for the title) must not leave the next
// game scene waiting: its run is counted from its own start.
TEST(Autoplayer, EachGameSceneEnteredIsPlayedAndEndedAfresh) {
    AutoRun run("density");
    Autoplayer::Options options;
    options.missAfterRunMs = 4000;
    Autoplayer player(run.rt(), options);
    auto stage = run.rt().lookup("Stage").object<plugin::stage::Stage>();
    ASSERT_TRUE(stage);
    // The first run is left 2 s in, before its miss.
    run.runUntil("GAME.init", 600);
    ASSERT_EQ(run.count("GAME.init"), 1);
    run.platform->run(120);
    ASSERT_EQ(run.count("GAME.over"), 0);
    stage->renderScene("title");
    run.platform->run(400);  // past the 4 s of the left run
    stage->renderScene("game");
    for (int i = 0; i < 2000 && run.count("GAME.over") == 0; ++i) run.platform->run(1);
    EXPECT_EQ(run.count("GAME.init"), 2);
    ASSERT_EQ(run.count("GAME.over"), 1);
    EXPECT_EQ(player.wrongCount(), 1u);
}

TEST(Autoplayer, RunnerFlagTurnsItOnAndTakesNoValue) {
    // Each variable asked for gets the same absolute path, so the home and data directories
    // resolve and only the flags decide the outcome.
    const auto env = [](const std::string&) -> std::optional<std::string> { return "/tmp"; };
    const std::string res = resourceDir().string();
    auto on = app::parseArguments({"--headless", "--resources", res, "--song", "density", "--autoplay"}, env);
    ASSERT_TRUE(on.options);
    EXPECT_TRUE(on.options->autoplay);
    auto off = app::parseArguments({"--headless", "--resources", res}, env);
    ASSERT_TRUE(off.options);
    EXPECT_FALSE(off.options->autoplay);
    EXPECT_FALSE(app::parseArguments({"--headless", "--resources", res, "--autoplay=yes"}, env).options);
    EXPECT_NE(app::usage().find("--autoplay"), std::string::npos);

    // The miss flag takes milliseconds and implies the player.
    auto miss = app::parseArguments({"--headless", "--resources", res, "--autoplay-miss-at", "31000"}, env);
    ASSERT_TRUE(miss.options);
    EXPECT_TRUE(miss.options->autoplay);
    EXPECT_EQ(miss.options->autoplayMissAtMs, 31000.0);
    // Without the flag the option stays empty, which differs from a miss at 0 ms.
    EXPECT_FALSE(off.options->autoplayMissAtMs);
    for (const char* bad : {"soon", "-5", "1.5"}) {
        auto r = app::parseArguments({"--headless", "--resources", res, "--autoplay-miss-at", bad}, env);
        EXPECT_FALSE(r.options) << bad;
    }
    EXPECT_FALSE(app::parseArguments({"--headless", "--resources", res, "--autoplay-miss-at"}, env).options);
    EXPECT_NE(app::usage().find("--autoplay-miss-at MS"), std::string::npos);
}

}  // namespace
}  // namespace kovira::test
