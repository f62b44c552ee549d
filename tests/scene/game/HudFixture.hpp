#pragma once
// A started game (data loaded, colours and constants set) with the HUD view inside a
// scene group on the display's stage and its controller listening, the sound recorded.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "scene/game/cHud.hpp"
#include "scene/game/vHud.hpp"
#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

namespace kovira::test {

struct HudGame {
    explicit HudGame(const std::string& song = "density", double best = 0,
                     platform::DeviceProfile device = platform::desktopProfile())
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        // No splash: its change to the title 3.4 s in would end the run under test.
        auto modules = test::gameModulesWithoutSplash();
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        platform->run(1);  // the start event: the data file loads
        data().set("currentSong", song);
        data().set("scores." + song, best);

        sceneGroup = rt().module<display::Display>("Display")->newGroup();
        platform::DisplaySystem::of(*platform).stage()->insert(sceneGroup);
        view = scene::game::newHudView(rt());
        sceneGroup->insert(view);

        scene::game::HudAudio audio;
        audio.playSFX = [this](const std::string& path) { samples.push_back(path); };
        audio.setMusicVolume = [this](double v) { volumes.push_back(v); };
        hud = scene::game::cHud::create(rt(), view, audio);

        dispatcher().listen(Value(events::group(rt(), "GAME")), [this](const TableRef& e) {
            if (e->get("phase") == Value("over")) ++overs;
        });
        dispatcher().listen(Value(events::group(rt(), "DATA")), [this](const TableRef& e) {
            if (e->get("phase") == Value("save")) ++saves;
        });
    }

    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    util::Loop& loop() { return *rt().module<util::Loop>("Loop"); }
    TableRef event(const std::string& group, const std::string& phase) {
        return events::phase(rt(), group, phase);
    }
    void send(const std::string& group, const std::string& phase) { dispatcher().send(event(group, phase)); }
    platform::DisplayObjectRef element(const char* name) {
        return view->get("collection").get(name).object<platform::DisplayObject>();
    }

    void stage(const std::string& phase, bool isDefaultOrientation = true) {
        dispatcher().send(Table::record(
            {{"name", "stageEvent"}, {"phase", phase}, {"isDefaultOrientation", isDefaultOrientation}}));
    }
    /// GAME.init, then frames until the bars have grown and the clock runs.
    void startRun(const char* phase = "init") {
        send("GAME", phase);
        for (int i = 0; i < 60 && !hud->running(); ++i) platform->run(1);
    }
    /// A correct hit by a disc of the named colour, delivered now (between frames).
    void hit(const std::string& color = "red") {
        auto e = event("LIGHT", "correct");
        e->set("color", rt().lookup("COLORS").get(color));
        dispatcher().send(e);
    }
    /// Frames until elapsed reaches `hundredths`, a hit every `hitEvery` frames.
    void playUntil(double hundredths, int hitEvery = 30) {
        for (int frame = 1; hud->elapsed() < hundredths; ++frame) {
            platform->run(1);
            if (frame % hitEvery == 0) hit();
        }
    }
    std::string savedFile() { return test::readFile(data().filePath()); }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    platform::GroupRef sceneGroup;
    platform::GroupRef view;
    std::shared_ptr<scene::game::cHud> hud;
    std::vector<std::string> samples;
    std::vector<double> volumes;
    int overs = 0;
    int saves = 0;
};

}  // namespace kovira::test
