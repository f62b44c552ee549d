#include "platform/FacebookLibrary.hpp"

#include <cstdlib>

#include "platform/Browser.hpp"
#include "platform/Downloads.hpp"
#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

constexpr const char* kTokenVariable = "KOVIRA_FACEBOOK_TOKEN";

// Joins the pairs in their given order, so ("message", "hi there"), ("a", "b") gives
// "message=hi+there&a=b"; serves both as query and as POST body.
std::string form(const FacebookLibrary::Params& params) {
    std::string out;
    for (const auto& [k, v] : params) {
        if (!out.empty()) out += '&';
        out += Downloads::encodeQuery(k) + "=" + Downloads::encodeQuery(v);
    }
    return out;
}

std::string joined(const std::string& host, const std::string& path) {
    std::string h = host;
    while (!h.empty() && h.back() == '/') h.pop_back();
    return h + "/" + (path.rfind('/', 0) == 0 ? path.substr(1) : path);
}

}  // namespace

FacebookLibrary::FacebookLibrary(Platform& platform) : platform_(platform) {}

bool FacebookLibrary::simulator() const { return platform_.device().environment == "simulator"; }

// Looked up anew at each use; a source that is set wins over the environment even when it gives an
// empty text.
std::string FacebookLibrary::token() const {
    if (tokenSource_) return tokenSource_();
    const char* v = std::getenv(kTokenVariable);
    return v ? v : "";
}

void FacebookLibrary::deliver(const FacebookReply& reply) {
    // Calls a copy, since a listener may call login() again and replace listener_ while it runs.
    if (const Listener listener = listener_) listener(reply);
}

void FacebookLibrary::login(const std::string& appId, const std::vector<std::string>& permissions,
                            Listener listener) {
    listener_ = std::move(listener);
    appId_ = appId;
    std::string scope;
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    platform_.reportCall("facebook", "login", Table::record({{"permissions", scope}}));
    if (simulator()) return deliver({"session", "login", false, ""});
    const bool ok = !token().empty();
    platform_.postToMainThread([this, ok] { deliver({"session", ok ? "login" : "loginFailed", !ok, ""}); });
}

void FacebookLibrary::logout() {
    platform_.reportCall("facebook", "logout", Table::make());
    if (simulator()) return deliver({"session", "logout", false, ""});
    platform_.postToMainThread([this] { deliver({"session", "logout", false, ""}); });
}

void FacebookLibrary::request(const std::string& path, const std::string& method, const Params& params) {
    platform_.reportCall("facebook", "request", Table::record({{"path", path}, {"method", method}}));
    if (simulator()) return;  // the simulator's requests never reach the library
    HttpRequest r;
    // Only the exact text "POST" posts; other methods go out as GET.
    r.method = method == "POST" ? "POST" : "GET";
    r.url = joined(graphHost_, path);
    if (r.method == "GET" && !params.empty()) r.url += "?" + form(params);
    if (r.method == "POST") {
        r.body = form(params);
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    if (const std::string t = token(); !t.empty()) r.headers.emplace_back("Authorization", "Bearer " + t);
    platform_.downloads().send(std::move(r), [this](const DownloadResult& result) {
        // A status of 400 or above counts as an error too, and its body is still handed on.
        deliver({"request", "", !result.ok, result.body});
    });
}

void FacebookLibrary::showDialog(const std::string& action, const Params& params) {
    platform_.reportCall("facebook", "showDialog", Table::record({{"action", action}}));
    if (simulator()) return;
    Params query{{"app_id", appId_}};
    query.insert(query.end(), params.begin(), params.end());
    // "stream.publish" is the feed dialog of the web.
    const std::string dialog = action == "stream.publish" ? "feed" : action;
    platform_.browser().open(joined(dialogHost_, "dialog/" + dialog) + "?" + form(query));
}

}  // namespace kovira::platform
