#include "scene/game/game.hpp"

#include <cmath>
#include <stdexcept>

#include "controller/BeatManager.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "io/Resources.hpp"
#include "platform/KeyFocus.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplayObject.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/KeyPlay.hpp"
#include "scene/game/vReady.hpp"
#include "scene/options/vOptions.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"
#include "util/Loop.hpp"

namespace kovira::scene::game {

namespace {

constexpr const char* kSongList = "model/songs.json";
constexpr const char* kGameOver = "gameOver";

std::shared_ptr<plugin::stage::Stage> stageOf(core::Runtime& rt) {
    return plugin::stage::Stage::of(rt, "The game scene");
}

// Fetches the clock through the runtime on each use instead of keeping it in the scene; a module
// value of another type ends in a logic_error, so callers may dereference the result unchecked.
std::shared_ptr<controller::BeatManager> beatManager(core::Runtime& rt) {
    auto clock = rt.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
    if (!clock) throw std::logic_error("com.kovira.controller.BeatManager is not the beat clock");
    return clock;
}

// Without a Data module the result is an empty string, so callers need no null check of their own.
std::string dataText(core::Runtime& rt, const char* key) {
    auto data = rt.module<core::Data>("Data");
    return data ? data->get(key).toString() : std::string();
}

/// Whether a track is the first of the stored track order (the tutorial track).
bool isFirstTrack(core::Runtime& rt, const std::string& name) {
    auto data = rt.module<core::Data>("Data");
    // The list counts from 1, so at(1) is its first entry. The isText test below keeps a missing
    // list or entry from matching a name.
    const Value first = data ? data->get("songs").at(1) : Value();
    return first.isText() && first.asText() == name;
}

}  // namespace

GameScene::GameScene(core::Runtime& rt) : rt_(rt) {}

std::shared_ptr<GameScene> GameScene::create(core::Runtime& rt) {
    std::shared_ptr<GameScene> scene(new GameScene(rt));
    const Value stage = rt.constant("STAGE");
    if (!stage.isTable()) throw std::logic_error("The game scene needs the stage's events (STAGE)");
    // The scene itself is the listener (its operation `stageEvent`), so the subscription
    // owns it: it lives until the STAGE.change that leaves it.
    std::weak_ptr<GameScene> weak = scene;
    scene->stageHandler_ = Value::function([weak](const Args& a) {
        if (auto self = weak.lock(); self && a.size() > 1) self->onStage(a[1].table());
        return Value();
    });
    scene->visit_.stage = rt.module<events::Dispatcher>("Dispatcher")->connect(stage, Value(scene));
    return scene;
}

GameScene::~GameScene() = default;

Value GameScene::get(const std::string& key) const {
    if (key == "stageEvent") return stageHandler_;
    return Object::get(key);
}

TableRef GameScene::description() {
    return Table::record({{"lightPad", "~vLightPad"}, {"lightRing", "~vLightRing"}, {"hud", "~vHud"}});
}

std::pair<double, double> GameScene::promptPosition(core::Runtime& rt, bool isDefaultOrientation) {
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const double d = 90 + (metrics.screenHeight - 320) * 0.35;
    if (isDefaultOrientation) return {metrics.centerX, metrics.centerY - d};
    return {metrics.centerY, metrics.centerX - d};
}

double GameScene::promptSpaceRadius(core::Runtime& rt) {
    // The panels' inner edge: the ring's radius (screenHeight / 2 − 16) less half a panel.
    return util::ScreenMetrics::read(rt).screenHeight * 0.5 - 28;
}

double GameScene::promptMaxWidth(core::Runtime& rt, double fontSize) {
    const double d = 90 + (util::ScreenMetrics::read(rt).screenHeight - 320) * 0.35;
    const double r = promptSpaceRadius(rt);
    // The glyphs stand within about one font size about the text's centre line (0.6 of it
    // up to their top, with a margin); 0.85 of the chord leaves room for the glow of the
    // panels and for the glyphs' corners, which lie further out than its top edge.
    const double top = d + fontSize * 0.6;
    return r > top ? 2 * std::sqrt(r * r - top * top) * 0.85 : fontSize;
}

// Compares the received record with the runtime's record for that group and phase. A null event
// matches nothing, so handlers can pass on whatever they were given.
bool GameScene::is(const TableRef& event, const char* group, const char* phase) const {
    return event && Value(event) == Value(events::phase(rt_, group, phase));
}

// --- events ------------------------------------------------------------------------------

void GameScene::onStage(const TableRef& event) {
    // Once the scene is left, a STAGE record still on its way must not prepare it again or hold
    // the change a second time.
    if (left_) return;
    if (is(event, "STAGE", "ready")) return stageReady(event);
    if (is(event, "STAGE", "change")) return leave();
    if (is(event, "STAGE", "orientation")) {
        // The flag is stored even when no prompt exists yet, so one created later is placed for
        // the current orientation.
        isDefaultOrientation_ = event->get("isDefaultOrientation").truthy();
        placePrompt();
    }
}

void GameScene::onGame(const TableRef& event) {
    auto loop = rt_.module<util::Loop>("Loop");
    auto audio = rt_.module<util::Audio>("Audio");
    if (is(event, "GAME", "over")) return gameOver();
    if (is(event, "GAME", "replay")) return replay();
    if (is(event, "GAME", "pause")) {
        paused_ = true;
        if (audio) audio->channels().pause(audio->currentBackgroundChannel());
        if (loop) loop->pause(kLoopName);
    } else if (is(event, "GAME", "resume")) {
        paused_ = false;
        if (audio) audio->channels().resume(audio->currentBackgroundChannel());
        if (loop) loop->resume(kLoopName);
    }
}

void GameScene::onLight(const TableRef& event) {
    if (!is(event, "LIGHT", "correct")) return;
    visit_.light.reset();
    startRun();
}

void GameScene::onApp(platform::AppEvent e) {
    // An ended run is already on its way to the overlay, so neither a suspend nor a resume may
    // change its state.
    if (left_ || over_) return;
    if (e == platform::AppEvent::Suspend) {
        // The pause goes out as an event, so this scene's onGame reacts along with other GAME
        // listeners. Coming back does not send GAME.resume at once: that waits for the "Ready?"
        // overlay to finish.
        rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "GAME", "pause"));
    } else if (e == platform::AppEvent::Resume) {
        showReady();
    }
}

// --- the road of a run -------------------------------------------------------------------

void GameScene::stageReady(const TableRef& event) {
    auto audio = rt_.module<util::Audio>("Audio");
    const std::string song = dataText(rt_, "currentSong");
    const std::string language = dataText(rt_, "language");

    // 1. The track's spoken name, over the music.
    if (audio)
        audio->playSFX(Value("sfx/" + song + "_" + language + ".mp3"), Table::record({{"voice", true}}));

    // 2. The first track lets the title music go first, and starts sooner.
    double delay = kStartDelayMs;
    if (isFirstTrack(rt_, song)) {
        if (audio) audio->channels().fadeOut(audio->currentBackgroundChannel(), kTitleMusicFadeMs);
        delay = kFirstTrackDelayMs;
    }

    // 3. The run starts after the delay.
    isDefaultOrientation_ =
        event->get("isDefaultOrientation").isNil() || event->get("isDefaultOrientation").truthy();
    std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
    // Keys and sticks fling whenever a finger could: not while paused or over.
    visit_.keys = std::make_shared<KeyPlay>(rt_, [weak] {
        auto self = weak.lock();
        return self && !self->left_ && !self->over_ && !self->paused_ && !self->ready_;
    });
    visit_.startTimer = rt_.platform().startTimer(delay, [weak](int) {
        if (auto self = weak.lock()) {
            self->prepare();
        }
    });

    // 4. A bottom banner from the "admob" network.
    rt_.platform().services().adsShow(
        "banner",
        Table::record({{"provider", "admob"}, {"x", 0}, {"y", kBannerY}, {"interval", kBannerRefresh}}));
}

void GameScene::prepare() {
    if (left_) return;
    over_ = false;
    started_ = false;

    const std::string name = dataText(rt_, "currentSong");
    TableRef found;
    if (auto songs = io::load(rt_, kSongList).get("songs").table())
        for (const auto& record : songs->items())
            if (record.get("name") == Value(name)) found = record.table();
    if (!found) throw std::runtime_error("currentSong \"" + name + "\" names no track of " + kSongList);
    song_ = found;

    beatManager(rt_)->init(Value(song_));

    if (!isFirstTrack(rt_, name)) return startRun();

    // The first track waits for its first correct fling.
    std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
    visit_.light = rt_.module<events::Dispatcher>("Dispatcher")
                       ->connect(rt_.constant("LIGHT"), [weak](const TableRef& event) {
                           if (auto self = weak.lock()) self->onLight(event);
                       });
    visit_.promptTimer = rt_.platform().startTimer(kPromptDelayMs, [weak](int) {
        if (auto self = weak.lock()) {
            self->showPrompt();
        }
    });
}

void GameScene::showPrompt() {
    if (left_ || started_) return;
    auto display = rt_.module<display::Display>("Display");
    if (!display) throw std::logic_error("The \"Fling\" prompt needs the display framework");
    const bool small = rt_.constant("SMALLSCREEN").truthy();
    // Inside the scene's root group when there is one, so the prompt goes with the scene.
    Value parent;
    if (auto stage = plugin::stage::Stage::published(rt_))
        if (auto root = stage->getCurrentScene()) parent = Value(root);
    Args args;
    if (!parent.isNil()) args.push_back(parent);
    const double size = small ? 38 : 30;
    for (const Value& a : Args{"Fling", 0, 0, rt_.lookup("chalet"), size}) args.push_back(a);
    prompt_ = display->newText(args);
    // Scaled down to stay between the top panels in every language (refitted when the
    // language changes).
    prompt_->set("maxWidth", promptMaxWidth(rt_, size));
    placePrompt();
    if (auto audio = rt_.module<util::Audio>("Audio"))
        audio->playSFX(Value("sfx/fling_" + dataText(rt_, "language") + ".mp3"),
                       Table::record({{"voice", true}}));
    prompt_->alpha = 0;
    if (auto transition = rt_.module<display::Transition>("Transition"))
        transition->to(Value(prompt_),
                       Table::record({{"alpha", 1}, {"time", kPromptFadeMs}, {"transition", "inOutQuad"}}));
}

void GameScene::placePrompt() {
    // An orientation change can come before the prompt appears or after startRun has removed it.
    if (!prompt_) return;
    const auto [x, y] = promptPosition(rt_, isDefaultOrientation_);
    prompt_->x = x;
    prompt_->y = y;
}

int GameScene::startClockAndMusic(core::Runtime& rt, controller::BeatManager& clock, const Value& song) {
    // The clock's start delay begins before the music starts, and the seek goes to the
    // channel the cross-fade has just made current.
    clock.begin(song.get("delay").number().value_or(0));
    auto audio = rt.module<util::Audio>("Audio");
    if (audio) audio->crossFadeBackground(Value("music/" + song.get("name").toString() + ".mp3"));
    // Must be read after the cross-fade; an earlier read would give the outgoing music's channel,
    // and the seek would move the wrong track.
    const int channel = audio ? audio->currentBackgroundChannel() : 0;
    // Only a song with a numeric `skip` is advanced. Without audio the seek function stays empty,
    // but the clock still moves ahead.
    if (const auto skip = song.get("skip").number()) {
        controller::BeatManager::Seek seek;
        if (audio) seek = [audio, channel](double ms) { audio->channels().seek(ms, channel); };
        clock.advance(*skip, seek);
    }
    return channel;
}

void GameScene::startRun() {
    if (left_ || started_ || !song_) return;
    started_ = true;

    // 1. The touch prompt goes.
    visit_.promptTimer.reset();
    if (prompt_) {
        if (auto transition = rt_.module<display::Transition>("Transition"))
            transition->cancel(Value(prompt_));
        if (auto display = rt_.module<display::Display>("Display"))
            display->remove(Args{Value(std::static_pointer_cast<Object>(prompt_))});
        else
            prompt_->removeSelf();
        prompt_ = nullptr;
    }

    // 2-4. The beat clock and the track's music start.
    startClockAndMusic(rt_, *beatManager(rt_), Value(song_));

    // 5-6. GAME.init, then the scene listens to the game's events.
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    dispatcher->send(events::phase(rt_, "GAME", "init"));
    if (left_) return;  // a listener of GAME.init left the scene
    if (!visit_.game) {
        std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
        visit_.game = dispatcher->connect(rt_.constant("GAME"), [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->onGame(event);
        });
    }
    listenToApp();
}

void GameScene::gameOver() {
    if (over_) return;  // the ring and the HUD may both end the same run
    over_ = true;
    stopListeningToApp();
    auto audio = rt_.module<util::Audio>("Audio");
    if (audio) audio->channels().fade(audio->currentBackgroundChannel(), kOverMusicFadeMs, 0);

    std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
    visit_.overlayTimer = rt_.platform().startTimer(kOverlayDelayMs, [weak](int) {
        auto self = weak.lock();
        if (!self || self->left_) return;
        self->visit_.overlayTimer.release();  // it has fired
        core::Runtime& rt = self->rt_;
        if (auto audio = rt.module<util::Audio>("Audio"))
            audio->channels().pause(audio->currentBackgroundChannel());
        beatManager(rt)->pause();
        if (auto loop = rt.module<util::Loop>("Loop")) loop->pause(kLoopName);
        // The overlay's description module comes with the game-over screen; a render
        // that cannot load it is reported and leaves the run paused.
        try {
            stageOf(rt)->render(Value(kGameOver));
        } catch (const std::exception& e) {
            rt.warn(std::string("Game over screen: ") + e.what());
        }
    });
}

void GameScene::replay() {
    if (!over_) return;  // only an ended run is continued
    over_ = false;
    visit_.overlayTimer.reset();
    if (auto audio = rt_.module<util::Audio>("Audio")) {
        const int channel = audio->currentBackgroundChannel();
        audio->channels().resume(channel);
        audio->channels().fade(channel, kOverMusicFadeMs, 1);
    }
    beatManager(rt_)->resume();
    if (auto loop = rt_.module<util::Loop>("Loop")) loop->resume(kLoopName);
    listenToApp();
}

void GameScene::showReady() {
    // Escape followed by a suspend and resume asks for the overlay twice; the one on screen is
    // kept.
    if (ready_) return;
    std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
    ready_ = ReadyOverlay::show(rt_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Forget the overlay before the resume, so that a suspend heard during it can
        // show a new one.
        auto keep = std::move(self->ready_);
        // The local `keep` holds the overlay until this callback returns, so clearing the field
        // does not destroy it in the middle of its own call.
        self->ready_ = nullptr;
        self->rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(self->rt_, "GAME", "resume"));
    });
}

void GameScene::leave() {
    left_ = true;
    auto keep = shared_from_this();  // the STAGE subscription owned the scene

    // 1. The banner advert goes.
    rt_.platform().services().adsHide();

    // 2. Every subscription and timer of the visit goes, so nothing of it runs later.
    visit_ = {};

    // 3. The indicator loop and the beat clock stop.
    if (auto loop = rt_.module<util::Loop>("Loop")) loop->kill(kLoopName);
    beatManager(rt_)->destroy();

    // 4. The track's music stops.
    if (auto audio = rt_.module<util::Audio>("Audio")) {
        const int channel = audio->currentBackgroundChannel();
        audio->channels().setVolume(0, channel);
        audio->channels().resume(channel);
        audio->stop(channel);
    }

    // 5. The change waits for the scene's fade-out.
    const auto stage = stageOf(rt_);
    stage->pauseChange();
    const platform::DisplayObjectRef root = stage->getCurrentScene();
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    if (!root || !methods) {
        stage->resumeChange();
        return;
    }
    std::weak_ptr<plugin::stage::Stage> weakStage = stage;
    methods->fadeOut(root, kLeaveFadeMs, Value::function([weakStage](const Args&) {
                         if (auto s = weakStage.lock()) s->resumeChange();
                         return Value();
                     }));
}

// --- helpers -----------------------------------------------------------------------------

void GameScene::listenToApp() {
    if (visit_.app) return;
    std::weak_ptr<GameScene> weak = std::static_pointer_cast<GameScene>(shared_from_this());
    visit_.app = rt_.platform().onAppEvent([weak](platform::AppEvent e) {
        if (auto self = weak.lock()) self->onApp(e);
    });
    // A desktop player pauses with Escape as a phone pauses with a call: the run stops
    // and "Ready?" waits; Escape again (or a tap on it) counts down to the resume. O
    // over "Ready?" opens the options; while they are open the keys are theirs.
    visit_.key = rt_.platform().onKey([weak](const std::string& key) {
        auto self = weak.lock();
        if (!self || (key != "escape" && key != "o") || self->left_ || self->over_) return;
        // A gamepad pauses with Start; its B (Escape elsewhere: back, close) is no pause.
        if (key == "escape" && self->rt_.platform().keyFromPad() == "b") return;
        auto& focus = platform::KeyFocus::of(self->rt_.platform());
        if (!focus.isFor(0)) return;
        if (key == "o") {
            if (!self->ready_ || self->ready_->counting()) return;
            focus.take();
            options::openOptions(self->rt_);
            return;
        }
        focus.take();
        if (self->ready_)
            self->ready_->start();
        else
            self->pauseForReady();
    });
    // A gamepad plugged in or pulled out takes the player's hands off the game for a
    // moment, as a turn to another window does: the run pauses and "Ready?" waits.
    visit_.pad = rt_.platform().onPad([weak](const platform::PadInput& input) {
        using Kind = platform::PadInput::Kind;
        auto self = weak.lock();
        if (!self || (input.kind != Kind::Connected && input.kind != Kind::Disconnected)) return;
        if (!self->left_ && !self->over_) self->pauseForReady();
    });
}

void GameScene::pauseForReady() {
    if (ready_) return;
    rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "GAME", "pause"));
    showReady();
}

void GameScene::stopListeningToApp() {
    visit_.pad.reset();
    visit_.key.reset();
    visit_.app.reset();
}

Value makeGameScene(core::Runtime& rt) {
    // The returned pointer can be dropped because the STAGE subscription keeps the scene alive.
    GameScene::create(rt);
    return Value(GameScene::description());
}

}  // namespace kovira::scene::game
