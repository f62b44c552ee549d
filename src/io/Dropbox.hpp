#pragma once
// The Dropbox client (version 1 of the web interface, OAuth 1.0 with the PLAINTEXT
// signature method) that lets a development build fetch files — the tracks' charts —
// from a Dropbox account. Used only with the constant DROPBOX set.
//
// `connect` keeps the app key, secret and root, reads the access token and its secret
// from the platform's protected credential store ("access_token", "access_token_secret"),
// starts the authorisation when there is none, and builds the signed query that every
// file request carries.
//
// Authorisation: POST of the request token ("Authorization: OAuth …" with the consumer
// key and the signature "<secret>&"), then a web pop-up inset 20 from the screen edges
// on the authorisation page with that token and the callback address; the first address
// the pop-up is about to load that contains "oauth_token" and not "callback" is refused
// (the pop-up closes) and the access token is asked for with the request token (the
// signature "<secret>&<request token secret>"); its answer is stored and signs every
// request from then on. A failed token request prints "Network error!" with its status
// and a short reason and stops.
//
// Without a callback setting the callback is a one-shot listener of the game's own on
// 127.0.0.1 (kRedirectPath, a port the system picks) that takes only the redirect
// carrying this request token, shows the player a short page in their language, and
// hands the address to the pop-up; it gives up after 5 minutes. File requests made
// while the authorisation runs wait for it and go out signed with the new token (or, if
// it fails, reach their listeners as failed). A file request refused with 401 makes
// the client forget the stored token and authorise again, once per client (one a run):
// the refused requests are then asked again with the new token.
//
// The hosts (API, content, web; scheme included) and the callback address are settings.
// No key, secret or token is ever printed or traced: the network lines of the trace
// carry the method, host and path only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Downloads.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::io {

/// Where the client sends its requests.
struct DropboxHosts {
    std::string api;      ///< "https://api.dropbox.com"
    std::string content;  ///< "https://api-content.dropbox.com"
    std::string web;      ///< "https://www.dropbox.com"
    /// Where the authorisation page sends the browser when allowed; empty: the game's
    /// own listener on 127.0.0.1.
    std::string callback;
};

class Dropbox : public Object {
  public:
    Dropbox(core::Runtime& rt, DropboxHosts hosts);
    /// Leaving the flow: the pop-up this client opened (and its listener) closes.
    ~Dropbox() override;
    std::string typeName() const override { return "Dropbox"; }

    /// The path of the game's own callback on 127.0.0.1.
    static constexpr const char* kRedirectPath = "/kovira-signed-in";
    /// How long the browser has to come back to the game's callback.
    static constexpr double kRedirectLifetimeMs = 5 * 60 * 1000;

    using Listener = std::function<void(const platform::DownloadResult&)>;
    /// Gives an English text in the player's language (the page shown after the sign-in).
    using Translate = std::function<std::string(const std::string& english)>;
    void setTranslator(Translate translate) { translate_ = std::move(translate); }

    /// See the file comment. A root other than "dropbox" or "sandbox" prints
    /// "Invalid 'root' value: must be 'dropbox' or 'sandbox'." and keeps the previous one.
    void connect(const std::string& appKey, const std::string& appSecret, const std::string& root);
    /// GET of "1/files/<root>/<path>" from the content host.
    void getFile(const std::string& path, Listener listener);
    /// GET of "1/metadata/<root>/<path>" from the API host.
    void getMeta(const std::string& path, Listener listener);
    /// PUT of `body` to "1/files_put/<root>/<path>" on the content host, with `headers`.
    void putFile(const std::string& path, Listener listener, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers = {});
    /// GET of "1/account/info"; the answer is only printed.
    void getAccount();

    const std::string& root() const { return root_; }
    /// Whether an authorisation is under way (file requests wait for it).
    bool authorising() const { return authorising_; }
    /// The OAuth parameters appended after "?" to every file request.
    const std::string& signedQuery() const { return signedQuery_; }
    /// The "Authorization" header of a token request (`token` and its secret empty for
    /// the request-token step).
    static std::string oauthHeader(const std::string& appKey, const std::string& appSecret,
                                   const std::string& token, const std::string& tokenSecret);
    /// `oauth_token` and `oauth_token_secret` of a form-encoded answer; absent when either lacks.
    static std::optional<std::pair<std::string, std::string>> tokenPair(const std::string& form);

  private:
    /// A file request as asked, so that it can wait for a sign-in or go out again.
    struct FileRequest {
        std::string method, host, api, path, body;
        std::vector<std::pair<std::string, std::string>> headers;
        Listener listener;
        bool retried = false;  // went out again after a 401 already
    };
    void sendFile(FileRequest request);
    void onFileReply(FileRequest request, const std::string& query, const platform::DownloadResult& result);
    /// The authorisation is over: held requests go out (signed in) or fail with `why`.
    void finishAuthorisation(const std::string& why);
    void buildQuery(const std::string& token, const std::string& secret);
    void authorise();
    void onRequestToken(const platform::DownloadResult& result);
    bool onPopupAddress(const std::string& url);
    void onAccessToken(const platform::DownloadResult& result);
    /// Prints a failed token step: its status and a short reason, never the reply.
    void tokenFailure(const platform::DownloadResult& result);
    void tokenRequest(const std::string& path, const std::string& token, const std::string& tokenSecret,
                      void (Dropbox::*then)(const platform::DownloadResult&));
    std::string fileUrl(const std::string& host, const std::string& api, const std::string& path) const;

    core::Runtime& rt_;
    DropboxHosts hosts_;
    std::string appKey_, appSecret_;
    std::string root_ = "sandbox";
    std::string signedQuery_;
    std::string requestToken_, requestSecret_;
    bool awaitingAccess_ = false;
    bool authorising_ = false;
    bool reauthorised_ = false;     // the one new sign-in after a 401 has been asked for
    std::uint64_t popupShown_ = 0;  // the pop-up this client opened (WebPopup::shown)
    std::vector<FileRequest> held_;
    Translate translate_;
};

}  // namespace kovira::io
