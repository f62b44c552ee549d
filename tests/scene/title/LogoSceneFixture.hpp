#pragma once
// A started game (headless, 480 × 320 content units in landscape) whose title scene is
// a small stand-in holding only the logo, the clouds and the dot pattern, rendered by
// the real Stage from the splash on, and a second, empty scene to leave it for. Like the
// game's title scene, the stand-in kills the loop "title" when the stage changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.hpp"
#include "display/Atlas.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "plugin/Stage/StageSupport.hpp"
#include "scene/title/vLogo.hpp"
#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

namespace kovira::test {

inline core::ModuleTable logoSceneModules() {
    core::ModuleTable table = app::gameModules();
    table.add("com.kovira.scene.title", [](core::Runtime& rt) {
        auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
        // The listener's own registration is held weakly: a captured Value would make
        // the two keep each other alive when no change comes.
        auto self = std::make_shared<std::weak_ptr<Function>>();
        std::weak_ptr<events::Dispatcher> weak = dispatcher;
        const Value registration =
            dispatcher->listen(rt.constant("STAGE"), [&rt, self, weak](const TableRef& e) {
                if (e->get("phase") != Value("change")) return;
                if (auto loop = rt.module<util::Loop>("Loop")) loop->kill("title");
                if (auto d = weak.lock(); d && !self->expired())
                    d->unsubscribe(rt.constant("STAGE"), Value(self->lock()));
                self->reset();
            });
        *self = registration.asFunction();
        return Value(Table::record(
            {{"logo", "~vLogo"}, {"particles", "~vBackgroundParticles"}, {"dots", "~vBackgroundPattern"}}));
    });
    table.add("com.kovira.scene.away", [](core::Runtime&) { return Value(Table::record({})); });
    return table;
}

struct LogoScene {
    LogoScene() : platform(platform::makeHeadlessPlatform(threeByTwoDevice())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        game = std::make_unique<app::KoviraGame>(*platform, options, logoSceneModules());
        platform->run(1);  // the start event: the data loads and the splash begins
        dispatcher().listen(rt().constant("STAGE"), [this](const TableRef& e) {
            if (e->get("phase") == Value("ready") && e->get("target") == Value("com.kovira.scene.title")) {
                readyAt = platform->now();
                ++readies;
            }
        });
    }

    core::Runtime& rt() { return game->runtime(); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    plugin::stage::Stage& stage() { return *rt().lookup("Stage").object<plugin::stage::Stage>(); }
    display::Atlas& atlas() { return *rt().module<display::Atlas>("Atlas"); }
    platform::DisplaySystem& display() { return platform::DisplaySystem::of(*platform); }

    /// Runs frames until the title has been ready `count` times (the splash asks for it
    /// about 3.4 s in); fails the test after a minute of frames.
    void untilTitle(int count = 1) {
        for (int i = 0; i < 3600 && readies < count; ++i) platform->run(1);
        ASSERT_EQ(readies, count) << platform->console().capturedText();
    }
    /// Runs every frame up to the one at `ms` after the last STAGE.ready of the title.
    void runTo(double ms) {
        while (platform->now() <= readyAt + ms + 1e-6) platform->run(1);
    }
    /// Ms since the last STAGE.ready of the title.
    double sinceReady() const { return platform->now() - readyAt; }

    Value entry(const std::string& name) { return stage().getCurrentScene()->collection()->get(name); }
    std::shared_ptr<scene::title::LogoView> logo() { return entry("logo").object<scene::title::LogoView>(); }
    platform::GroupRef particles() { return entry("particles").object<platform::Group>(); }
    platform::GroupRef dots() { return entry("dots").object<platform::Group>(); }

    /// Where test screenshots go.
    static std::filesystem::path shot(const std::string& name) {
        const auto dir = std::filesystem::path(KOVIRA_BINARY_DIR) / "test-shots";
        std::filesystem::create_directories(dir);
        return dir / name;
    }
    /// Writes the screen as it stands to build/test-shots/<name>; gives whether it worked.
    bool capture(const std::string& name) {
        bool written = false;
        display().capture(shot(name).string(), [&](bool ok) { written = ok; });
        platform->run(1);
        return written;
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    double readyAt = 0;
    int readies = 0;
};

}  // namespace kovira::test
