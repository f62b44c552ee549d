#pragma once
// A started game (headless, English, a clean documents folder) whose title scene is a
// small stand-in holding only a full-screen backdrop, the level ring and the "LEVEL
// SELECT" title, rendered by the real stage from the real modules. Touches go in
// through the platform as a person's do.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.hpp"
#include "controller/LightPanel.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/title/cLevelRing.hpp"
#include "scene/title/vLevelRing.hpp"
#include "support/TestRuntime.hpp"
#include "util/Audio.hpp"

namespace kovira::test {

struct LevelRingScene {
    /// Boots the game; nothing is shown until `enter`.
    explicit LevelRingScene(platform::DeviceProfile device = englishDesktop()) {
        platform = platform::makeHeadlessPlatform(std::move(device));
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        // The splash is left out: the test shows the title when it is ready.
        auto modules = test::gameModulesWithoutSplash();
        modules.add("com.kovira.scene.title", [](core::Runtime& rt) {
            auto metric = [&rt](const char* name) { return rt.lookup(name).number().value_or(0); };
            auto backdrop = Table::record({{"type", "rect"},
                                           {"width", metric("screenWidth")},
                                           {"height", metric("screenHeight")},
                                           {"x", metric("centerX")},
                                           {"y", metric("centerY")},
                                           {"color", Table::list({0, 0, 0})},
                                           {"z", -1}});
            return Value(Table::record({{"backdrop", backdrop},
                                        {"levelRing", "~vLevelRing"},
                                        {"levelSelectText", "~vLevelSelect"}}));
        });
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        platform->run(1);  // the start event: the data file loads, the tracks are seeded
        dispatcher().listen(Value("navRing"),
                            [this](const TableRef& e) { navRing.push_back(e->shallowCopy()); });
    }

    static platform::DeviceProfile englishDesktop() {
        auto device = platform::desktopProfile();
        device.language = "en";
        return device;
    }

    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    plugin::stage::Stage& stage() { return *rt().lookup("Stage").object<plugin::stage::Stage>(); }
    double metric(const char* name) { return rt().lookup(name).asNumber(); }

    /// Stores the best times, then shows the title scene (the controllers read them then).
    void enter(const std::map<std::string, double>& bests = {}, const std::string& language = "en") {
        data().set("language", language);
        for (const auto& [song, best] : bests) data().set("scores." + song, best);
        stage().renderScene("title");
        ring = collection()->get("levelRing").object<scene::title::LevelRingView>();
        ASSERT_TRUE(ring);
        auto refs = ring->get("_controllerReference").table();
        ASSERT_TRUE(refs && refs->length() == 1);
        controller = refs->at(1).object<scene::title::cLevelRing>();
        ASSERT_TRUE(controller);
    }
    /// What the title scene does after PLAY: shows the ring and activates it.
    void activate() {
        ring->isVisible = true;
        const Value activate = collection()->get("levelRing").get("activate");
        ASSERT_TRUE(activate.isFunction());
        activate.call();
        settle();
    }
    TableRef collection() { return stage().getCurrentScene()->collection(); }
    Value sceneObject() { return Value(std::static_pointer_cast<Object>(stage().getCurrentScene())); }

    /// Runs until the turn in progress has ended (its tween lasts 200 ms).
    void settle() { platform->run(15); }

    void touch(platform::TouchPhase phase, double x, double y) {
        platform->deliverTouch(platform::TouchInput{phase, x, y, 7});
    }
    /// A press, a move and a release `dx` units to the right of the press (on the
    /// backdrop, at mid-height), then the turn's end.
    void drag(double dx) {
        const double x = metric("centerX") - dx / 2, y = metric("centerY");
        touch(platform::TouchPhase::Began, x, y);
        platform->run(1);
        touch(platform::TouchPhase::Moved, x + dx, y);
        platform->run(1);
        touch(platform::TouchPhase::Ended, x + dx, y);
        settle();
    }
    void swipeRight() { drag(60); }
    void swipeLeft() { drag(-60); }
    void tap() { drag(3); }

    std::shared_ptr<controller::LightPanel> topPanel() {
        return ring->panel(
            static_cast<std::size_t>(scene::title::levelRing::topPanel(controller->position())));
    }
    std::shared_ptr<controller::LightPanel> panelLeftOfTop() {
        return ring->panel(static_cast<std::size_t>(
            scene::title::levelRing::leftOf(scene::title::levelRing::topPanel(controller->position()))));
    }
    std::shared_ptr<controller::LightPanel> panelRightOfTop() {
        return ring->panel(static_cast<std::size_t>(
            scene::title::levelRing::rightOf(scene::title::levelRing::topPanel(controller->position()))));
    }
    std::string text(const platform::DisplayObjectRef& label) { return label->get("text").toString(); }
    /// Effects playing now (music uses the two reserved channels).
    int effectsPlaying() {
        auto& channels = rt().module<util::Audio>("Audio")->channels();
        int n = 0;
        for (int c = util::Audio::kFirstMusicChannel + util::Audio::kMusicChannels; c <= 32; ++c)
            n += channels.isChannelActive(c) ? 1 : 0;
        return n;
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::shared_ptr<scene::title::LevelRingView> ring;
    std::shared_ptr<scene::title::cLevelRing> controller;
    std::vector<TableRef> navRing;  // copies of the "navRing" records sent
};

/// A colour's rgb as the display holds it.
inline platform::Color rgbOf(core::Runtime& rt, const std::string& name) {
    auto rgb = rt.lookup("COLORS").get(name).get("rgb").asTable();
    return {static_cast<float>(rgb->at(1).asNumber()), static_cast<float>(rgb->at(2).asNumber()),
            static_cast<float>(rgb->at(3).asNumber()), 1};
}
inline platform::Color greyOf(double level) {
    const auto v = static_cast<float>(level);
    return {v, v, v, 1};
}

}  // namespace kovira::test
