#pragma once
// The Dropbox client (version 1 of the web interface, OAuth 1.0 with the PLAINTEXT
// signature method) that lets a development build fetch files — the tracks' charts —
// from a Dropbox account. Used only with the constant DROPBOX set.
//
// `connect` keeps the app key, secret and root, reads the access token and its secret
// from the platform's protected credential store ("access_token", "access_token_secret"),
// starts the authorisation when there is none, and builds the signed query that every
// file request carries. The signed query is made from the token stored when `connect`
// runs: a token the authorisation obtains is used from the next `connect` on.
//
// Authorisation: POST of the request token ("Authorization: OAuth …" with the consumer
// key and the signature "<secret>&"), then a web pop-up inset 20 from the screen edges
// on the authorisation page with that token and the callback address; the first address
// the pop-up is about to load that contains "oauth_token" and not "callback" is refused
// (the pop-up closes) and the access token is asked for with the request token (the
// signature "<secret>&<request token secret>"); its answer is stored. A failed token
// request prints "Network error!" with its status and response and stops.
//
// The hosts (API, content, web; scheme included) and the callback address are settings.
// No key, secret or token is ever printed or traced: the network lines of the trace
// carry the method, host and path only.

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
    std::string api;       ///< "https://api.dropbox.com"
    std::string content;   ///< "https://api-content.dropbox.com"
    std::string web;       ///< "https://www.dropbox.com"
    std::string callback;  ///< where the authorisation page sends the browser when allowed
};

class Dropbox : public Object {
  public:
    Dropbox(core::Runtime& rt, DropboxHosts hosts);
    std::string typeName() const override { return "Dropbox"; }

    using Listener = std::function<void(const platform::DownloadResult&)>;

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
    /// The OAuth parameters appended after "?" to every file request.
    const std::string& signedQuery() const { return signedQuery_; }
    /// The "Authorization" header of a token request (`token` and its secret empty for
    /// the request-token step).
    static std::string oauthHeader(const std::string& appKey, const std::string& appSecret,
                                   const std::string& token, const std::string& tokenSecret);
    /// `oauth_token` and `oauth_token_secret` of a form-encoded answer; absent when either lacks.
    static std::optional<std::pair<std::string, std::string>> tokenPair(const std::string& form);

  private:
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
};

}  // namespace kovira::io
