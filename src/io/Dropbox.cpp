/*
 * Signs requests for files in a Dropbox account and runs the browser sign-in that gives them their
 * token. The sign-in is a chain of replies: authorise(), onRequestToken(), onPopupAddress() and
 * onAccessToken(), and it ends, well or badly, in finishAuthorisation(). While authorising_ is
 * set, sendFile() parks requests in held_; otherwise they go out with signedQuery_, and
 * onFileReply() decides whether a 401 is worth another try. Callbacks hold the client weakly, so
 * it must be owned by a shared pointer. connect() has to come first, since it sets the keys and
 * builds the query.
 */
#include "io/Dropbox.hpp"

#include <cctype>

#include "core/Runtime.hpp"
#include "platform/CredentialStore.hpp"
#include "platform/Platform.hpp"
#include "platform/WebPopup.hpp"

namespace kovira::io {

namespace {

constexpr const char* kTokenName = "access_token";
constexpr const char* kSecretName = "access_token_secret";

// Percent-encodes a value; "/" stays in paths.
std::string encode(const std::string& text, bool keepSlash = false) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char is outside what isalnum accepts and would give an index
    // below zero into hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            // The high four bits, then the low four: a space (0x20) becomes %20.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Undoes form encoding. A percent sign without two hex digits after it is kept as plain text, so
// std::stoi is not handed text it would throw on: "a%2Bb+c" gives "a+b c", and "5%" stays "5%".
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Drops the slashes that end the host, so a setting written with or without one gives the same
// address. The path must come without a leading slash, or the result has two.
std::string joined(const std::string& host, const std::string& path) {
    std::string h = host;
    while (!h.empty() && h.back() == '/') h.pop_back();
    return h + "/" + path;
}

}  // namespace

Dropbox::Dropbox(core::Runtime& rt, DropboxHosts hosts) : rt_(rt), hosts_(std::move(hosts)) {}

Dropbox::~Dropbox() {
    auto& popup = rt_.platform().attachment<platform::WebPopup>();
    if (awaitingAccess_ && popup.isOpen() && popup.shown() == popupShown_) popup.close();
}

// The signature is both secrets joined by "&", which stays when the token secret is empty: app
// secret "s" gives "s&" for the request token and "s&t" once there is a token secret "t".
std::string Dropbox::oauthHeader(const std::string& appKey, const std::string& appSecret,
                                 const std::string& token, const std::string& tokenSecret) {
    std::string h =
        "OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", oauth_consumer_key=\"" + appKey +
        "\", ";
    if (!token.empty()) h += "oauth_token=\"" + token + "\", ";
    h += "oauth_signature=\"" + appSecret + "&" + tokenSecret + "\"";
    return h;
}

// Splits the form at "&" and decodes the values, not the names. Items without "=" are skipped and
// a repeated name keeps its last value. An empty token counts as missing, while an empty secret is
// accepted.
std::optional<std::pair<std::string, std::string>> Dropbox::tokenPair(const std::string& form) {
    std::optional<std::string> token, secret;
    std::size_t start = 0;
    // The last item sets end to the form's size and start one past it, which ends the loop; an
    // empty form makes one pass over an empty item.
    while (start <= form.size()) {
        auto end = form.find('&', start);
        if (end == std::string::npos) end = form.size();
        const std::string item = form.substr(start, end - start);
        const auto eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string name = item.substr(0, eq), value = decode(item.substr(eq + 1));
            if (name == "oauth_token") token = value;
            if (name == "oauth_token_secret") secret = value;
        }
        start = end + 1;
    }
    if (!token || !secret || token->empty()) return std::nullopt;
    return std::make_pair(*token, *secret);
}

void Dropbox::connect(const std::string& appKey, const std::string& appSecret, const std::string& root) {
    appKey_ = appKey;
    appSecret_ = appSecret;
    // A wrong root does not stop the connection: the rest goes on with the root held so far.
    if (root == "dropbox" || root == "sandbox") {
        root_ = root;
    } else {
        rt_.print("Invalid 'root' value: must be 'dropbox' or 'sandbox'.");
    }
    auto& store = rt_.platform().attachment<platform::CredentialStore>();
    const std::string token = store.get(kTokenName).value_or("");
    const std::string secret = store.get(kSecretName).value_or("");
    // With no stored token this query is signed with an empty one. File requests do not go out
    // with it during the sign-in started below, because sendFile() holds them.
    buildQuery(token, secret);
    if (token.empty()) authorise();
}

// The "&" between the two secrets is written as %26, since a plain one would start a new
// parameter: secrets "a" and "b" give "oauth_signature=a%26b". Must be called again whenever the
// token changes; onFileReply() compares the text to see whether a request went out with an older
// one.
void Dropbox::buildQuery(const std::string& token, const std::string& secret) {
    signedQuery_ =
        "oauth_version=1.0&oauth_signature_method=PLAINTEXT&oauth_consumer_key=" + encode(appKey_) +
        "&oauth_token=" + encode(token) + "&oauth_signature=" + encode(appSecret_) + "%26" + encode(secret);
}

void Dropbox::tokenRequest(const std::string& path, const std::string& token, const std::string& tokenSecret,
                           void (Dropbox::*then)(const platform::DownloadResult&)) {
    platform::HttpRequest r;
    r.method = "POST";
    r.url = joined(hosts_.api, path);
    r.headers = {{"Content-Type", "text/plain"},
                 {"Authorization", oauthHeader(appKey_, appSecret_, token, tokenSecret)}};
    // Held weakly so that a pending request does not keep the client alive; a reply that comes
    // after its end is dropped.
    std::weak_ptr<Object> weak = weak_from_this();
    rt_.platform().downloads().send(std::move(r), [weak, then](const platform::DownloadResult& result) {
        if (auto self = std::static_pointer_cast<Dropbox>(weak.lock())) ((*self).*then)(result);
    });
}

// Also called for a request that succeeded but whose body tokenPair() rejected, which is why ok is
// tested before the status.
void Dropbox::tokenFailure(const platform::DownloadResult& result) {
    // Status and a short reason only: a reply body may hold a token secret.
    const std::string why = result.ok              ? "the reply holds no token"
                            : result.status >= 400 ? "the service refused the request"
                                                   : result.reason();
    rt_.print("Network error! " + std::to_string(result.status) + " (" + why + ")");
}

void Dropbox::authorise() {
    // A second connect() during a sign-in would otherwise start another one and replace the
    // request token that the open page is using.
    if (authorising_) return;
    authorising_ = true;
    tokenRequest("1/oauth/request_token", "", "", &Dropbox::onRequestToken);
}

void Dropbox::finishAuthorisation(const std::string& why) {
    // Cleared before the loop: with authorising_ still set, sendFile() would put each request
    // straight back into held_.
    authorising_ = false;
    awaitingAccess_ = false;
    requestToken_.clear();
    requestSecret_.clear();
    // Taken out first, because a listener called in the loop may ask for another file or start a
    // sign-in and so add to held_ while it is being walked.
    auto held = std::exchange(held_, {});
    for (auto& request : held) {
        if (why.empty()) {
            sendFile(std::move(request));
            continue;
        }
        platform::DownloadResult failed;
        failed.error = why;
        // The address is given without the signed query, so the listener does not receive the
        // signature.
        failed.url = joined(request.host, request.api + root_ + "/") + request.path;
        if (request.listener) request.listener(failed);
    }
}

void Dropbox::onRequestToken(const platform::DownloadResult& result) {
    const auto pair = result.ok ? tokenPair(result.body) : std::nullopt;
    if (!pair) {
        tokenFailure(result);
        finishAuthorisation("not signed in to Dropbox");
        return;
    }
    // Kept until finishAuthorisation(): the redirect listener matches the token, and the access
    // token request is signed with the pair.
    requestToken_ = pair->first;
    requestSecret_ = pair->second;
    auto& p = rt_.platform();
    auto& popup = p.attachment<platform::WebPopup>();
    std::weak_ptr<Object> weak = weak_from_this();
    std::string callback = hosts_.callback;
    if (callback.empty()) {
        // The browser comes back to the game itself, with this request token only.
        const std::string english = "You can close this window and return to Kovira";
        platform::LoopbackRedirect::Options options{kRedirectPath, "oauth_token", requestToken_,
                                                    translate_ ? translate_(english) : english,
                                                    kRedirectLifetimeMs};
        callback = popup.listenForRedirect(std::move(options), [weak] {
            auto self = std::static_pointer_cast<Dropbox>(weak.lock());
            if (!self) return;
            self->rt_.print(
                "Dropbox: the sign-in in the browser did not come back within 5 minutes; the "
                "shipped charts are played");
            // Fails the held requests and clears awaitingAccess_, so an address that turns up
            // later no longer asks for an access token.
            self->finishAuthorisation("not signed in to Dropbox");
        });
        if (callback.empty()) {
            rt_.print("Dropbox: the sign-in cannot come back to the game; the shipped charts are played");
            finishAuthorisation("not signed in to Dropbox");
            return;
        }
    }
    // Set before show(), since onPopupAddress() lets every address through while this is false.
    awaitingAccess_ = true;
    // The origin is the screen's corner in content coordinates, below zero where the screen
    // reaches past the content. With left = -40 and a content width of 1024, the screen is 1104
    // wide and the pop-up runs from -20 to 1044, 20 inside each edge.
    const double left = p.screenOriginX(), top = p.screenOriginY();
    const double width = p.contentWidth() - 2 * left, height = p.contentHeight() - 2 * top;
    const platform::PopupRect rect{left + 20, top + 20, width - 40, height - 40};
    const std::string page = joined(hosts_.web, "1/oauth/authorize") +
                             "?oauth_token=" + encode(requestToken_) + "&oauth_callback=" + encode(callback);
    popup.show(page, rect, [weak](const std::string& url) {
        auto self = std::static_pointer_cast<Dropbox>(weak.lock());
        return self ? self->onPopupAddress(url) : true;
    });
    // Noted so that this client later closes the pop-up only if it is still the one it opened.
    popupShown_ = popup.shown();
    rt_.print("Dropbox: sign in on the page opened in the browser");
}

// Returns true to let the address load and false to refuse it. The address only signals that
// access was allowed; the token in it is not read, as the stored request token pair is used.
bool Dropbox::onPopupAddress(const std::string& url) {
    // The authorisation page sends the browser on with the token once the user allowed
    // access; the page's own address names the callback, that redirect does not.
    if (!awaitingAccess_ || url.find("oauth_token") == std::string::npos ||
        url.find("callback") != std::string::npos)
        return true;
    // Cleared at once so that a second matching address does not ask for the access token again.
    // authorising_ stays set, so file requests go on waiting.
    awaitingAccess_ = false;
    auto& popup = rt_.platform().attachment<platform::WebPopup>();
    if (popup.shown() == popupShown_) popup.close();
    tokenRequest("1/oauth/access_token", requestToken_, requestSecret_, &Dropbox::onAccessToken);
    return false;
}

void Dropbox::onAccessToken(const platform::DownloadResult& result) {
    const auto pair = result.ok ? tokenPair(result.body) : std::nullopt;
    if (!pair) {
        tokenFailure(result);
        finishAuthorisation("not signed in to Dropbox");
        return;
    }
    auto& store = rt_.platform().attachment<platform::CredentialStore>();
    // Stored under the names connect() reads, so a later connect() finds them and skips the
    // sign-in.
    store.set(kTokenName, pair->first);
    store.set(kSecretName, pair->second);
    // The new token signs every request from now on, those waiting for it first.
    buildQuery(pair->first, pair->second);
    rt_.print("Dropbox: signed in");
    finishAuthorisation("");
}

// Built when a request goes out, not when it is asked for, so a held one gets the newest token.
// One leading slash is dropped and inner ones are kept: "/charts/a b.json" becomes
// "charts/a%20b.json" after the root.
std::string Dropbox::fileUrl(const std::string& host, const std::string& api, const std::string& path) const {
    const std::string p = path.rfind('/', 0) == 0 ? path.substr(1) : path;
    return joined(host, api + root_ + "/" + encode(p, true)) + "?" + signedQuery_;
}

void Dropbox::sendFile(FileRequest request) {
    if (authorising_) {
        held_.push_back(std::move(request));
        return;
    }
    platform::HttpRequest r;
    r.method = request.method;
    r.url = fileUrl(request.host, request.api, request.path);
    // Copied, not moved: the whole request travels on with the reply handler in case it has to go
    // out again.
    r.body = request.body;
    r.headers = request.headers;
    std::weak_ptr<Object> weak = weak_from_this();
    // The query is captured as sent, so that onFileReply() can tell a refusal of an old token from
    // one of the present token.
    rt_.platform().downloads().send(std::move(r), [weak, request = std::move(request), query = signedQuery_](
                                                      const platform::DownloadResult& result) mutable {
        if (auto self = std::static_pointer_cast<Dropbox>(weak.lock())) {
            self->onFileReply(std::move(request), query, result);
        } else if (request.listener) {
            // The client is gone, so there is no retry, but the caller still gets its answer.
            request.listener(result);
        }
    });
}

// Say three requests are refused with the same token. The first starts the new sign-in and is
// held, the second arrives during it and is held too, and the third, arriving after it, finds a
// different query and is sent again at once. Each goes out at most twice: a second 401 reaches the
// listener like any other result.
void Dropbox::onFileReply(FileRequest request, const std::string& query,
                          const platform::DownloadResult& result) {
    if (result.status == 401 && !request.retried) {
        if (authorising_) {
            // Refused with the token being replaced: asked again once the new one is in.
            request.retried = true;
            held_.push_back(std::move(request));
            return;
        }
        if (query != signedQuery_) {
            // Signed in again since it went out: once more with the token of now.
            request.retried = true;
            sendFile(std::move(request));
            return;
        }
        if (!reauthorised_) {
            reauthorised_ = true;
            rt_.print(
                "Dropbox: the service refused the stored sign-in (401); it is forgotten and asked for "
                "again");
            auto& store = rt_.platform().attachment<platform::CredentialStore>();
            store.remove(kTokenName);
            store.remove(kSecretName);
            // Emptying the token changes the query, so late refusals of the forgotten token are
            // recognised as old.
            buildQuery("", "");
            request.retried = true;
            // Queued before authorise(), so it is in held_ however soon the sign-in ends.
            held_.push_back(std::move(request));
            authorise();
            return;
        }
    }
    if (request.listener) request.listener(result);
}

void Dropbox::getFile(const std::string& path, Listener listener) {
    // The values follow the field order of FileRequest; retried keeps its default of false.
    sendFile({"GET", hosts_.content, "1/files/", path, {}, {}, std::move(listener)});
}

void Dropbox::getMeta(const std::string& path, Listener listener) {
    sendFile({"GET", hosts_.api, "1/metadata/", path, {}, {}, std::move(listener)});
}

void Dropbox::putFile(const std::string& path, Listener listener, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers) {
    sendFile({"PUT", hosts_.content, "1/files_put/", path, std::move(body), std::move(headers),
              std::move(listener)});
}

// Bypasses sendFile(): it does not wait for a running sign-in, and a 401 is printed without a
// retry.
void Dropbox::getAccount() {
    platform::HttpRequest r;
    r.url = joined(hosts_.api, "1/account/info") + "?" + signedQuery_;
    // The handler needs just the runtime for printing; the weak pointer serves as a check that the
    // client still exists.
    core::Runtime* rt = &rt_;
    std::weak_ptr<Object> weak = weak_from_this();
    rt_.platform().downloads().send(std::move(r), [weak, rt](const platform::DownloadResult& result) {
        // The account reply names the account's owner: only whether it came is printed.
        if (weak.lock())
            rt->print("Dropbox account: " + std::to_string(result.status) + " (" + result.reason() + ")");
    });
}

}  // namespace kovira::io
