#pragma once
// The Facebook plug-in ("com.plugin.Facebook.plugin"), published as `FacebookConnect`:
// logs the player in with the permissions "user_likes" and "publish_stream", posts to
// the wall, checks whether the player likes two pages, and shows the score pages in a
// framed web pop-up with a close button. Results are announced as events named
// "FacebookConnect" (`type` "login", "postPhotoToWall", "checkLikes" or "web").
// The game's start-up does not load it.
//
// Every operation but `init` and `loginStatus` gives false and does nothing before
// `init`. An operation that needs a logged-in player runs at once when the player is
// logged in; otherwise it becomes the pending action (replacing an earlier one) and a
// login is asked for. The plug-in's own listener of "FacebookConnect" runs the pending
// action at the next "login" event, whatever its value, and forgets it.
//
// Replies: a successful login sets the logged-in state, asks for "me/likes" and sends
// "login" true; a logout sends "login" false; a cancelled or failed login closes the
// pop-up and sends "login" with the state unchanged. A request's reply is judged by the
// operation that made the request: a post made in the post-photo mode sends
// "postPhotoToWall" (`success` = not an error); any other reply that is not an error is
// searched for the two pages (its `data` list of records with `name`), each page found
// sets `likeUs` or `likeGame` in the data store to true and saves it, and "checkLikes"
// follows with both values. Every reply clears the mode.
//
// Under the simulator requests never reach the platform: "me/likes" is answered with
// both pages, any other request with an empty `data` list.
//
// The framed pop-up: a backdrop over the screen (black at 150/255, swallowing touches),
// an opaque black frame 5 beyond the pop-up on every side, the sprite "closeButton"
// centred 8 right of the pop-up's right edge and 8 above its top, brought to the front;
// the pop-up is screenWidth − 60 by screenHeight − 60, centred across and placed at 0.55
// of the spare height. Every address the pop-up is about to load is sent as "web" and
// becomes the score-page base; one that begins with the pop-up's reserved close address
// is refused and closes the pop-up as the close button does (which checks the likes).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/FacebookLibrary.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin {

class FacebookConnect : public Object {
  public:
    /// The kind of request in flight.
    enum class Mode { None, ShowDialog, PostToWall, PostPhotoToWall };

    explicit FacebookConnect(core::Runtime& rt);
    ~FacebookConnect() override;
    std::string typeName() const override { return "FacebookConnect"; }
    /// The operations as function fields (callable as FacebookConnect.f(…) or :f(…)).
    Value get(const std::string& key) const override;

    /// All four required (a missing one gives false and leaves the plug-in as it was).
    bool init(const Value& appId, const Value& scorePageBase, const Value& likeUsPage,
              const Value& likeGamePage);
    bool login();
    bool logout();
    bool loginStatus() const { return loggedIn_; }
    bool postToWall(const TableRef& params);
    bool postPhotoToWall(const TableRef& params);
    bool checkLikes();
    bool showLikeBox(const std::string& url);
    bool showLeaderboard(const std::string& baseUrl);
    bool postHighScore(const Value& score, const Value& mode);
    bool showDialog();

    bool initialised() const { return initialised_; }
    Mode mode() const { return mode_; }
    bool hasPendingAction() const { return static_cast<bool>(pending_); }
    const std::string& scorePageBase() const { return scorePageBase_; }
    /// The framed pop-up's group while it shows (null otherwise).
    platform::GroupRef popupGroup() const { return group_.lock(); }
    /// Its close button (null when none shows).
    platform::DisplayObjectRef closeButton() const { return closeButton_.lock(); }

    static constexpr const char* kEventName = "FacebookConnect";

  private:
    friend void addFacebookPlugin(core::ModuleTable& table);
    void publishFunctions();
    void whenLoggedIn(std::function<void()> action);
    void graphRequest(const std::string& path, const std::string& method, const TableRef& params, Mode kind);
    void onReply(const platform::FacebookReply& reply);
    void onRequestReply(Mode kind, bool isError, const std::string& response);
    void searchLikes(const std::string& response);
    void send(TableRef fields);
    void openFramed(const std::string& url);
    bool onAddress(const std::string& url);
    void closeFramed();
    void removeFrame();
    platform::FacebookLibrary& library();

    core::Runtime& rt_;
    bool loggedIn_ = false;
    bool initialised_ = false;
    std::function<void()> pending_;
    Mode mode_ = Mode::None;
    std::deque<Mode> inFlight_;  // the kind of each request not yet answered, oldest first
    std::string appId_, scorePageBase_, likeUsPage_, likeGamePage_;
    Value loginListener_;
    std::weak_ptr<platform::Group> group_;
    std::weak_ptr<platform::DisplayObject> closeButton_, backdrop_;
    platform::Scoped closeTouch_, backdropTouch_;
    std::map<std::string, Value> functions_;
};

/// Adds "com.plugin.Facebook.plugin" to the module table.
void addFacebookPlugin(core::ModuleTable& table);

}  // namespace kovira::plugin
