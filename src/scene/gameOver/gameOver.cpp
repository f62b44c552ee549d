/*
 * Shows the result of a finished run and offers the ways on: retry, menu and share. makeGameOver()
 * creates the screen, which subscribes to the stage, and returns a description; the stage's render
 * event then brings the built objects to rendered(), which fades them in, starts the voice and
 * announces a new best. Retry closes the screen itself, the menu leaves that to the stage's change
 * event, and share keeps the screen and waits for the share menu to close. The root's allowTouch
 * flag is the common gate for taps and keys, and closed_ makes closing final. description() must
 * run before rendered(), which relies on the track and time texts it stores.
 */
#include "scene/gameOver/gameOver.hpp"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Data.hpp"
#include "core/Posted.hpp"
#include "core/Registry.hpp"
#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/cHud.hpp"
#include "scene/gameOver/vButtons.hpp"
#include "scene/gameOver/vShare.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::gameOver {

namespace {

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // bytes outside ASCII.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives null for a null collection, a missing key or a value that is not a display object, so
// callers test just the result.
platform::DisplayObjectRef objectOf(const TableRef& collection, const char* key) {
    return collection ? collection->get(key).object<platform::DisplayObject>() : nullptr;
}

std::shared_ptr<plugin::stage::Stage> stageOf(core::Runtime& rt) {
    return plugin::stage::Stage::of(rt, "The game-over screen");
}

}  // namespace

// The result is both the achievement's key and the key of its translated message: "luminance"
// gives "LUMINANCE UNLOCKED".
std::string GameOverScreen::unlockKey(const std::string& track) { return upper(track) + " UNLOCKED"; }

// The language code goes into the name unchanged, so "en" gives "sfx/game_over_en.mp3".
std::string GameOverScreen::voiceFile(const std::string& language) {
    return "sfx/game_over_" + language + ".mp3";
}

GameOverScreen::GameOverScreen(core::Runtime& rt) : rt_(rt) {}

std::shared_ptr<GameOverScreen> GameOverScreen::create(core::Runtime& rt) {
    std::shared_ptr<GameOverScreen> screen(new GameOverScreen(rt));
    const Value stage = rt.constant("STAGE");
    if (!stage.isTable()) throw std::logic_error("The game-over screen needs the stage's events (STAGE)");
    std::weak_ptr<GameOverScreen> weak = screen;
    // The screen stores this handler itself, so a strong pointer in it would form a cycle and the
    // screen would never be freed.
    screen->stageHandler_ = Value::function([weak](const Args& a) {
        if (auto self = weak.lock(); self && a.size() > 1) self->onStage(a[1].table());
        return Value();
    });
    // The screen object is what gets connected, and get() offers its handler under "stageEvent".
    // The handler is therefore set before this line.
    screen->listening_.stage = rt.module<events::Dispatcher>("Dispatcher")->connect(stage, Value(screen));
    return screen;
}

GameOverScreen::~GameOverScreen() = default;

Value GameOverScreen::get(const std::string& key) const {
    if (key == "stageEvent") return stageHandler_;
    return Object::get(key);
}

// Wraps a member function as a touch handler for the description. The weak pointer lets the
// rendered objects outlive the screen; a touch is then reported as not taken.
Value GameOverScreen::handler(void (GameOverScreen::*action)()) {
    std::weak_ptr<GameOverScreen> weak = std::static_pointer_cast<GameOverScreen>(shared_from_this());
    // Every phase is taken, so that no part of a tap reaches the paused run underneath;
    // only the end of a tap acts.
    return Value::function([weak, action](const Args& a) {
        auto self = weak.lock();
        if (!self) return Value(false);
        if (a.size() > 1 && a[1].get("phase") == Value("ended")) ((*self).*action)();
        return Value(true);
    });
}

// Builds the table the stage renders and, on the way, stores track_, bestText_ and lastText_ for
// later use. Positions are offsets from the screen's centre or edges, so the stage can place the
// entries again when the orientation changes.
TableRef GameOverScreen::description() {
    core::Runtime& rt = rt_;
    auto data = rt.module<core::Data>("Data");
    track_ = data ? data->get("currentSong").toString() : std::string();
    // A track without a stored score counts as 0, as does a missing Data module.
    const double best = data ? data->get("scores." + track_).number().value_or(0) : 0;
    bestText_ = game::timeText(best);
    lastText_ = runTimeText(rt);

    const bool small = rt.constant("SMALLSCREEN").truthy();
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const Value chalet = rt.lookup("chalet");
    // White stays in place unless the track's colour entry has at least three components.
    Value colour = Table::list({1, 1, 1});
    if (auto rgb = rt.lookup("COLORS").get(track_).get("rgb").table(); rgb && rgb->length() >= 3)
        colour = Table::list({rgb->at(1), rgb->at(2), rgb->at(3)});
    const Value white = Table::list({1, 1, 1});
    const double limit = kFitShare * metrics.screenHeight;
    const double gap = 10;  // content units between a label, the slash and the time

    // Writes the centring fields into the entry it is given and returns that same table, so it can
    // wrap an entry in place.
    auto centred = [](TableRef entry, double offsetY) {
        entry->set("_orient", true);
        entry->set("_x", 0.5);
        entry->set("_y", 0.5);
        entry->set("_Y", offsetY);
        return entry;
    };
    auto text = [&](const std::string& t, double size, const Value& fill, double anchorX, double anchorY) {
        return Table::record({{"text", t},
                              {"font", chalet},
                              {"fontSize", size},
                              {"color", fill},
                              {"anchorX", anchorX},
                              {"anchorY", anchorY}});
    };
    // Puts an entry on its group's line, with x measured from the slash in the middle.
    auto member = [](TableRef entry, const char* group, double x) {
        entry->set("group", group);
        entry->set("x", x);
        entry->set("y", 0);
        return entry;
    };

    auto d = Table::make();
    // Fully transparent, yet isHitTestable lets it receive touches. At z -1 it lies behind the
    // other entries, so a tap that none of them takes means Try again.
    auto bg = Table::record({{"width", metrics.screenWidth},
                             {"height", metrics.screenWidth},
                             {"color", Table::list({0, 0, 0})},
                             {"alpha", 0},
                             {"isHitTestable", true},
                             {"z", -1},
                             {"touch", handler(&GameOverScreen::tryAgain)}});
    d->set("bg", centred(bg, 0));

    auto level = text(upper(track_), small ? 54 : 48, colour, 0.5, 0.5);
    level->set("maxWidth", limit);
    d->set("levelText", centred(level, -66));

    // The Last line stands on the centre, the Best line just below it; in each the
    // slash is the middle, the label ends before it and the time begins after it.
    auto lastGroup = Table::record({{"isGroup", true}, {"anchorX", 0.5}, {"anchorY", 1}});
    // Anchored at its bottom edge, this line ends 4 units above the centre, while the Best line is
    // anchored at its top and begins 6 below. That leaves 10 units between them whatever the font
    // sizes are.
    d->set("lastGroup", centred(lastGroup, -4));
    d->set("lastLabel", member(text("Last", small ? 38 : 32, white, 1, 1), "lastGroup", -gap));
    auto lastSlash = member(text("/", 32, white, 0.5, 1), "lastGroup", 0);
    lastSlash->set("alpha", 0.3);
    d->set("lastSlash", lastSlash);
    d->set("lastTime", member(text(lastText_, small ? 38 : 32, white, 0, 1), "lastGroup", gap));

    auto bestGroup = Table::record({{"isGroup", true}, {"anchorX", 0.5}, {"anchorY", 0}});
    d->set("bestGroup", centred(bestGroup, 6));
    // The smaller line uses a narrower gap: 10 times 0.75 puts the label's end 7.5 units left of
    // the slash and the time's start 7.5 right of it.
    d->set("bestLabel", member(text("Best", small ? 28 : 22, colour, 1, 0), "bestGroup", -gap * 0.75));
    auto bestSlash = member(text("/", small ? 28 : 22, colour, 0.5, 0), "bestGroup", 0);
    bestSlash->set("alpha", 0.3);
    d->set("bestSlash", bestSlash);
    d->set("bestTime", member(text(bestText_, small ? 28 : 22, colour, 0, 0), "bestGroup", gap * 0.75));

    // Shares the place of the Best line, with its centre at 6 + 14 = 20, and stays hidden until
    // announceNewBest() swaps the two.
    auto newBest = text("NEW BEST", 22, colour, 0.5, 0.5);
    newBest->set("isVisible", false);
    newBest->set("maxWidth", limit);
    d->set("newBest", centred(newBest, 6 + 14));

    d->set("retryButton", centred(Table::record({{"class", "gameOver.vRetryButton"}}), 74));
    d->set("menuButton", Table::record({{"class", "gameOver.vMenuButton"},
                                        {"_orient", true},
                                        {"_Y", kSideButtonTop},
                                        {"z", 10},
                                        {"touch", handler(&GameOverScreen::menu)}}));
    d->set("shareButton", Table::record({{"class", "gameOver.vShareButton"},
                                         {"_orient", true},
                                         {"_screenX", "right"},
                                         {"_Y", kSideButtonTop},
                                         {"touch", handler(&GameOverScreen::share)}}));
    return d;
}

// --- events ------------------------------------------------------------------------------

void GameOverScreen::onStage(const TableRef& event) {
    if (!event || closed_) return;
    const Value phase = event->get("phase");
    if (phase == Value("render")) {
        if (!kept_) rendered(event);
    } else if (phase == Value("change")) {
        // close() ends the very subscription this call came through, and rt_ is still needed
        // afterwards, so the screen is held until the end.
        auto keep = shared_from_this();
        close();
        rt_.platform().services().adsShow(
            "interstitial", Table::record({{"provider", "vungle"}, {"isBackButtonEnabled", false}}));
    }
}

void GameOverScreen::rendered(const TableRef& event) {
    const TableRef collection = event->get("collection").table();
    auto root = collection ? collection->get("stage").object<plugin::stage::RootGroup>() : nullptr;
    // A render without a stage root is passed over before kept_ is set, so a later render event
    // can still be the one that counts.
    if (!root) return;
    core::Runtime& rt = rt_;

    // 1. A fling in progress still holds the touch focus.
    platform::DisplaySystem::of(rt.platform()).setFocus(nullptr);

    // 2. The screen is kept, and takes no touch until it has faded in.
    kept_ = true;
    root_ = root;
    root->set("allowTouch", false);

    // 3. The widest lines are scaled down to fit.
    const double limit = kFitShare * util::ScreenMetrics::read(rt).screenHeight;
    for (const char* name : {"bestGroup", "lastGroup"}) {
        auto group = objectOf(collection, name);
        if (!group) continue;
        // The drawn width is compared, but the new scale comes from the unscaled width. With a
        // limit of 300, a group 400 wide at scale 1 gets 0.75, while one already at 0.5 draws 200
        // and is left alone.
        const double width = group->width() * group->xScale;
        if (width > limit) group->xScale = group->yScale = limit / group->width();
    }

    // 4. The spoken "game over"; it plays even when the screen has gone by then through
    // Menu (only Try again cancels it).
    auto data = rt.module<core::Data>("Data");
    // "en" stands in when the Data module is absent.
    const std::string file = voiceFile(data ? data->get("language").toString() : "en");
    std::weak_ptr<GameOverScreen> weak = std::static_pointer_cast<GameOverScreen>(shared_from_this());
    // The platform owns the timer and outlives the runtime: the audio is held weakly.
    std::weak_ptr<util::Audio> weakAudio = rt.module<util::Audio>("Audio");
    voiceTimer_ = rt.platform().setTimer(kVoiceDelayMs, [weakAudio, file, weak](int) {
        Value channel;
        if (auto audio = weakAudio.lock()) channel = audio->playSFX(Value(file));
        if (auto self = weak.lock()) {
            // The timer has fired, so its handle is cleared and the channel is kept instead.
            // tryAgain() uses whichever of the two is set to silence the voice.
            self->voiceTimer_ = {};
            if (const auto c = channel.number()) self->voiceChannel_ = static_cast<int>(*c);
        }
    });

    // 5. The run's time goes to analytics, except in the simulator.
    if (!rt.lookup("Platform").get("simulator").truthy())
        if (auto flurry = rt.lookup("Flurry").object<plugin::Flurry>())
            flurry->log(upper(track_), Table::record({{"time", lastText_}}));

    // 6. A new best time is announced.
    if (isNewBest(lastText_, bestText_)) announceNewBest(collection);

    // 7. The retry keys listen, and the screen fades in.
    listenForKeys();
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        std::weak_ptr<plugin::stage::RootGroup> weakRoot = root;
        methods->fadeIn(root, kFadeInMs, Value::function([weakRoot, weak](const Args&) {
                            auto self = weak.lock();
                            // close() can begin while the fade-in still runs, and its late end
                            // must not open a closing screen to touches again.
                            if (auto r = weakRoot.lock(); r && self && !self->closed_)
                                r->set("allowTouch", true);
                            return Value();
                        }));
    } else {
        root->set("allowTouch", true);
    }
}

// Posts the score and any achievements, then picks the announcement's text and shows it. The order
// decides the text: "NEW BEST" is the default, an unlock message replaces it, and a failed save
// replaces both.
void GameOverScreen::announceNewBest(const TableRef& collection) {
    core::Runtime& rt = rt_;
    auto data = rt.module<core::Data>("Data");
    auto board = rt.lookup("Leaderboard").object<plugin::Leaderboard>();
    if (auto group = objectOf(collection, "bestGroup")) group->isVisible = false;

    // The stored number is read again here because the service gets the exact value, not the
    // formatted text.
    const Value best = data ? data->get("scores." + track_) : Value();
    // Each post is recorded as done once the service confirms it; start-up posts again
    // whatever was not (core/Posted.hpp).
    std::weak_ptr<core::Data> weakData = data;
    const double bestValue = best.number().value_or(0);
    if (board)
        board->score(upper(track_), Value(bestValue), core::whenScorePosted(weakData, track_, bestValue));

    auto newBest = objectOf(collection, "newBest");
    const Value unlocked = data ? data->get("unlocked") : Value();
    if (unlocked.isText() && !unlocked.asText().empty()) {
        const std::string key = unlockKey(unlocked.asText());
        // The flag is used up before anything is posted or shown, so the same unlock is not
        // announced after the next run. This also happens without a leaderboard.
        data->set("unlocked", false);
        if (board) board->achieve(key, Value(), core::whenAchievementPosted(weakData, key));
        // The achievement stands for the 30 s reached; the second track was open from the
        // start, so opening it is no news and the screen shows NEW BEST.
        std::vector<std::string> songs;
        if (const auto list = data->get("songs").table())
            for (const auto& s : list->items()) songs.push_back(s.toString());
        auto localizer = rt.lookup("Localizer").object<plugin::Localizer>();
        if (localizer && newBest && game::opensByUnlock(unlocked.asText(), songs)) {
            // If there is no translation for the key, the text already in place stays.
            if (const auto message = localizer->entry(key)) newBest->set("text", *message);
        }
    }
    // A best the data file could not keep is gone at the next start: the player is told
    // so in the announcement's place.
    if (data && data->saveFailed() && newBest) {
        auto localizer = rt.lookup("Localizer").object<plugin::Localizer>();
        const auto message = localizer ? localizer->entry(kSaveFailedKey) : std::nullopt;
        newBest->set("text", message.value_or(kSaveFailedText));
    }
    if (track_ == "luminance" && best.number().value_or(0) >= kIlluminatedBest && board)
        board->achieve("ILLUMINATED", Value(), core::whenAchievementPosted(weakData, "ILLUMINATED"));

    // A missing text object skips just the display; the posts above have already been made.
    if (!newBest) return;
    // The tween runs from the given values to the present ones, so the text has to be visible and
    // in its final state first. Start scales are multiples of the current scale, which keeps the
    // effect in proportion when the text has been shrunk to fit.
    newBest->isVisible = true;
    if (auto transition = rt.module<display::Transition>("Transition"))
        transition->from(Value(newBest), Table::record({{"alpha", 0},
                                                        {"xScale", kNewBestStartScale * newBest->xScale},
                                                        {"yScale", kNewBestStartScale * newBest->yScale},
                                                        {"delay", kNewBestDelayMs},
                                                        {"time", kNewBestMs}}));
}

// --- the ways on ---------------------------------------------------------------------------

void GameOverScreen::tryAgain() {
    // A second tap during the fade-out stops here, so one screen sends one replay.
    if (closed_) return;
    auto keep = shared_from_this();
    // Closing comes before the replay event, so the screen has stopped listening by the time the
    // game reacts.
    close();
    // Before the delay is over the timer is cancelled and nothing is heard; after it, the channel
    // stored by the timer is stopped instead.
    if (voiceTimer_) rt_.platform().cancelTimer(voiceTimer_);
    voiceTimer_ = {};
    if (voiceChannel_)
        if (auto audio = rt_.module<util::Audio>("Audio")) audio->stop(*voiceChannel_);
    voiceChannel_.reset();
    rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "GAME", "replay"));
}

void GameOverScreen::menu() {
    if (closed_) return;
    auto keep = shared_from_this();
    // Shuts the gate for taps and keys at once, so a second tap cannot ask for the scene again
    // before the change event arrives.
    if (auto root = root_.lock()) root->set("allowTouch", false);
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("BUTTON_SFX"));
    // The change's STAGE.change closes the screen and shows the advert.
    stageOf(rt_)->renderScene("title");
}

// Opens the share menu on top and leaves this screen standing but deaf. Touches return with the
// share menu's closed event, not on a timer or with its render.
void GameOverScreen::share() {
    if (closed_) return;
    auto keep = shared_from_this();
    auto root = root_.lock();
    if (root) root->set("allowTouch", false);
    if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(rt_.constant("BUTTON_SFX"));
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    std::weak_ptr<GameOverScreen> weak = std::static_pointer_cast<GameOverScreen>(shared_from_this());
    listening_.shareClosed = {};  // ends an earlier one before the new one is added
    // Connected before the render, so the closed event cannot be missed however soon it comes.
    listening_.shareClosed = dispatcher->connect(Value(share::kClosedEvent), [weak](const TableRef&) {
        auto self = weak.lock();
        if (!self) return;
        // The subscription serves one closing and ends itself; self keeps the screen alive while
        // it does.
        self->listening_.shareClosed.reset();
        if (auto r = self->root_.lock(); r && !self->closed_) r->set("allowTouch", true);
    });
    stageOf(rt_)->render(Value(Table::list({"gameOver.vShare"})));
}

// Final and safe to repeat: closed_ is set first, so a nested or later call returns, and the other
// entry points refuse to act. The root then fades out and is removed without needing the screen
// object any more.
void GameOverScreen::close() {
    if (closed_) return;
    auto keep = shared_from_this();
    closed_ = true;
    // Ending the subscriptions may release other references to this screen, which is why it is
    // held locally above.
    stopListening();
    auto root = root_.lock();
    root_.reset();
    kept_ = false;
    if (!root) return;
    root->set("allowTouch", false);
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    auto display = rt_.module<display::Display>("Display");
    std::weak_ptr<plugin::stage::RootGroup> weakRoot = root;
    std::weak_ptr<display::Display> weakDisplay = display;
    auto removeIt = [weakRoot, weakDisplay] {
        auto r = weakRoot.lock();
        // Something else may have removed the root during the fade, and then there is nothing left
        // to do.
        if (!r || r->removed()) return;
        if (auto d = weakDisplay.lock())
            d->remove(Args{Value(std::static_pointer_cast<Object>(r))});
        else
            r->removeSelf();
    };
    // Without the display methods there is no fade, and the root goes immediately.
    if (!methods) return removeIt();
    methods->fadeOut(root, kFadeOutMs, Value::function([removeIt](const Args&) {
                         removeIt();
                         return Value();
                     }));
}

// --- listening ------------------------------------------------------------------------------

void GameOverScreen::listenForKeys() {
    if (listening_.key) return;
    std::weak_ptr<GameOverScreen> weak = std::static_pointer_cast<GameOverScreen>(shared_from_this());
    // R, Enter and Space are Try again for a keyboard and M is MENU, under the same
    // gate as a tap.
    listening_.key = rt_.platform().onKey([weak](const std::string& key) {
        auto self = weak.lock();
        const bool again = key == "r" || key == "return" || key == "keypad enter" || key == "space";
        if (!self || (!again && key != "m")) return;
        auto r = self->root_.lock();
        // The gate is closed during the fades and while the share menu is open, so keys do nothing
        // then, just like taps.
        if (!r || !r->allowTouch()) return;
        if (again)
            self->tryAgain();
        else
            self->menu();
    });
}

// Assigning an empty set drops the stage, key and share handles together.
void GameOverScreen::stopListening() { listening_ = {}; }

Value makeGameOver(core::Runtime& rt) {
    // The subscription is made here, before the description is handed back, so the render of that
    // description is already heard. The local pointer ends with this function, and the handlers in
    // the table hold the screen weakly.
    auto screen = GameOverScreen::create(rt);
    return Value(screen->description());
}

// Registers the screen's constructor together with the button and share modules, so one call makes
// the whole game-over scene available.
void addModules(core::ModuleTable& table) {
    table.add("com.kovira.gameOver", makeGameOver);
    addButtonModules(table);
    addShareModules(table);
}

}  // namespace kovira::scene::gameOver
