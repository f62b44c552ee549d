/*
 * Runs game operations through the platform's Facebook library and web pop-up, and reports the
 * outcomes as dispatcher events. `init` must succeed before the other operations do anything. An
 * operation that needs the player logged in passes through `whenLoggedIn`, which runs it at once
 * or stores it until the next "login" event. Library replies come back through `onReply`, where a
 * queue of request kinds pairs each answer with the operation that asked. Pages open in a framed
 * pop-up whose loaded addresses feed the base used for posting scores, and closing it asks for the
 * likes again.
 */
#include "plugin/Facebook/Facebook.hpp"

#include "core/Data.hpp"
#include "core/Registry.hpp"
#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "events/Dispatcher.hpp"
#include "platform/Platform.hpp"
#include "platform/WebPopup.hpp"
#include "platform/display/Shapes.hpp"
#include "util/ContentScale.hpp"
#include "value/Json.hpp"

namespace kovira::plugin {

namespace {

constexpr const char* kLikesPath = "me/likes";
constexpr const char* kFeedPath = "me/feed";
// Fill channels here run from 0 to 1, so this is about 0.59, while the frame's alpha of 1 is
// opaque.
constexpr double kBackdropAlpha = 150.0 / 255.0;
constexpr double kPopupMargin = 60;  // content units taken off the screen's width and height
constexpr double kFrameBorder = 5;   // the frame reaches this far beyond the pop-up
constexpr double kCloseOffset = 8;   // the close button's centre: right of and above the corner
constexpr double kFadeOutMs = 200;

// Only nil and empty text count as missing; a number such as 0, or false, passes and is later
// stored as its text.
bool given(const Value& v) { return !v.isNil() && !(v.isText() && v.asText().empty()); }

// A null table gives an empty list, which is how the "me/likes" request goes out without
// parameters. Each value is sent as its text.
platform::FacebookLibrary::Params paramsOf(const TableRef& params) {
    platform::FacebookLibrary::Params out;
    if (params)
        for (const auto& [k, v] : params->fields()) out.emplace_back(k, v.toString());
    return out;
}

}  // namespace

FacebookConnect::FacebookConnect(core::Runtime& rt) : rt_(rt) {}

// The login listener holds the plug-in weakly and does nothing once it is gone; the
// plug-in may outlive the dispatcher at the end of a run, so it does not unsubscribe.
FacebookConnect::~FacebookConnect() = default;

platform::FacebookLibrary& FacebookConnect::library() {
    return rt_.platform().attachment<platform::FacebookLibrary>();
}

// All four values are checked before the first is stored, so a refused call cannot leave a mix of
// old and new settings. A later successful call replaces the settings but keeps the listener
// already registered. The object must be owned by a shared pointer by now, or the weak pointer
// taken below would be empty and the listener would do nothing.
bool FacebookConnect::init(const Value& appId, const Value& base, const Value& likeUs,
                           const Value& likeGame) {
    if (!given(appId) || !given(base) || !given(likeUs) || !given(likeGame)) return false;
    appId_ = appId.toString();
    scorePageBase_ = base.toString();
    likeUsPage_ = likeUs.toString();
    likeGamePage_ = likeGame.toString();
    initialised_ = true;
    if (loginListener_.isNil()) {
        std::weak_ptr<Object> weak = weak_from_this();
        auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
        loginListener_ = dispatcher->listen(Value(kEventName), [weak](const TableRef& event) {
            auto self = std::static_pointer_cast<FacebookConnect>(weak.lock());
            if (!self || !event || event->get("type") != Value("login") || !self->pending_) return;
            // The action is taken out and the slot emptied before it runs, so an action that
            // stores a new pending one does not have it wiped afterwards. `self` keeps the plug-in
            // alive meanwhile, which matters because the actions capture a bare `this`.
            auto action = std::move(self->pending_);
            self->pending_ = nullptr;
            action();
        });
    }
    return true;
}

// The action is stored before the login is asked for, so even a "login" event raised during that
// call would find it. There is one slot, not a queue: if two operations are called while logged
// out, only the second runs.
void FacebookConnect::whenLoggedIn(std::function<void()> action) {
    if (loggedIn_) return action();
    pending_ = std::move(action);
    login();
}

// True means that the login was asked for, not that it succeeded; the outcome comes as an event.
// The listener given here is the only one this class hands to the library, as requests and logout
// take none, so `onReply` also sorts out their replies.
bool FacebookConnect::login() {
    if (!initialised_) return false;
    std::weak_ptr<Object> weak = weak_from_this();
    library().login(appId_, {"user_likes", "publish_stream"}, [weak](const platform::FacebookReply& reply) {
        if (auto self = std::static_pointer_cast<FacebookConnect>(weak.lock())) self->onReply(reply);
    });
    return true;
}

// The logged-in state changes only when the "logout" reply arrives; until then operations still
// run at once.
bool FacebookConnect::logout() {
    if (!initialised_) return false;
    library().logout();
    return true;
}

// `mode_` changes at the call, but the kind that decides how the reply is treated is bound into
// the action. Another operation that changes `mode_` before the reply therefore cannot alter how
// this post is judged.
bool FacebookConnect::postToWall(const TableRef& params) {
    if (!initialised_) return false;
    mode_ = Mode::PostToWall;
    whenLoggedIn([this, params] { graphRequest(kFeedPath, "POST", params, Mode::PostToWall); });
    return true;
}

bool FacebookConnect::postPhotoToWall(const TableRef& params) {
    if (!initialised_) return false;
    mode_ = Mode::PostPhotoToWall;
    whenLoggedIn([this, params] { graphRequest(kFeedPath, "POST", params, Mode::PostPhotoToWall); });
    return true;
}

// True means only that the check was accepted; the result follows as a "checkLikes" event. With
// kind None, a reply that is an error ends without an event.
bool FacebookConnect::checkLikes() {
    if (!initialised_) return false;
    whenLoggedIn([this] { graphRequest(kLikesPath, "GET", nullptr, Mode::None); });
    return true;
}

bool FacebookConnect::showLikeBox(const std::string& url) {
    if (!initialised_) return false;
    whenLoggedIn([this, url] { openFramed(url); });
    return true;
}

bool FacebookConnect::showLeaderboard(const std::string& baseUrl) {
    if (!initialised_) return false;
    // The path is joined on without a separator, so the base must end with a slash.
    whenLoggedIn([this, baseUrl] { openFramed(baseUrl + "loadfriendranks/"); });
    return true;
}

bool FacebookConnect::postHighScore(const Value& score, const Value& mode) {
    if (!initialised_) return false;
    // Both values become text at the call, so a score held back by a login is sent as it was when
    // posted, not as it is later.
    const std::string s = score.toString(), m = mode.toString();
    // The base is read when the action runs: the page loaded last by then.
    whenLoggedIn([this, s, m] { openFramed(scorePageBase_ + "sendscore/?score=" + s + "&mode=" + m); });
    return true;
}

// The dialog does not pass through `graphRequest`, so nothing is queued for it, and `mode_` stays
// ShowDialog until a request's reply clears it or another operation replaces it.
bool FacebookConnect::showDialog() {
    if (!initialised_) return false;
    mode_ = Mode::ShowDialog;
    whenLoggedIn([this] { library().showDialog("stream.publish"); });
    return true;
}

// --- replies -------------------------------------------------------------------------------

void FacebookConnect::graphRequest(const std::string& path, const std::string& method, const TableRef& params,
                                   Mode kind) {
    library().request(path, method, paramsOf(params));
    // The made-up answer is handled before this returns and nothing is queued, so under the
    // simulator "checkLikes" is sent during the call. The answer is written out as JSON to go
    // through the same parsing as a real one.
    if (rt_.platform().device().environment == "simulator") {
        // The simulator's requests never reach the platform: the likes are both pages.
        TableRef data = Table::make();
        if (path == kLikesPath) {
            data->push(Value(Table::record({{"name", likeUsPage_}})));
            data->push(Value(Table::record({{"name", likeGamePage_}})));
        }
        onRequestReply(kind, false, writeJson(Value(Table::record({{"data", data}}))));
        return;
    }
    inFlight_.push_back(kind);
}

void FacebookConnect::onReply(const platform::FacebookReply& reply) {
    if (reply.kind == "session") {
        if (reply.phase == "login") {
            loggedIn_ = true;
            // The state is set and the likes are requested before the event goes out, because the
            // event releases the pending action. That action then counts as logged in, and its own
            // request is queued behind this one.
            graphRequest(kLikesPath, "GET", nullptr, Mode::None);
            send(Table::record({{"type", "login"}, {"value", true}}));
        } else if (reply.phase == "logout") {
            loggedIn_ = false;
            send(Table::record({{"type", "login"}, {"value", false}}));
        } else {  // cancelled or failed
            // Closing comes before the event, since the event also releases the pending action;
            // that may open a new pop-up, which a later close would take down.
            rt_.platform().attachment<platform::WebPopup>().close();
            removeFrame();
            send(Table::record({{"type", "login"}, {"value", loggedIn_}}));
        }
        return;
    }
    if (reply.kind != "request") return;
    // Replies carry no mark of their request, so they are matched by order, oldest first. After a
    // login that releases a photo post the queue is None, PostPhotoToWall: the first reply is
    // searched for likes, the second gives "postPhotoToWall". A reply with nothing queued counts
    // as None.
    Mode kind = Mode::None;
    if (!inFlight_.empty()) {
        kind = inFlight_.front();
        inFlight_.pop_front();
    }
    onRequestReply(kind, reply.isError, reply.response);
}

// A failed photo post is still announced, with `success` false, while an error of another kind
// only clears the mode. A successful wall post takes the likes path too, so it also ends in
// "checkLikes".
void FacebookConnect::onRequestReply(Mode kind, bool isError, const std::string& response) {
    if (kind == Mode::PostPhotoToWall) {
        send(Table::record({{"type", "postPhotoToWall"}, {"success", !isError}}));
    } else if (!isError) {
        searchLikes(response);
    }
    mode_ = Mode::None;
}

void FacebookConnect::searchLikes(const std::string& response) {
    Value decoded;
    try {
        decoded = parseJson(response);
    } catch (const JsonError&) {
        decoded = Value();  // no JSON: no pages
    }
    auto data = rt_.module<core::Data>("Data");
    if (!data) return;
    if (auto list = decoded.get("data").table()) {
        // The list counts from 1, so the loop includes its length.
        for (std::size_t i = 1; i <= list->length(); ++i) {
            const Value name = list->at(i).get("name");
            if (!name.isText()) continue;
            for (const auto& [page, key] :
                 {std::pair{likeUsPage_, "likeUs"}, std::pair{likeGamePage_, "likeGame"}}) {
                // A flag already true is skipped, which spares a save on every later check.
                if (name.asText() != page || data->get(key) == Value(true)) continue;
                data->set(key, true);
                data->save();
            }
        }
    }
    // The event carries the stored flags, not this reply's findings. They are only ever set to
    // true here, so a like found once is still reported when a later list lacks it or the reply
    // was not JSON.
    send(Table::record({{"type", "checkLikes"},
                        {"likeUs", data->get("likeUs").truthy()},
                        {"likeGame", data->get("likeGame").truthy()}}));
}

// Writes the event name into the table it is given, so callers pass a fresh one. Without a
// dispatcher the event is dropped.
void FacebookConnect::send(TableRef fields) {
    fields->set("name", kEventName);
    if (auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher")) dispatcher->send(fields);
}

// --- the framed pop-up ---------------------------------------------------------------------------

void FacebookConnect::openFramed(const std::string& url) {
    auto& popup = rt_.platform().attachment<platform::WebPopup>();
    popup.close();
    removeFrame();
    auto display = rt_.module<display::Display>("Display");
    if (!display) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double sw = metrics.screenWidth, sh = metrics.screenHeight;
    const double sl = metrics.screenLeft, st = metrics.screenTop;
    // On a 320 by 480 screen starting at 0, 0 this gives left 30, top 33, width 260 and height
    // 420, leaving 33 above and 27 below. The frame is then 270 by 430 and the button's centre
    // lies at 298, 25.
    const platform::PopupRect rect{sl + kPopupMargin / 2, st + 0.55 * kPopupMargin, sw - kPopupMargin,
                                   sh - kPopupMargin};

    auto group = display->newGroup();
    group->set("name", "facebookPopup");
    auto backdrop = display->newRect({Value(group), sl + sw / 2, st + sh / 2, sw, sh});
    if (auto r = std::dynamic_pointer_cast<platform::Rect>(backdrop))
        r->fill = {0, 0, 0, static_cast<float>(kBackdropAlpha)};
    backdrop->isHitTestable = true;
    auto frame = display->newRect({Value(group), rect.left + rect.width / 2, rect.top + rect.height / 2,
                                   rect.width + 2 * kFrameBorder, rect.height + 2 * kFrameBorder});
    if (auto r = std::dynamic_pointer_cast<platform::Rect>(frame)) r->fill = {0, 0, 0, 1};
    std::shared_ptr<display::AtlasAccessor> sprites =
        rt_.constant("SPRITES").object<display::AtlasAccessor>();
    if (!sprites)
        if (auto atlas = rt_.module<display::Atlas>("Atlas")) sprites = atlas->open("img/spritesGlobal");
    platform::DisplayObjectRef button = sprites ? sprites->still("closeButton") : nullptr;
    if (!button) button = display->newRect({Value(group), 0, 0, 24, 24});  // a sheet without the frame
    // The sprite is made without a group, so it has to be put in here to be removed and faded
    // together with the frame.
    group->insert(button);
    button->x = rect.left + rect.width + kCloseOffset;
    button->y = rect.top - kCloseOffset;
    group->toFront();

    std::weak_ptr<Object> weak = weak_from_this();
    backdropTouch_ = backdrop->on("touch", [](const TableRef&) { return true; });
    closeTouch_ = button->on("touch", [weak](const TableRef& event) {
        auto self = std::static_pointer_cast<FacebookConnect>(weak.lock());
        if (self && event && event->get("phase") == Value("ended")) self->closeFramed();
        return true;
    });
    group_ = group;
    backdrop_ = backdrop;
    closeButton_ = button;

    // The callback's result decides whether the address may load; once the plug-in is gone, every
    // address may.
    popup.show(url, rect, [weak](const std::string& address) {
        auto self = std::static_pointer_cast<FacebookConnect>(weak.lock());
        return self ? self->onAddress(address) : true;
    });
}

bool FacebookConnect::onAddress(const std::string& url) {
    send(Table::record({{"type", "web"}, {"url", url}}));
    // `rfind` from position 0 tests the prefix only. The close address is announced as "web" like
    // the rest, but returning here keeps it from becoming the score-page base.
    if (url.rfind(platform::WebPopup::kCloseAddress, 0) == 0) {
        closeFramed();
        return false;
    }
    scorePageBase_ = url;
    return true;
}

void FacebookConnect::closeFramed() {
    closeTouch_.reset();
    backdropTouch_.reset();
    rt_.platform().attachment<platform::WebPopup>().close();
    // If the player is logged out by now, this check becomes the pending action and asks for a
    // login.
    checkLikes();
    // The group is held locally and the members are cleared first, so `popupGroup` already gives
    // null while the old frame fades out.
    auto group = group_.lock();
    group_.reset();
    closeButton_.reset();
    backdrop_.reset();
    if (!group) return;
    if (auto methods = rt_.module<display::DisplayMethods>("DisplayMethods")) {
        methods->fadeOut(group, Value(kFadeOutMs), Value(true));
    } else {
        group->removeSelf();
    }
}

// Takes the frame away at once, without the fade or the likes check. It does nothing to the
// display if no group is left.
void FacebookConnect::removeFrame() {
    if (auto group = group_.lock()) group->removeSelf();
    group_.reset();
    closeButton_.reset();
    backdrop_.reset();
}

// --- publishing -----------------------------------------------------------------------------------

Value FacebookConnect::get(const std::string& key) const {
    // Published functions come first, so they hide a field of the same name in the base object.
    if (auto it = functions_.find(key); it != functions_.end()) return it->second;
    return Object::get(key);
}

void FacebookConnect::publishFunctions() {
    // This has to run after the shared pointer exists, so the constructor cannot do it. The
    // functions are stored in the object itself, and a strong pointer in them would form a cycle
    // that keeps it alive for good. Once the plug-in is gone they give false.
    std::weak_ptr<Object> weak = weak_from_this();
    // Handed to `withoutSelf` so that a call written with a colon has the plug-in dropped from its
    // arguments, and `arg(a, 0)` is the first real one either way.
    const Object* me = this;
    auto add = [&](const char* name, std::function<Value(FacebookConnect&, const Args&)> fn) {
        functions_[name] = Value::function([weak, me, fn](const Args& raw) {
            auto self = std::static_pointer_cast<FacebookConnect>(weak.lock());
            return self ? fn(*self, withoutSelf(raw, me)) : Value(false);
        });
    };
    add("init", [](FacebookConnect& f, const Args& a) {
        return Value(f.init(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)));
    });
    add("login", [](FacebookConnect& f, const Args&) { return Value(f.login()); });
    add("logout", [](FacebookConnect& f, const Args&) { return Value(f.logout()); });
    add("loginStatus", [](FacebookConnect& f, const Args&) { return Value(f.loginStatus()); });
    add("postToWall",
        [](FacebookConnect& f, const Args& a) { return Value(f.postToWall(arg(a, 0).table())); });
    add("postPhotoToWall",
        [](FacebookConnect& f, const Args& a) { return Value(f.postPhotoToWall(arg(a, 0).table())); });
    add("checkLikes", [](FacebookConnect& f, const Args&) { return Value(f.checkLikes()); });
    add("showLikeBox",
        [](FacebookConnect& f, const Args& a) { return Value(f.showLikeBox(arg(a, 0).toString())); });
    add("showLeaderboard",
        [](FacebookConnect& f, const Args& a) { return Value(f.showLeaderboard(arg(a, 0).toString())); });
    add("postHighScore",
        [](FacebookConnect& f, const Args& a) { return Value(f.postHighScore(arg(a, 0), arg(a, 1))); });
    add("showDialog", [](FacebookConnect& f, const Args&) { return Value(f.showDialog()); });
}

void addFacebookPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Facebook.plugin", [](core::Runtime& rt) {
        // Each call makes a separate plug-in with its own login state. The returned pair, name
        // then object, carries the only strong reference, so the plug-in lives as long as the
        // receiver keeps it.
        return Value::function([&rt](const Args&) {
            auto plugin = std::make_shared<FacebookConnect>(rt);
            plugin->publishFunctions();
            return Value(Table::list({"FacebookConnect", plugin}));
        });
    });
}

}  // namespace kovira::plugin
