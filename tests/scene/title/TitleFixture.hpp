#pragma once
// A whole game booted headless from a clean documents folder, as a player starts it:
// the splash, then the title scene. Views of the title scene that other work brings
// (the logo, the clouds, the dot pattern) are stood in for by simple modules only
// while the game's module table lacks them, so these tests hold once the real ones
// are there.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "platform/Browser.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/title/SceneTouch.hpp"
#include "scene/title/cNavRing.hpp"
#include "scene/title/vNavRing.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {

/// What the stand-ins saw (nothing yet; kept so that fixtures can grow).
struct TitleStandIns {};

inline core::ModuleTable titleModules(TitleStandIns&) {
    core::ModuleTable table = app::gameModules();
    auto group = [](core::Runtime& rt, std::initializer_list<std::pair<std::string, Value>> fields) {
        auto g = rt.module<display::Display>("Display")->newGroup();
        for (const auto& [k, v] : fields) g->set(k, v);
        return g;
    };
    auto add = [&](const std::string& name, std::function<Value(core::Runtime&)> make) {
        const std::string path = "com.kovira.scene.title." + name;
        if (!table.has(path))
            table.add(path, [make](core::Runtime& rt) {
                return Value::function([make, &rt](const Args&) { return make(rt); });
            });
    };
    add("vBackgroundPattern", [group](core::Runtime& rt) { return Value(group(rt, {{"z", -1}})); });
    add("vBackgroundParticles", [group](core::Runtime& rt) { return Value(group(rt, {{"z", -2}})); });
    add("vLogo", [group](core::Runtime& rt) {
        auto logo = group(rt, {});
        rt.module<display::Display>("Display")->newRect(
            {Value(std::static_pointer_cast<Object>(logo)), 0, 0, 200, 60});
        logo->x = rt.lookup("centerX").asNumber();
        logo->y = rt.lookup("screenHeight").asNumber() * 0.25;
        return Value(logo);
    });
    return table;
}

/// One platform call as the trace sees it: service, operation and arguments.
struct PlatformCall {
    std::string service, operation;
    TableRef args;
};

struct TitleGame {
    /// `boot` may change the start-up options (a start flag) before the game boots.
    explicit TitleGame(platform::DeviceProfile device = platform::desktopProfile(),
                       const std::function<void(app::BootOptions&)>& boot = {})
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        platform->setCallObserver([this](const std::string& s, const std::string& o, const TableRef& a) {
            calls.push_back({s, o, a});
        });
        platform->browser().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.trace = [this](const TableRef& e) {
            const Value name = e->get("name");
            std::string line =
                name.toString() + " " + e->get("phase").toString() + " " + e->get("value").toString();
            if (name == Value("stageEvent")) line += " " + e->get("target").toString();
            events.push_back({line, platform->frame(), platform->now()});
        };
        if (boot) boot(options);
        game = std::make_unique<app::KoviraGame>(*platform, options, titleModules(standIns));
    }

    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    std::shared_ptr<plugin::stage::Stage> stage() {
        return rt().lookup("Stage").object<plugin::stage::Stage>();
    }
    TableRef collection() { return stage()->getCurrentScene()->collection(); }
    std::shared_ptr<scene::title::NavRingView> ring() {
        return collection()->get("navRing").object<scene::title::NavRingView>();
    }
    std::shared_ptr<scene::title::cNavRing> ringController() {
        return ring()->get("_controllerReference").at(1).object<scene::title::cNavRing>();
    }
    std::string console() const { return platform->console().capturedText(); }
    std::string label() { return ring()->buttonLabel()->get("text").toString(); }

    struct Seen {
        std::string line;
        std::uint64_t frame;
        double time;
    };
    /// The first event whose line starts with `prefix` (null when none).
    const Seen* find(const std::string& prefix) const {
        for (const auto& e : events)
            if (e.line.rfind(prefix, 0) == 0) return &e;
        return nullptr;
    }
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Seen& e) { return e.line.rfind(prefix, 0) == 0; }));
    }
    void runUntil(const std::string& prefix, int limit = 600) {
        for (int i = 0; i < limit && !find(prefix); ++i) platform->run(1);
    }
    /// Runs from start-up to the title taking touches ("animationEnded").
    void toTitle() {
        runUntil("navRing animationEnded");
        platform->run(1);
    }

    void touch(platform::TouchPhase phase, double x, double y) {
        platform::TouchInput t;
        t.phase = phase;
        t.x = x;
        t.y = y;
        t.id = 1;
        platform->deliverTouch(t);
    }
    /// A press at (x, y), a move to x + dx and a release there, then the frames of a
    /// turn (`settle` frames).
    void swipe(double dx, double x = 240, double y = 160, int settle = 15) {
        touch(platform::TouchPhase::Began, x, y);
        platform->run(1);
        if (dx != 0) {
            touch(platform::TouchPhase::Moved, x + dx, y);
            platform->run(1);
        }
        touch(platform::TouchPhase::Ended, x + dx, y);
        platform->run(settle);
    }
    void tap(double x = 240, double y = 160, int settle = 2) { swipe(0, x, y, settle); }

    std::vector<PlatformCall> callsOf(const std::string& service, const std::string& operation) const {
        std::vector<PlatformCall> out;
        for (const auto& c : calls)
            if (c.service == service && c.operation == operation) out.push_back(c);
        return out;
    }

    TempDir docs;
    TitleStandIns standIns;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::vector<Seen> events;
    std::vector<PlatformCall> calls;
    std::vector<std::string> opened;
};

}  // namespace kovira::test
