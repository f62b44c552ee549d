// The game scene's flow, driven frame by frame on a started game whose stage is a
// stand-in: it records what the scene renders, holds and resumes, and builds the
// "Ready?" overlay's text so that the countdown can be watched.

#include "scene/game/game.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Autoplayer.hpp"
#include "app/Runner.hpp"
#include "app/Startup.hpp"
#include "app/Tables.hpp"
#include "controller/BeatManager.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/cHud.hpp"
#include "scene/game/vReady.hpp"
#include "support/TestRuntime.hpp"
#include "util/Audio.hpp"
#include "util/Loop.hpp"
#include "value/Json.hpp"

namespace kovira::test {
namespace {

using scene::game::GameScene;

/// Stands in for the Stage plug-in: `render` of a record builds a root group whose
/// collection holds the record's entries (texts built for real), `render` of a name
/// loads that description module as the stage does (so a missing one fails with the
/// loader's error), and the change hold is counted.
class FakeStage : public plugin::stage::Stage {
  public:
    explicit FakeStage(core::Runtime& rt)
        : Stage(rt, std::make_shared<plugin::stage::StageState>()),
          rt_(rt),
          state_(std::make_shared<plugin::stage::StageState>()) {}
    std::string typeName() const override { return "FakeStage"; }

    plugin::stage::RenderResult render(const Value& description) override {
        renders.push_back(description);
        if (description.isText()) {
            rt_.require("com.kovira." + description.asText());
            return {};
        }
        auto display = rt_.module<display::Display>("Display");
        auto root = plugin::stage::RootGroup::make(rt_, state_);
        const TableRef& collection = root->collection();
        for (const auto& [key, entry] : description.asTable()->fields()) {
            if (entry.get("type") == Value("text")) {
                auto text = display->newText({Value(root), entry.get("text"), 0, 0, Value(), 25});
                collection->set(key, Value(std::static_pointer_cast<Object>(text)));
            } else {
                collection->set(key, entry);
            }
        }
        return {root, collection};
    }
    /// Scene changes (the splash's to the title) are only noted: the scene under test
    /// is the game scene, announced by hand.
    void renderScene(const std::string& name, const Value&, const Value&) override { scenes.push_back(name); }
    std::shared_ptr<plugin::stage::RootGroup> getCurrentScene() const override { return sceneRoot; }
    void pauseChange() override { ++pauses; }
    void resumeChange() override { ++resumes; }

    /// A root group standing for the scene's.
    void makeSceneRoot() { sceneRoot = plugin::stage::RootGroup::make(rt_, state_); }

    std::vector<Value> renders;
    std::vector<std::string> scenes;
    int pauses = 0;
    int resumes = 0;
    std::shared_ptr<plugin::stage::RootGroup> sceneRoot;

  private:
    core::Runtime& rt_;
    std::shared_ptr<plugin::stage::StageState> state_;
};

core::ModuleTable withFakeStage(std::shared_ptr<FakeStage>* holder) {
    core::ModuleTable table = app::gameModules();
    table.add("com.plugin.Stage.plugin", [holder](core::Runtime& rt) {
        return Value::function([holder, &rt](const Args&) {
            *holder = std::make_shared<FakeStage>(rt);
            return Value(Table::list({"Stage", Value(*holder), true}));
        });
    });
    table.add("com.plugin.Stage.events", [](core::Runtime&) {
        return Value(Table::record({{"stage", Table::list({"change", "ready", "render", "orientation"})}}));
    });
    return table;
}

struct SceneGame {
    explicit SceneGame(platform::DeviceProfile device = platform::desktopProfile())
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        game = std::make_unique<app::KoviraGame>(*platform, options, withFakeStage(&stage));
        platform->run(1);  // the start event: the data file loads, the track order is seeded
        stage->makeSceneRoot();
        for (const char* group : {"GAME", "BEAT", "STAGE", "LIGHT"})
            dispatcher().listen(Value(events::group(rt(), group)), [this, group](const TableRef& e) {
                log.push_back(std::string(group) + "." + e->get("phase").toString());
                times.push_back(platform->now());
            });
    }

    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    util::Loop& loop() { return *rt().module<util::Loop>("Loop"); }
    util::Audio& audio() { return *rt().module<util::Audio>("Audio"); }
    controller::BeatManager& clock() {
        return *rt().require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    }
    void send(const std::string& group, const std::string& phase) {
        dispatcher().send(events::phase(rt(), group, phase));
    }

    /// Loads the scene module as the stage does and announces it ready on `song`.
    void enter(const std::string& song) {
        data().set("currentSong", song);
        ASSERT_TRUE(rt().require("com.kovira.scene.game").isTable());
        rt().unrequire("com.kovira.scene.game");
        readyAt = platform->now();
        auto ready = events::phase(rt(), "STAGE", "ready");
        ready->set("isDefaultOrientation", true);
        dispatcher().send(ready);
    }
    /// Enters on a track and runs until its run has started (GAME.init).
    void enterAndStart(const std::string& song) {
        enter(song);
        for (int i = 0; i < 120 && count("GAME.init") == 0; ++i) platform->run(1);
        ASSERT_EQ(count("GAME.init"), 1);
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(log.begin(), log.end(), name));
    }
    double timeOf(const std::string& name) const {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i] == name) return times[i];
        return -1;
    }
    std::size_t indexOf(const std::string& name) const {
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), name) - log.begin());
    }
    /// The scene object listening now (the one the module's load subscribed).
    std::size_t stageListeners() const {
        return game->runtime().module<events::Dispatcher>("Dispatcher")->listenerCount("stageEvent");
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::shared_ptr<FakeStage> stage;
    std::unique_ptr<app::KoviraGame> game;
    std::vector<std::string> log;
    std::vector<double> times;
    double readyAt = 0;
};

/// The scene made directly, so that its state can be read; announced ready on `song`.
std::shared_ptr<GameScene> enterDirect(SceneGame& g, const std::string& song) {
    g.data().set("currentSong", song);
    auto scene = GameScene::create(g.rt());
    g.readyAt = g.platform->now();
    auto ready = events::phase(g.rt(), "STAGE", "ready");
    ready->set("isDefaultOrientation", true);
    g.dispatcher().send(ready);
    return scene;
}

void runUntil(SceneGame& g, const std::function<bool()>& done, int limit = 600) {
    for (int i = 0; i < limit && !done(); ++i) g.platform->run(1);
}

// --- start delays and the first track ----------------------------------------------------

TEST(GameScene, StartDelayIsShorterOnTheFirstTrackWhoseTitleMusicFadesOut) {
    struct Case {
        const char* song;
        double delayMs;
        bool titleFades;
    };
    for (const Case c :
         {Case{"density", 500, true}, Case{"flux", 1000, false}, Case{"luminance", 1000, false}}) {
        SCOPED_TRACE(c.song);
        SceneGame g;
        g.audio().crossFadeBackground(Value("music/exposure.mp3"));
        g.platform->run(40);  // the title music plays at full volume on channel 2
        const int title = g.audio().currentBackgroundChannel();
        g.enter(c.song);
        g.platform->run(20);  // 333 ms
        EXPECT_EQ(g.audio().channels().getVolume(title) < 0.9, c.titleFades);
        runUntil(g, [&] { return g.count("BEAT.data") > 0; });
        const double at = g.timeOf("BEAT.data") - g.readyAt;
        EXPECT_GE(at, c.delayMs);
        EXPECT_LT(at, c.delayMs + g.platform->frameMs() + 1e-9);
    }
}

TEST(GameScene, FirstTrackWaitsForAFlingWithThePromptAfterOneAndAHalfSeconds) {
    SceneGame g;
    auto scene = enterDirect(g, "density");
    runUntil(g, [&] { return scene->prepared(); });
    const double preparedAt = g.platform->now();
    EXPECT_TRUE(scene->waitingForFling());
    runUntil(g, [&] { return scene->prompt() != nullptr; });
    ASSERT_NE(scene->prompt(), nullptr);
    EXPECT_GE(g.platform->now() - preparedAt, GameScene::kPromptDelayMs);
    EXPECT_EQ(scene->prompt()->get("text"), Value("Fling"));
    const auto [x, y] = GameScene::promptPosition(g.rt(), true);
    EXPECT_DOUBLE_EQ(scene->prompt()->x, x);
    EXPECT_DOUBLE_EQ(scene->prompt()->y, y);
    EXPECT_EQ(scene->prompt()->parent().get(), g.stage->sceneRoot.get());  // goes with the scene
    g.platform->run(60);                                                   // the prompt fades in over 2 s
    EXPECT_GT(scene->prompt()->alpha, 0.2);
    EXPECT_LT(scene->prompt()->alpha, 0.8);

    // Nothing moves on the beat until the first correct fling.
    g.platform->run(120);
    EXPECT_EQ(g.count("GAME.init"), 0);
    EXPECT_EQ(g.count("BEAT.begin"), 0);
    EXPECT_EQ(g.count("BEAT.count"), 0);
    g.send("LIGHT", "wrong");
    EXPECT_EQ(g.count("GAME.init"), 0);

    auto prompt = scene->prompt();
    g.send("LIGHT", "correct");
    EXPECT_EQ(g.count("GAME.init"), 1);
    EXPECT_EQ(scene->prompt(), nullptr);
    EXPECT_TRUE(prompt->removed());
    EXPECT_FALSE(scene->waitingForFling());
    EXPECT_EQ(g.audio().currentMusicPath(), std::optional<std::string>("music/density.mp3"));
    g.send("LIGHT", "correct");  // later hits start nothing
    EXPECT_EQ(g.count("GAME.init"), 1);
    runUntil(g, [&] { return g.count("BEAT.count") > 0; });
    EXPECT_EQ(g.count("BEAT.begin"), 1);
}

TEST(GameScene, AFlingBeforeThePromptMeansItIsNeverShown) {
    SceneGame g;
    auto scene = enterDirect(g, "density");
    runUntil(g, [&] { return scene->prepared(); });
    g.platform->run(30);
    g.send("LIGHT", "correct");
    g.platform->run(180);
    EXPECT_EQ(scene->prompt(), nullptr);
    EXPECT_EQ(g.count("GAME.init"), 1);
}

TEST(GameScene, PromptPositionFollowsTheOrientation) {
    SceneGame g;
    const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
    const double d = 90 + (g.rt().lookup("screenHeight").asNumber() - 320) * 0.35;
    EXPECT_EQ(GameScene::promptPosition(g.rt(), true), std::make_pair(cx, cy - d));
    EXPECT_EQ(GameScene::promptPosition(g.rt(), false), std::make_pair(cy, cx - d));
}

// --- starting the run --------------------------------------------------------------------

TEST(GameScene, RunStartsInOrderWithTheSeekOnTheChannelTheCrossFadeMadeCurrent) {
    SceneGame g;
    int channelAtAdvance = 0;
    std::optional<std::string> musicAtAdvance;
    bool clockBegunAtInit = true;
    g.dispatcher().listen(Value(events::group(g.rt(), "BEAT")), [&](const TableRef& e) {
        if (e->get("phase") != Value("advance")) return;
        channelAtAdvance = g.audio().currentBackgroundChannel();
        musicAtAdvance = g.audio().currentMusicPath();
    });
    g.dispatcher().listen(Value(events::group(g.rt(), "GAME")), [&](const TableRef& e) {
        if (e->get("phase") == Value("init")) clockBegunAtInit = g.clock().running();
    });
    g.enterAndStart("intensity");  // the track with `skip` 15

    EXPECT_LT(g.indexOf("BEAT.data"), g.indexOf("BEAT.advance"));
    EXPECT_LT(g.indexOf("BEAT.advance"), g.indexOf("GAME.init"));
    EXPECT_EQ(channelAtAdvance, 2);
    EXPECT_EQ(musicAtAdvance, std::optional<std::string>("music/intensity.mp3"));
    EXPECT_FALSE(clockBegunAtInit);  // begin's delay was already running, its tick not yet
    const double tempo = 60000.0 / 124 / 8;
    const long long n = static_cast<long long>(std::floor(15000 / tempo));
    EXPECT_EQ(g.clock().count(), n);
    // Short of count × tempo by the delay and one tick: the count is heard as its tick comes.
    EXPECT_NEAR(g.audio().channels().getPosition(2), n * tempo - (181 + tempo), 50);
    runUntil(g, [&] { return g.count("BEAT.count") > 0; });
    EXPECT_GT(g.indexOf("BEAT.begin"), g.indexOf("GAME.init"));
}

TEST(GameScene, ATrackWithASkipIsOnItsMusicLikeTheOthers) {
    // At every quarter-note tick of the first 20 s, the music's position against
    // count × tick: a track that starts into its music lines up as one from the start.
    for (const char* song : {"intensity", "flux"}) {
        SCOPED_TRACE(song);
        SceneGame g;
        double largest = 0;
        int quarters = 0;
        g.dispatcher().listen(Value(events::group(g.rt(), "BEAT")), [&](const TableRef& e) {
            if (e->get("phase") != Value("count") || !e->get("quarter").truthy()) return;
            const int channel = g.audio().currentBackgroundChannel();
            const double diff = g.audio().channels().getPosition(channel) -
                                e->get("beatCount").asNumber() * g.clock().tempo();
            largest = std::max(largest, std::abs(diff));
            ++quarters;
        });
        g.enterAndStart(song);
        g.platform->run(1200);
        EXPECT_GT(quarters, 30);
        EXPECT_LT(largest, 40) << "ms apart at worst (two frames are 33 ms)";
    }
}

TEST(GameScene, BannerIsShownAtTheBottomAndHiddenWhenLeavingUnderAPhoneProfile) {
    SceneGame g(*platform::findDeviceProfile("iphone"));
    auto scene = enterDirect(g, "flux");
    auto& services = g.platform->services();
    auto shown = services.calls("ads", "show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].arguments->get("kind"), Value("banner"));
    EXPECT_EQ(shown[0].arguments->get("provider"), Value("admob"));
    EXPECT_EQ(shown[0].arguments->get("y"), Value(GameScene::kBannerY));
    EXPECT_EQ(shown[0].arguments->get("interval"), Value(30));
    EXPECT_TRUE(services.calls("ads", "hide").empty());
    g.send("STAGE", "change");
    EXPECT_EQ(services.calls("ads", "hide").size(), 1u);
}

// --- suspend, "Ready?" and the countdown --------------------------------------------------

TEST(GameScene, ReadyCountdownResumesOnceHoweverOftenItIsTapped) {
    SceneGame g;
    auto scene = enterDirect(g, "flux");
    runUntil(g, [&] { return scene->started(); });
    g.platform->run(30);
    const int music = g.audio().currentBackgroundChannel();

    g.platform->postAppEvent(platform::AppEvent::Suspend);
    g.platform->run(1);
    EXPECT_EQ(g.count("GAME.pause"), 1);
    EXPECT_TRUE(g.loop().state("game")->paused);
    EXPECT_TRUE(g.audio().channels().isChannelPaused(music));
    g.platform->postAppEvent(platform::AppEvent::Resume);
    g.platform->run(1);
    ASSERT_NE(scene->ready(), nullptr);
    auto overlay = scene->ready();
    EXPECT_EQ(overlay->text(), "Ready?");
    g.platform->postAppEvent(platform::AppEvent::Resume);  // a second resume shows no second overlay
    g.platform->run(1);
    EXPECT_EQ(scene->ready(), overlay);
    ASSERT_EQ(g.stage->renders.size(), 1u);
    const TableRef description = g.stage->renders[0].table();
    ASSERT_TRUE(description);
    EXPECT_EQ(description->get("readyText").get("text"), Value("Ready?"));
    EXPECT_EQ(description->get("dimmer").get("group"), Value("group"));
    const Value touch = description->get("group").get("touch");
    ASSERT_TRUE(touch.isFunction());
    auto tap = [&](const char* phase) { touch.call({Value(), Value(Table::record({{"phase", phase}}))}); };

    // The run stays paused until the count is over, whatever else is tapped.
    tap("began");
    g.platform->run(120);
    EXPECT_EQ(overlay->text(), "Ready?");
    EXPECT_EQ(g.count("GAME.resume"), 0);

    std::vector<std::string> shownTexts;
    tap("ended");
    for (int i = 0; i < 200 && !overlay->removed(); ++i) {
        if (shownTexts.empty() || shownTexts.back() != overlay->text()) shownTexts.push_back(overlay->text());
        if (i % 7 == 0) tap("ended");
        g.platform->run(1);
    }
    EXPECT_EQ(shownTexts, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(g.count("GAME.resume"), 1);
    EXPECT_EQ(scene->ready(), nullptr);
    EXPECT_FALSE(g.loop().state("game")->paused);
    EXPECT_FALSE(g.audio().channels().isChannelPaused(music));
    tap("ended");  // a tap on the removed overlay does nothing
    g.platform->run(60);
    EXPECT_EQ(g.count("GAME.resume"), 1);
}

// --- the end of a run and replay ------------------------------------------------------------

TEST(GameScene, OneGameOverPerRunAndOneOverlay) {
    SceneGame g;
    auto scene = enterDirect(g, "flux");
    runUntil(g, [&] { return scene->started(); });
    g.platform->run(30);
    const int music = g.audio().currentBackgroundChannel();

    // The ring and the HUD end the run in the same frame.
    g.send("GAME", "over");
    g.send("GAME", "over");
    EXPECT_TRUE(scene->over());
    EXPECT_FALSE(scene->listeningToApp());
    g.platform->run(10);
    EXPECT_LT(g.audio().channels().getVolume(music), 0.9);  // fading over 300 ms
    g.platform->run(10);
    ASSERT_EQ(g.stage->renders.size(), 1u);
    EXPECT_EQ(g.stage->renders[0], Value("gameOver"));
    EXPECT_TRUE(g.audio().channels().isChannelPaused(music));
    EXPECT_TRUE(g.clock().pausedAt().has_value());
    EXPECT_TRUE(g.loop().state("game")->paused);
    g.send("GAME", "over");  // a late one, under the overlay
    g.platform->run(30);
    EXPECT_EQ(g.stage->renders.size(), 1u);

    // While the run is over, suspend and resume are not the scene's.
    g.platform->postAppEvent(platform::AppEvent::Suspend);
    g.platform->postAppEvent(platform::AppEvent::Resume);
    g.platform->run(1);
    EXPECT_EQ(g.count("GAME.pause"), 0);
    EXPECT_EQ(scene->ready(), nullptr);

    g.send("GAME", "replay");
    EXPECT_FALSE(scene->over());
    EXPECT_TRUE(scene->listeningToApp());
    g.send("GAME", "over");
    g.platform->run(20);
    EXPECT_EQ(g.stage->renders.size(), 2u);  // the next run ends once more
}

TEST(GameScene, ReplayResumesMusicAndClockWhereTheyStopped) {
    SceneGame g;
    auto scene = enterDirect(g, "flux");
    runUntil(g, [&] { return scene->started(); });
    g.platform->run(90);
    const int music = g.audio().currentBackgroundChannel();
    g.send("GAME", "over");
    g.platform->run(20);  // paused by now
    ASSERT_TRUE(g.audio().channels().isChannelPaused(music));
    const double stoppedAt = g.audio().channels().getPosition(music);
    const long long nextCount = g.clock().count();
    const double nextTick = g.clock().nextTickTime();
    g.platform->run(600);  // ten seconds on the game-over screen
    EXPECT_DOUBLE_EQ(g.audio().channels().getPosition(music), stoppedAt);
    EXPECT_EQ(g.clock().count(), nextCount);

    const double replayAt = g.platform->now();
    const double pausedAt = *g.clock().pausedAt();
    g.send("GAME", "replay");
    EXPECT_FALSE(g.audio().channels().isChannelPaused(music));
    EXPECT_FALSE(g.loop().state("game")->paused);
    EXPECT_DOUBLE_EQ(g.clock().nextTickTime(), nextTick + (replayAt - pausedAt));
    long long firstCount = -1;
    g.dispatcher().listen(Value(events::group(g.rt(), "BEAT")), [&](const TableRef& e) {
        if (firstCount < 0 && e->get("phase") == Value("count")) firstCount = e->get("beatCount").asInt();
    });
    g.platform->run(30);
    EXPECT_EQ(firstCount, nextCount);
    EXPECT_NEAR(g.audio().channels().getPosition(music), stoppedAt + 500, 40);
    EXPECT_GT(g.audio().channels().getVolume(music), 0.9);  // back up after 300 ms
}

// --- leaving ---------------------------------------------------------------------------------

TEST(GameScene, LeavingTearsDownAndHoldsTheChangeForTheFadeOut) {
    SceneGame g;
    auto scene = enterDirect(g, "flux");
    runUntil(g, [&] { return scene->started(); });
    g.platform->run(30);
    const int music = g.audio().currentBackgroundChannel();
    const std::size_t listeners = g.stageListeners();

    g.send("STAGE", "change");
    EXPECT_EQ(g.stage->pauses, 1);
    EXPECT_EQ(g.stage->resumes, 0);
    EXPECT_EQ(g.stageListeners(), listeners - 1);
    EXPECT_FALSE(scene->listeningToApp());
    EXPECT_EQ(g.clock().tempo(), 0);
    EXPECT_FALSE(g.clock().running());
    EXPECT_FALSE(g.audio().channels().isChannelActive(music));
    g.platform->run(1);
    EXPECT_FALSE(g.loop().exists("game"));

    g.platform->run(28);  // 483 ms: still fading
    EXPECT_EQ(g.stage->resumes, 0);
    EXPECT_GT(g.stage->sceneRoot->alpha, 0);
    g.platform->run(3);
    EXPECT_EQ(g.stage->resumes, 1);
    EXPECT_DOUBLE_EQ(g.stage->sceneRoot->alpha, 0);

    // Nothing of the visit reacts any more.
    g.send("GAME", "over");
    g.platform->postAppEvent(platform::AppEvent::Suspend);
    g.platform->run(30);
    EXPECT_EQ(g.stage->renders.size(), 0u);
    EXPECT_EQ(g.count("GAME.pause"), 0);
}

TEST(GameScene, LeavingDuringTheStartDelayOrTheFirstTrackWaitCancelsWhatWasPending) {
    for (const char* song : {"flux", "density"}) {
        SCOPED_TRACE(song);
        SceneGame g;
        auto scene = enterDirect(g, song);
        if (std::string(song) == "density") runUntil(g, [&] { return scene->prepared(); });
        g.platform->run(10);
        g.send("STAGE", "change");
        const std::size_t datas = static_cast<std::size_t>(g.count("BEAT.data"));
        g.platform->run(200);
        EXPECT_EQ(static_cast<std::size_t>(g.count("BEAT.data")), datas);  // no late preparation
        EXPECT_EQ(scene->prompt(), nullptr);                               // no late prompt
        g.send("LIGHT", "correct");
        EXPECT_EQ(g.count("GAME.init"), 0);
        EXPECT_FALSE(g.clock().running());
    }
}

TEST(GameScene, ModuleValueIsTheDescriptionOfTheThreeViews) {
    SceneGame g;
    const std::size_t before = g.stageListeners();
    const Value description = g.rt().require("com.kovira.scene.game");
    ASSERT_TRUE(description.isTable());
    EXPECT_EQ(description.get("lightPad"), Value("~vLightPad"));
    EXPECT_EQ(description.get("lightRing"), Value("~vLightRing"));
    EXPECT_EQ(description.get("hud"), Value("~vHud"));
    EXPECT_EQ(description.asTable()->fields().size(), 3u);
    EXPECT_EQ(g.stageListeners(), before + 1);  // loading the module subscribed a scene
}

TEST(GameScene, UnknownCurrentSongIsReportedAsBadData) {
    SceneGame g;
    enterDirect(g, "nothing");
    g.platform->run(70);
    EXPECT_NE(g.platform->console().capturedText().find("currentSong \"nothing\" names no track"),
              std::string::npos);
    EXPECT_EQ(g.count("BEAT.data"), 0);
}

// --- whole runs with the real stage, ring and HUD ------------------------------------------

/// A game started with --song on a track, headless, recording the frames of GAME.init
/// and GAME.over.
struct SongRun {
    explicit SongRun(const std::string& song)
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.song = song;
        options.trace = [this](const TableRef& e) {
            if (e->get("name") != Value("gameEvent")) return;
            if (e->get("phase") == Value("init")) initFrames.push_back(platform->frame());
            if (e->get("phase") == Value("over")) overFrames.push_back(platform->frame());
        };
        game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
    }
    core::Runtime& rt() { return game->runtime(); }
    Value saved(const std::string& key) {
        return parseJson(test::readFile(rt().module<core::Data>("Data")->filePath())).get("scores").get(key);
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::vector<std::uint64_t> initFrames, overFrames;
};

namespace {

/// The text among `root`'s descendants whose untranslated text is `original`.
std::shared_ptr<platform::Text> findText(const platform::DisplayObjectRef& root,
                                         const std::string& original) {
    if (!root) return nullptr;
    if (auto t = std::dynamic_pointer_cast<platform::Text>(root);
        t && t->get("originalTranslation") == Value(original))
        return t;
    if (auto group = std::dynamic_pointer_cast<platform::Group>(root))
        for (const auto& child : group->children())
            if (auto found = findText(child, original)) return found;
    return nullptr;
}

}  // namespace

TEST(GameSceneRun, FlingPromptStaysInsideTheRingInEveryLanguageOnSmallAndLargeScreens) {
    auto ipad = platform::findDeviceProfile("ipad");
    ASSERT_TRUE(ipad);
    std::set<bool> sizes;
    auto desktop = platform::desktopProfile();
    desktop.language = ipad->language = "en";  // the game starts in English
    for (const auto& device : {desktop, *ipad}) {
        SCOPED_TRACE(device.id);
        TempDir docs;
        auto p = platform::makeHeadlessPlatform(device);
        p->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.song = "density";  // the first track, which waits with the prompt
        app::KoviraGame game(*p, options, app::gameModules());
        core::Runtime& rt = game.runtime();
        const bool small = rt.constant("SMALLSCREEN").truthy();
        sizes.insert(small);
        auto stage = rt.lookup("Stage").object<plugin::stage::Stage>();
        ASSERT_TRUE(stage);
        std::shared_ptr<platform::Text> prompt;
        for (int i = 0; i < 300 && !prompt; ++i) {
            p->run(1);
            for (const auto& root : stage->liveRootGroups())
                if (!prompt) prompt = findText(root, "Fling");
        }
        ASSERT_TRUE(prompt);
        p->run(130);  // faded in
        EXPECT_EQ(prompt->fontSize(), small ? 38 : 30);
        const double maxWidth = GameScene::promptMaxWidth(rt, prompt->fontSize());
        EXPECT_DOUBLE_EQ(prompt->get("maxWidth").asNumber(), maxWidth);
        const double cx = rt.lookup("centerX").asNumber(), cy = rt.lookup("centerY").asNumber();
        ASSERT_LT(rt.lookup("screenHeight").asNumber(), rt.lookup("screenWidth").asNumber()) << "landscape";
        const double r = GameScene::promptSpaceRadius(rt);
        const auto languages = app::makeLanguages();
        for (const auto& row : languages->items()) {
            const std::string code = row.get("code").asText();
            SCOPED_TRACE(code);
            rt.lookup("Localizer").get("translate").call({Value(code)});
            if (code == "de" || code == "zh") {
                // Pictures to look at: German (the prompt inside its space) and Chinese
                // after the switch from English (Chinese glyph forms).
                const auto shot = std::filesystem::path(KOVIRA_BINARY_DIR) / "test-shots" /
                                  ("game-prompt-" + code + "-" + device.id + ".png");
                std::filesystem::create_directories(shot.parent_path());
                bool written = false;
                platform::DisplaySystem::of(*p).capture(shot.string(), [&](bool ok) { written = ok; });
                p->run(1);
                EXPECT_TRUE(written);
            }
            const auto box = prompt->contentBounds();
            EXPECT_LE(box.width(), maxWidth + 1e-9) << prompt->text();
            EXPECT_DOUBLE_EQ(prompt->xScale, prompt->yScale);
            // Shrunk no further than stays readable: the word itself is short enough.
            EXPECT_GE(prompt->xScale, 0.75) << prompt->text();
            // Every corner of its glyphs' box on the screen (its width by one font size,
            // about its centre line; the line box adds blank space above and below for
            // the CJK face) lies inside the ring's inner circle, clear of the panels.
            const double midY = (box.yMin + box.yMax) / 2, em = prompt->fontSize() * prompt->yScale;
            for (double x : {box.xMin, box.xMax})
                for (double y : {midY - em / 2, midY + em / 2})
                    EXPECT_LT(std::hypot(x - cx, y - cy), r) << prompt->text() << " at " << x << ", " << y;
        }
    }
    EXPECT_EQ(sizes.size(), 2u) << "both screen sizes";
}

TEST(GameSceneRun, WithoutInputTheHudEndsTheRunWhenTheBarIsEmptyAndTheTimeIsSaved) {
    for (const char* song : {"luminance", "flux"}) {
        SCOPED_TRACE(song);
        SongRun run(song);
        run.platform->run(600);
        ASSERT_EQ(run.initFrames.size(), 1u);
        EXPECT_EQ(run.initFrames[0], 60u);  // 1000 ms after STAGE.ready in the first frame
        ASSERT_EQ(run.overFrames.size(), 1u);
        // The bars grow for 200 ms (12 frames), then a full bar lasts the track's frames.
        const int empty = scene::game::framesToEmpty(scene::game::difficultyFor(song));
        EXPECT_NEAR(static_cast<double>(run.overFrames[0] - run.initFrames[0]), 12.0 + empty, 1.0);
        const Value best = run.saved(song);
        ASSERT_TRUE(best.isNumber());
        EXPECT_NEAR(best.asNumber(), empty * 100.0 / 60, 100.0 / 60);  // hundredths, as measured
        // The game-over overlay stands over the scene.
        auto stage = run.rt().lookup("Stage").object<plugin::stage::Stage>();
        ASSERT_TRUE(stage);
        const auto roots = stage->liveRootGroups();
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_FALSE(roots.back()->collection()->get("levelText").isNil());
    }
}

TEST(GameSceneRun, TheFirstTrackRunsOnlyAfterTheFirstCorrectFling) {
    SongRun run("density");
    run.platform->run(300);
    EXPECT_TRUE(run.initFrames.empty());
    EXPECT_TRUE(run.overFrames.empty());
    run.rt().module<events::Dispatcher>("Dispatcher")->send(events::phase(run.rt(), "LIGHT", "correct"));
    ASSERT_EQ(run.initFrames.size(), 1u);
    run.platform->run(400);
    ASSERT_EQ(run.overFrames.size(), 1u);
    const int empty = scene::game::framesToEmpty(scene::game::difficultyFor("density"));
    EXPECT_EQ(empty, 230);
    EXPECT_NEAR(static_cast<double>(run.overFrames[0] - run.initFrames[0]), 12.0 + empty, 1.0);
    EXPECT_TRUE(run.saved("density").isNumber());
    EXPECT_GT(run.saved("density").asNumber(), 0);
}

TEST(GameSceneRun, ReadyOverlayOnTheRealStageCountsDownFromATouchAndResumesOnce) {
    SongRun run("flux");
    int resumes = 0;
    run.platform->run(120);
    run.rt()
        .module<events::Dispatcher>("Dispatcher")
        ->listen(Value(events::group(run.rt(), "GAME")), [&](const TableRef& e) {
            if (e->get("phase") == Value("resume")) ++resumes;
        });
    run.platform->postAppEvent(platform::AppEvent::Suspend);
    run.platform->run(1);
    run.platform->postAppEvent(platform::AppEvent::Resume);
    run.platform->run(1);
    const double cx = run.rt().lookup("centerX").asNumber(), cy = run.rt().lookup("centerY").asNumber();
    auto touch = [&](platform::TouchPhase phase) {
        run.platform->deliverTouch({phase, cx + 100, cy + 100, 7});
    };
    run.platform->run(60);
    EXPECT_EQ(resumes, 0);
    for (int i = 0; i < 4; ++i) {  // tapped again and again while it counts
        touch(platform::TouchPhase::Began);
        touch(platform::TouchPhase::Ended);
        run.platform->run(20);
    }
    run.platform->run(60);
    EXPECT_EQ(resumes, 1);
    run.platform->run(600);
    EXPECT_EQ(run.overFrames.size(), 1u);  // the run went on and ended
}

TEST(GameSceneRun, EscapePausesTheRunAndEscapeAgainCountsDownToOneResume) {
    SongRun run("flux");
    int pauses = 0, resumes = 0;
    run.platform->run(120);
    run.rt()
        .module<events::Dispatcher>("Dispatcher")
        ->listen(Value(events::group(run.rt(), "GAME")), [&](const TableRef& e) {
            if (e->get("phase") == Value("pause")) ++pauses;
            if (e->get("phase") == Value("resume")) ++resumes;
        });
    run.platform->deliverKey("escape");
    run.platform->run(60);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 0);  // "Ready?" waits
    EXPECT_TRUE(run.overFrames.empty());
    run.platform->deliverKey("escape");
    run.platform->deliverKey("escape");  // a second press while it counts changes nothing
    run.platform->run(240);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(resumes, 1);
    run.platform->run(600);
    EXPECT_EQ(run.overFrames.size(), 1u);  // the run went on and ended
    const int after = pauses;
    run.platform->deliverKey("escape");  // an ended run is not the scene's to pause
    run.platform->run(2);
    EXPECT_EQ(pauses, after);
}

// --- the runner's --song --------------------------------------------------------------------

TEST(GameSceneRunner, SongFlagTakesAKnownTrackAndRefusesOthers) {
    const auto env = [](const std::string&) -> std::optional<std::string> { return "/tmp"; };
    const std::string res = resourceDir().string();
    auto ok = app::parseArguments({"--headless", "--resources", res, "--song", "density"}, env);
    ASSERT_TRUE(ok.options);
    EXPECT_EQ(ok.options->song, std::optional<std::string>("density"));
    auto bad = app::parseArguments({"--headless", "--resources", res, "--song", "densty"}, env);
    EXPECT_FALSE(bad.options);
    EXPECT_NE(bad.error.find("unknown track \"densty\""), std::string::npos);
    EXPECT_NE(bad.error.find("density, flux"), std::string::npos);
    EXPECT_FALSE(app::parseArguments({"--headless", "--resources", res, "--song"}, env).options);
}

// --- memory: a visit ends with its scene -----------------------------------------------------

/// A started game with the real stage and one more, empty scene to leave the game for.
struct VisitGame {
    VisitGame() : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        core::ModuleTable modules = app::gameModules();
        modules.add("com.kovira.scene.empty", [](core::Runtime&) { return Value(Table::make()); });
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        platform->run(1);  // start-up: the splash scene
        rt().module<events::Dispatcher>("Dispatcher")
            ->listen(rt().constant("LIGHT"), [this](const TableRef& e) {
                if (e->get("phase") == Value("correct")) ++hits;
            });
    }
    core::Runtime& rt() { return game->runtime(); }
    void show(const std::string& scene, int frames) {
        rt().lookup("Stage").object<plugin::stage::Stage>()->renderScene(scene);
        platform->run(static_cast<std::uint64_t>(frames));
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    int hits = 0;
};

// Leaving the game scene once left 48 of its display objects alive (the root group and
// its collection held each other, views and controllers too), and every launched disc
// its wrapper group; three visits left 144.
TEST(GameSceneRun, AVisitWithPlayFreesEveryDisplayObjectItMade) {
    VisitGame g;
    g.show("empty", 5);
    const std::size_t before = platform::DisplayObject::liveCount();
    app::Autoplayer player(g.rt());
    for (int visit = 1; visit <= 3; ++visit) {
        SCOPED_TRACE(visit);
        g.rt().module<core::Data>("Data")->set("currentSong", visit == 2 ? "flux" : "density");
        const int hitsBefore = g.hits;
        g.show("game", 900);  // 15 s: the run starts, discs are flung and hit their panels
        EXPECT_GT(g.hits, hitsBefore + 5);
        EXPECT_GT(platform::DisplayObject::liveCount(), before + 40);
        auto root = g.rt().lookup("Stage").object<plugin::stage::Stage>()->getCurrentScene();
        ASSERT_TRUE(root);
        // Discs that went (flung, matched, removed) left the collection with the tree.
        for (const auto& entry : root->collection()->items()) {
            auto shown = plugin::stage::displayedObject(entry);
            EXPECT_TRUE(shown && !shown->removed()) << entry;
        }
        // The views and their controllers, watched weakly, must all go with the scene.
        std::vector<std::pair<std::string, std::weak_ptr<Object>>> watched;
        for (const auto& [key, entry] : root->collection()->fields()) {
            if (key == "stage") continue;
            auto object = entry.object<Object>();
            if (!object) continue;
            watched.emplace_back(key, object);
            if (auto controllers = object->get("_controllerReference").table())
                for (const auto& c : controllers->items())
                    if (auto o = c.object<Object>()) watched.emplace_back(key + " controller", o);
        }
        watched.emplace_back("root", std::static_pointer_cast<Object>(root));
        root.reset();
        g.show("empty", 60);  // the game scene fades out over 500 ms
        for (const auto& [name, weak] : watched)
            EXPECT_TRUE(weak.expired()) << name << " held " << weak.use_count();
        EXPECT_EQ(platform::DisplayObject::liveCount(), before);
    }
}

}  // namespace
}  // namespace kovira::test
