#include "app/Startup.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "app/Modules.hpp"
#include "app/OwedPosts.hpp"
#include "app/ResourceSearch.hpp"
#include "app/ShippedFiles.hpp"
#include "app/Speak.hpp"
#include "app/Tables.hpp"
#include "controller/BeatManager.hpp"
#include "core/Constants.hpp"
#include "core/Data.hpp"
#include "core/OptionsFile.hpp"
#include "display/Atlas.hpp"
#include "display/Fonts.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "io/Dropbox.hpp"
#include "io/Resources.hpp"
#include "platform/Downloads.hpp"
#include "platform/FacebookLibrary.hpp"
#include "platform/Services.hpp"
#include "platform/audio/AudioChannels.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/gameOver/gameOver.hpp"
#include "util/Audio.hpp"
#include "util/Print.hpp"

namespace kovira::app {

namespace {

std::filesystem::path defaultDocumentsDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "kovira";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "kovira";
    return std::filesystem::temp_directory_path() / "kovira";
}

core::Paths pathsFor(const BootOptions& options) {
    core::Paths paths;
    paths.resources = options.resourceDir.empty() ? defaultResourceDir() : options.resourceDir;
    paths.documents = options.documentsDir.empty() ? defaultDocumentsDir() : options.documentsDir;
    paths.temporary = std::filesystem::temp_directory_path();
    return paths;
}

/// Whether the scene showing is the title screen: its collection has an entry `logo`.
bool currentSceneHasLogo(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    auto scene = stage ? stage->getCurrentScene() : nullptr;
    return scene && scene->collection() && scene->collection()->has("logo");
}

}  // namespace

KoviraGame::KoviraGame(platform::Platform& platform, const BootOptions& options, core::ModuleTable modules)
    : platform_(platform), options_(options) {
    auto paths = pathsFor(options);
    std::string problem;
    settings_ = Settings::load(paths.resources, &problem);
    if (!problem.empty()) platform.console().notice(problem);
    runtime_ = std::make_unique<core::Runtime>(platform, std::move(modules), std::move(paths));
    startUp();
}

KoviraGame::~KoviraGame() {
    // The scene showing (and any overlay) goes while the runtime its controllers work
    // through still exists: removal cuts the ties that would otherwise keep it alive.
    auto& stage = *platform::DisplaySystem::of(platform_).stage();
    for (auto& child : std::vector<platform::DisplayObjectRef>(stage.children())) child->removeSelf();
}

void KoviraGame::startUp() {
    core::Runtime& rt = *runtime_;
    auto& globals = *rt.globals();

    // 1. The desktop has no status bar to hide; the phones' bridges would hide it here.

    // 2-3. The start-up language, exactly as the device reports it or else English.
    TableRef languages = makeLanguages();
    const std::string language = startupLanguage(platform_.device().language, *languages);
    startupLanguage_ = language;
    globals.set("Defaults", Table::record({{"music", true},
                                           {"sfx", true},
                                           {"language", language},
                                           {"first", true},
                                           {"songs", Table::make()},
                                           {"scores", Table::make()},
                                           // What the game service has accepted (core/Posted.hpp).
                                           {"posted", Table::make()}}));

    // 4. The advert service is published as the global `ads` once its bridge exists.

    // 5. The registry: `u`, `_C` and the core group.
    rt.registry().load();
    if (options_.trace) rt.module<events::Dispatcher>("Dispatcher")->setTraceHook(options_.trace);
    auto& C = *rt.C();

    // 6. The build's flags and version.
    C.set("VERBOSE", false);
    C.set("NOOK", false);
    C.set("AMAZON", false);
    C.set("VERSION", 1.01);

    // 7. Every module of the manifest: screen metrics, content scale, loops, audio.
    rt.registry().extend();
    // What the game ships with is checked before anything uses it.
    checkShippedFiles(rt);

    // 8. The global sprite sheet.
    C.set("SPRITES", Value(rt.module<display::Atlas>("Atlas")->open("img/spritesGlobal")));
    C.set("PACKAGE", "com.kovira.");
    C.set("LAYOUT", false);
    // A development build fetches the charts from Dropbox with the setting DROPBOX
    // ("true"); the game as shipped leaves it unset, so false.
    C.set("DROPBOX", settings_.flag("DROPBOX"));
    C.set("IOS_URL", settings_.get("IOS_URL"));
    C.set("ANDROID_URL", "");
    // Links the front end opens or shares: the soundtrack album's store page and the
    // game's web site (empty when not configured: the browser then opens nothing).
    C.set("SOUNDTRACK_URL", settings_.get("SOUNDTRACK_URL"));
    C.set("SITE_URL", settings_.get("SITE_URL"));
    // The more-games service (index and feedback form, an address ending in "/") and
    // the maker's pages its footer links to; empty: the menu stays on "LOADING".
    C.set("MOREGAMES_URL", settings_.get("MOREGAMES_URL"));
    C.set("MOREGAMES_TWITTER_URL", settings_.get("MOREGAMES_TWITTER_URL"));
    C.set("MOREGAMES_FACEBOOK_URL", settings_.get("MOREGAMES_FACEBOOK_URL"));
    C.set("MOREGAMES_GOOGLEPLUS_URL", settings_.get("MOREGAMES_GOOGLEPLUS_URL"));
    // The Dropbox client's hosts (scheme included) and callback address.
    for (const char* name :
         {"DROPBOX_API_HOST", "DROPBOX_CONTENT_HOST", "DROPBOX_WEB_HOST", "DROPBOX_CALLBACK_URL"})
        C.set(name, settings_.get(name));
    C.set("LANGUAGES", languages);

    // 9. A screen at most 640 device pixels wide is small.
    const double screenWidth = rt.lookup("screenWidth").asNumber();
    const double scale = rt.lookup("scale").asNumber();
    C.set("SMALLSCREEN", std::ceil(screenWidth / scale - 1e-9) <= 640);

    // 10. The button, close and match sounds, loaded whole.
    C.set("UNLOCK_TIME", 3000);
    if (auto audio = rt.module<util::Audio>("Audio")) {
        C.set("BUTTON_SFX", Value(audio->loadSound("sfx/Throb067.mp3")));
        C.set("CLOSE_SFX", Value(audio->loadSound("sfx/Throb009.mp3")));
        C.set("MATCH_SFX", Value(audio->loadSound("sfx/Throb068.mp3")));
    }

    // 11. The fonts.
    auto fonts = rt.module<display::Fonts>("Fonts");
    fonts->init("Chalet-LondonNineteenSeventy", "chalet", 0, 0);
    fonts->bitmap("img/spritesGlobal", "chaletBitmap", 1);

    // 12. The plug-ins, in this order; a plug-in whose module is not part of this
    // build yet (Text, Localizer, Stage are still being written) is passed over.
    const std::pair<const char*, TableRef> plugins[] = {
        {"Text", nullptr},
        {"Localizer", Table::record({{"model", "model/translations"}, {"debug", false}})},
        {"Stage", Table::record({{"defaultOrientation", "landscape"}})},
        {"Leaderboard", Table::record({{"model", "model/leaderboards.json"}})},
        {"Flurry", nullptr},
    };
    for (const auto& [name, options] : plugins) {
        if (!rt.modules().has(std::string("com.plugin.") + name + ".plugin")) continue;
        rt.registry().plugin(name, options ? Value(options) : Value());
    }
    for (const auto& [name, options] : options_.plugins) rt.registry().plugin(name, options);

    // 13. The Facebook application and its hosts.
    C.set("FACEBOOK_ID", settings_.get("FACEBOOK_ID"));
    // The desktop's Facebook library talks to these hosts (the plug-in is not loaded by
    // the game; an application that loads it finds the library set up).
    auto& facebook = platform_.attachment<platform::FacebookLibrary>();
    facebook.setGraphHost(settings_.get("FACEBOOK_GRAPH_HOST"));
    facebook.setDialogHost(settings_.get("FACEBOOK_DIALOG_HOST"));
    rt.u()->set("speak", makeSpeak(rt, settings_.get("TTS_URL")));
    // The size cap of every download (bytes); the platform's own when not set.
    if (const std::string cap = settings_.get("DOWNLOAD_MAX_BYTES"); !cap.empty()) {
        std::uint64_t bytes = 0;
        const auto [end, ec] = std::from_chars(cap.data(), cap.data() + cap.size(), bytes);
        if (ec == std::errc() && end == cap.data() + cap.size() && bytes > 0)
            rt.platform().downloads().setMaxBytes(bytes);
        else
            rt.warn(
                "settings: DOWNLOAD_MAX_BYTES must be a whole number of bytes above 0; the default cap "
                "applies");
    }

    // 14. The panel colours.
    C.set("COLORS", makeColors());

    // 15. The data file's defaults.
    rt.module<core::Data>("Data")->defaults();

    // 16. The localiser registered "en"; the start-up language is set by translating.
    if (const Value localizer = rt.u()->get("Localizer"); !localizer.isNil())
        localizer.get("translate").call({Value(language)});

    // 17. The application events (suspend, resume, exit).
    appListener_ = platform_.onAppEvent([this](platform::AppEvent e) { onAppEvent(e); });
}

void KoviraGame::onAppEvent(platform::AppEvent e) {
    core::Runtime& rt = *runtime_;
    auto data = rt.module<core::Data>("Data");
    auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
    switch (e) {
        case platform::AppEvent::Start: {
            dataLoaded_ = dispatcher->connect(rt.constant("DATA"), [this, &rt](const TableRef& event) {
                if (Value(event) != Value(events::phase(rt, "DATA", "load"))) return;
                dataLoaded_.reset();
                // A start-up that cannot complete ends the program: a black screen that
                // goes on, and then saves half-seeded data at exit, would be worse.
                try {
                    startGame();
                } catch (const std::exception& e) {
                    startFailure_ = e.what();
                    platform_.console().notice("kovira: start-up failed: " + startFailure_);
                    platform_.requestExit();
                }
            });
            data->load();
            break;
        }
        case platform::AppEvent::Suspend:
            if (auto audio = rt.module<util::Audio>("Audio")) audio->channels().pause(0);
            break;
        case platform::AppEvent::Resume:
            if (auto audio = rt.module<util::Audio>("Audio")) {
                // Effects cut by the suspend are not picked up again; their channels are freed.
                audio->stopPausedEffects();
                if (currentSceneHasLogo(rt)) audio->channels().resume(audio->currentBackgroundChannel());
            }
            break;
        case platform::AppEvent::Exit:
            // After a failed start-up the data in memory is not the game's to keep.
            if (startFailure_.empty()) exitSaveFailed_ = !data->save();
            break;
    }
}

void KoviraGame::applyAudioOffset() {
    core::Runtime& rt = *runtime_;
    auto clock = rt.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    if (!clock) return;
    double offset = platform_.attachment<platform::AudioChannels>().outputLatencyMs();
    if (const auto stored = rt.options().get().audioOffsetMs) offset = *stored;
    std::optional<double> elsewhere;
    if (const std::string set = settings_.get("audioOffsetMs"); !set.empty()) {
        char* end = nullptr;
        const double v = std::strtod(set.c_str(), &end);
        if (end && *end == '\0' && std::isfinite(v) && std::abs(v) <= kMaxAudioOffsetMs)
            offset = *(elsewhere = v);
        else
            rt.warn("Settings: audioOffsetMs must be a number of ms from -" +
                    std::to_string(int(kMaxAudioOffsetMs)) + " to " + std::to_string(int(kMaxAudioOffsetMs)) +
                    "; using the sound device's buffer");
    }
    if (options_.audioOffsetMs) offset = *(elsewhere = *options_.audioOffsetMs);
    rt.options().setAudioOffsetSetElsewhere(elsewhere);
    clock->setAudioOffset(offset);
}

void KoviraGame::applyOptions(const core::Options& now, const core::Options* before) {
    platform_.attachment<platform::AudioChannels>().setPlayerGains(now.musicVolume, now.effectsVolume);
    if (!before || before->audioOffsetMs != now.audioOffsetMs) applyAudioOffset();
}

void KoviraGame::startGame() {
    core::Runtime& rt = *runtime_;
    started_ = true;
    auto data = rt.module<core::Data>("Data");

    // 1. Physics: no gravity, 6 velocity and 16 position iterations a step.
    auto& physics = platform_.physics();
    physics.setGravity(0, 0);
    physics.setIterations(6, 16);
    physics.start();

    // 2. The game service and analytics, except in the simulator.
    Value facts = rt.lookup("Platform");
    auto flurry = rt.lookup("Flurry").object<plugin::Flurry>();
    if (!facts.get("simulator").truthy()) {
        if (auto board = rt.lookup("Leaderboard").object<plugin::Leaderboard>()) {
            // Once signed in, what an earlier run earned but never got through is posted.
            std::weak_ptr<core::Data> weakData = data;
            const double unlockTime = rt.constant("UNLOCK_TIME").number().value_or(3000);
            board->whenSignedIn([weakData, unlockTime](plugin::Leaderboard& b) {
                postOwed(b, weakData.lock(), unlockTime, scene::gameOver::GameOverScreen::kIlluminatedBest);
            });
            board->init();
        }
        if (flurry) {
            const bool ios = facts.get("ios").truthy();
            const bool ipad = facts.get("model") == Value("ipad");
            flurry->init(
                settings_.get(ios ? (ipad ? "FLURRY_KEY_IPAD" : "FLURRY_KEY_IOS") : "FLURRY_KEY_OTHER"));
        }
    }

    // 3. The first run seeds the best times and the track order; nothing is saved yet.
    // The track list is read first: without it there is nothing to seed, and `first`
    // must stay true so that the next start seeds once the file is back.
    if (data->get("first").truthy()) {
        Value list = io::load(rt, "model/songs.json");
        auto songs = list.get("songs").table();
        if (!songs) throw io::ResourceError("model/songs.json: no song list");
        if (flurry) flurry->log("Preferred Language", Table::record({{"code", startupLanguage_}}));
        data->set("first", false);
        for (std::size_t i = 1; i <= songs->length(); ++i) {
            const std::string name = songs->at(i).get("name").toString();
            data->set("scores." + name, 0);
            data->set("songs." + std::to_string(i), name);
        }
    }

    // 4. A development build connects the Dropbox client (published as `Dropbox`).
    if (rt.constant("DROPBOX").truthy()) {
        io::DropboxHosts hosts{
            rt.constant("DROPBOX_API_HOST").toString(), rt.constant("DROPBOX_CONTENT_HOST").toString(),
            rt.constant("DROPBOX_WEB_HOST").toString(), rt.constant("DROPBOX_CALLBACK_URL").toString()};
        if (hosts.api.empty() || hosts.content.empty() || hosts.web.empty())
            rt.print(
                "Dropbox: the DROPBOX_API_HOST, DROPBOX_CONTENT_HOST and DROPBOX_WEB_HOST settings are not "
                "all set");
        auto dropbox = std::make_shared<io::Dropbox>(rt, std::move(hosts));
        // The page the browser shows after the sign-in speaks the player's language.
        core::Runtime* runtime = &rt;
        dropbox->setTranslator([runtime](const std::string& english) {
            auto localizer = runtime->lookup("Localizer").object<plugin::Localizer>();
            return localizer ? localizer->lookup(Value(english)).toString() : english;
        });
        rt.u()->set("Dropbox", Value(dropbox));
        dropbox->connect(settings_.get("DROPBOX_KEY"), settings_.get("DROPBOX_SECRET"), "sandbox");
    }

    // The player's options, as stored; every change is saved and takes effect at once.
    // The beat clock counts behind the music by what the sound takes to be heard.
    optionsKept_ = core::keepOptions(rt);
    applyOptions(rt.options().get(), nullptr);
    optionsApplied_ = rt.options().listen(
        [this](const core::Options& now, const core::Options& before) { applyOptions(now, &before); });

    // 5. The headphones splash; --song goes straight to the game scene on that track instead.
    if (!options_.song.empty()) {
        data->set("currentSong", options_.song);
        plugin::stage::Stage::of(rt, "--song")->renderScene("game");
    } else if (auto stage = plugin::stage::Stage::published(rt)) {
        stage->renderScene("bestExperience");
    }

    // 6. Adverts on the phones only.
    const char* system = facts.get("ios").truthy()       ? "IOS"
                         : facts.get("android").truthy() ? "ANDROID"
                                                         : nullptr;
    if (system) {
        auto& services = platform_.services();
        auto print = rt.lookup("print").object<util::Print>();
        services.adsInit("admob", settings_.get(std::string("ADMOB_UNIT_") + system),
                         [print](const TableRef& e) {
                             if (!print || !e) return;
                             for (const auto& [k, v] : e->fields()) (*print)({k, v});
                         });
        services.adsInit("vungle", settings_.get(std::string("VUNGLE_APP_") + system));
    }
}

std::unique_ptr<Game> boot(platform::Platform& platform, const BootOptions& options) {
    return std::make_unique<KoviraGame>(platform, options, gameModules());
}

}  // namespace kovira::app
