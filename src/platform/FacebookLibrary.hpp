#pragma once
// The platform's Facebook library: log in with permissions, log out, Graph requests
// and the platform's dialog. Answers reach the listener given to `login`, on the main
// thread, as replies of kind "session" (phase "login", "loginFailed", "loginCancelled"
// or "logout") or "request" (`isError`, the response text).
//
// Under the simulator profile a login and a logout are answered at once (the login
// succeeds); the simulator's requests are answered by the caller itself and never reach
// this library. On every other profile (the desktop's form):
//   - `login` succeeds when an access token is set in the environment
//     (KOVIRA_FACEBOOK_TOKEN) and fails otherwise; the answer comes at the next frame;
//   - a request goes over HTTP(S) to the Graph host (a setting, scheme included) as
//     "<host>/<path>", the token in an "Authorization: Bearer" header, GET parameters
//     in the query and POST parameters form-encoded in the body;
//   - `showDialog` opens the dialog's address on the Graph host's web side in the browser.
// The token is never printed, traced or written; calls are reported to the platform's
// call observer as service "facebook" with the operation and the path only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kovira::platform {

class Platform;

struct FacebookReply {
    std::string kind;   ///< "session" or "request"
    std::string phase;  ///< session: "login", "loginFailed", "loginCancelled", "logout"
    bool isError = false;
    std::string response;  ///< request: the response text
};

class FacebookLibrary {
  public:
    explicit FacebookLibrary(Platform& platform);

    using Listener = std::function<void(const FacebookReply&)>;
    using Params = std::vector<std::pair<std::string, std::string>>;

    /// Logs in; `listener` then hears every answer of the library.
    void login(const std::string& appId, const std::vector<std::string>& permissions, Listener listener);
    void logout();
    /// A Graph request ("me/likes"; "me/feed" with "POST").
    void request(const std::string& path, const std::string& method = "GET", const Params& params = {});
    /// The platform's dialog for an action ("stream.publish").
    void showDialog(const std::string& action, const Params& params = {});

    /// The Graph host, scheme included ("https://graph.facebook.com").
    void setGraphHost(std::string host) { graphHost_ = std::move(host); }
    /// The dialog host, scheme included ("https://www.facebook.com").
    void setDialogHost(std::string host) { dialogHost_ = std::move(host); }
    /// Where the access token comes from (default: the environment); tests set their own.
    void setTokenSource(std::function<std::string()> source) { tokenSource_ = std::move(source); }
    /// Hands an answer to the listener, as the library does (tests stand in for the
    /// player cancelling a login, an error reply …).
    void deliver(const FacebookReply& reply);

  private:
    bool simulator() const;
    std::string token() const;

    Platform& platform_;
    Listener listener_;
    std::string appId_;
    std::string graphHost_, dialogHost_;
    std::function<std::string()> tokenSource_;
};

}  // namespace kovira::platform
