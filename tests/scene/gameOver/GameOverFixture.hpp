#pragma once
// A whole game started on a track (as `kovira --song NAME`), headless, on the real
// stage, recording every dispatched event and every platform line with its frame, so
// that tests can drive the game-over screen and the share menu through real touches.

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Autoplayer.hpp"
#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Browser.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {

/// One line of what the game did: a dispatched event (`name` the event's, `phase`) or a
/// platform call (`name` "platform", `service`, `operation`, `args`).
struct Line {
    std::uint64_t frame = 0;
    std::string name, phase, service, operation;
    TableRef record;
};

constexpr const char* kSite = "https://kovira.example/";
constexpr const char* kStore = "https://apps.example/kovira";

struct OverRun {
    /// `modules` may add stand-ins (a title scene) to the game's modules.
    OverRun(const std::string& song, platform::DeviceProfile device = platform::desktopProfile(),
            std::function<void(core::ModuleTable&)> modules = {})
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        platform->console().capture();
        // The temporary folder follows TMPDIR; the links are settings from the environment.
        const auto tmp = docs.path() / "tmp";
        std::filesystem::create_directories(tmp);
        if (const char* old = std::getenv("TMPDIR")) oldTmp = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("KOVIRA_SITE_URL", kSite, 1);
        ::setenv("KOVIRA_IOS_URL", kStore, 1);
        platform->browser().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        platform->setCallObserver([this](const std::string& s, const std::string& o, const TableRef& a) {
            lines.push_back({platform->frame(), "platform", "", s, o, a});
        });
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.song = song;
        options.trace = [this](const TableRef& e) {
            // A copy, as the record is shared and reused; without the collection, so that
            // the log keeps no display object alive.
            auto copy = e->shallowCopy();
            copy->set("collection", Value());
            lines.push_back(
                {platform->frame(), e->get("name").toString(), e->get("phase").toString(), "", "", copy});
        };
        core::ModuleTable table = app::gameModules();
        if (modules) modules(table);
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(table));
    }
    ~OverRun() {
        player.reset();
        game.reset();
        if (oldTmp)
            ::setenv("TMPDIR", oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ::unsetenv("KOVIRA_SITE_URL");
        ::unsetenv("KOVIRA_IOS_URL");
    }

    core::Runtime& rt() { return game->runtime(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    events::Dispatcher& dispatcher() { return *rt().module<events::Dispatcher>("Dispatcher"); }
    plugin::stage::Stage& stage() { return *rt().lookup("Stage").object<plugin::stage::Stage>(); }

    /// Runs until `done` holds (checked after each frame); false when `limit` ran out.
    bool runUntil(const std::function<bool()>& done, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            platform->run(1);
        }
        return done();
    }
    /// The live root groups whose collection has `key`, oldest first.
    std::vector<std::shared_ptr<plugin::stage::RootGroup>> roots(const char* key) {
        std::vector<std::shared_ptr<plugin::stage::RootGroup>> out;
        for (const auto& r : stage().liveRootGroups())
            if (!r->removed() && !r->collection()->get(key).isNil()) out.push_back(r);
        return out;
    }
    /// The game-over overlay on the screen now (null when none).
    std::shared_ptr<plugin::stage::RootGroup> overlay() {
        auto list = roots("levelText");
        return list.empty() ? nullptr : list.back();
    }
    platform::DisplayObjectRef entry(const char* key) {
        auto o = overlay();
        return o ? o->collection()->get(key).object<platform::DisplayObject>() : nullptr;
    }
    /// Runs until the overlay is there and takes touches.
    void untilReady() {
        EXPECT_TRUE(runUntil([&] { return overlay() != nullptr; }));
        EXPECT_TRUE(runUntil([&] { return overlay() && overlay()->allowTouch(); }, 60));
    }

    /// A tap (began, then ended) at a content point, delivered at the Input stage of the
    /// next frame as the back ends deliver touches; that frame is run.
    void tap(double x, double y, std::uint64_t id = 5) {
        auto hook = std::make_shared<platform::ListenerId>();
        *hook = platform->addFrameHook(platform::FrameStage::Input, [this, hook, x, y, id] {
            platform->removeFrameHook(*hook);
            platform->deliverTouch({platform::TouchPhase::Began, x, y, id});
            platform->deliverTouch({platform::TouchPhase::Ended, x, y, id});
        });
        platform->run(1);
    }
    /// A tap on an object at a point of its own frame.
    void tapOn(const platform::DisplayObjectRef& o, double lx = 0, double ly = 0) {
        ASSERT_TRUE(o);
        const auto p = o->localToContent({lx, ly});
        tap(p.x, p.y);
    }
    /// An empty part of the overlay: well below TRY AGAIN, clear of the side buttons.
    void tapBackdrop() {
        tap(rt().lookup("centerX").asNumber() + 150, rt().lookup("screenBottom").asNumber() - 20);
    }

    std::vector<Line> find(const std::string& name, const std::string& phaseOrService,
                           const std::string& operation = "") const {
        std::vector<Line> out;
        for (const auto& l : lines) {
            if (l.name != name) continue;
            if (name == "platform"
                    ? l.service != phaseOrService || (!operation.empty() && l.operation != operation)
                    : !phaseOrService.empty() && l.phase != phaseOrService)
                continue;
            out.push_back(l);
        }
        return out;
    }
    /// The platform lines of analytics events of that name.
    std::vector<Line> logged(const std::string& event) const {
        std::vector<Line> out;
        for (const auto& l : find("platform", "analytics", "log"))
            if (l.record->get("event") == Value(event)) out.push_back(l);
        return out;
    }
    /// The frames at which a sound file started.
    std::vector<std::uint64_t> played(const std::string& file) const {
        std::vector<std::uint64_t> out;
        for (const auto& l : find("platform", "audio", "playSFX"))
            if (l.record->get("file") == Value(file)) out.push_back(l.frame);
        return out;
    }
    /// The renders of a scene or overlay (STAGE.render lines naming it).
    std::vector<Line> renders(const std::string& scene) const {
        std::vector<Line> out;
        for (const auto& l : find("stageEvent", "render"))
            if (l.record->get("scene") == Value(scene)) out.push_back(l);
        return out;
    }
    /// The game-network requests of a command.
    std::vector<TableRef> requests(const std::string& command) const {
        std::vector<TableRef> out;
        for (const auto& l : find("platform", "gameNetwork", "request"))
            if (l.record->get("command") == Value(command)) out.push_back(l.record);
        return out;
    }

    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::unique_ptr<app::Autoplayer> player;
    std::vector<Line> lines;
    std::vector<std::string> opened;
    std::optional<std::string> oldTmp;
};

/// A device profile with another language.
inline platform::DeviceProfile speaking(platform::DeviceProfile d, const std::string& language) {
    d.language = language;
    return d;
}

inline platform::DeviceProfile iphone() { return *platform::findDeviceProfile("iphone"); }

}  // namespace kovira::test
