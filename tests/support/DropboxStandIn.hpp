#pragma once
// A stand-in Dropbox service (API, web and content host in one, on 127.0.0.1) that
// checks what the service checks: the request-token and access-token steps need the
// exact PLAINTEXT header of the app's key and secret (and of an authorised request
// token); the authorisation page knows only the request tokens it issued and sends the
// browser on to the callback with the token (302); a file request must carry the signed
// query of an access token it issued and has not revoked, else it is refused with 401.
// Tokens are new for every sign-in ("rq1tok", "ac1tok" …).

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/HttpStandIn.hpp"

namespace kovira::test {

class DropboxStandIn {
  public:
    DropboxStandIn(std::string key, std::string secret)
        : key_(std::move(key)),
          secret_(std::move(secret)),
          server_([this](const StandInRequest& r) { return handle(r); }) {}

    std::string host() const { return server_.host(); }
    std::vector<StandInRequest> requests() { return server_.requests(); }

    /// The chart (or any file) served at "1/files/sandbox/<name>".
    void setFile(const std::string& name, std::string body) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(body);
    }
    /// Held before answering a file request (the test's gate); called on the server's thread.
    void setBeforeFile(std::function<void(const std::string& name)> fn) {
        std::lock_guard lock(mutex_);
        beforeFile_ = std::move(fn);
    }
    /// Every access token issued so far stops being accepted.
    void revokeAll() {
        std::lock_guard lock(mutex_);
        access_.clear();
    }
    /// An access token as issued by an earlier sign-in (to stand for one kept from a past run).
    void issueAccess(const std::string& token, const std::string& secret) {
        std::lock_guard lock(mutex_);
        access_[token] = secret;
    }
    /// The access tokens issued by sign-ins, in order.
    std::vector<std::pair<std::string, std::string>> issued() {
        std::lock_guard lock(mutex_);
        return issued_;
    }
    /// Request tokens issued, in order.
    std::vector<std::string> requestTokens() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [token, _] : requests_) out.push_back(token);
        return out;
    }
    /// File requests refused for their signature.
    int refused() {
        std::lock_guard lock(mutex_);
        return refused_;
    }

    static std::string percentDecoded(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }
    static std::map<std::string, std::string> form(const std::string& text) {
        std::map<std::string, std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('&', start);
            if (end == std::string::npos) end = text.size();
            const std::string item = text.substr(start, end - start);
            const auto eq = item.find('=');
            if (eq != std::string::npos) out[item.substr(0, eq)] = percentDecoded(item.substr(eq + 1));
            start = end + 1;
        }
        return out;
    }

  private:
    struct RequestToken {
        std::string secret;
        bool authorised = false, used = false;
    };

    std::string header(const std::string& token, const std::string& tokenSecret) const {
        std::string h =
            "OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", oauth_consumer_key=\"" +
            key_ + "\", ";
        if (!token.empty()) h += "oauth_token=\"" + token + "\", ";
        return h + "oauth_signature=\"" + secret_ + "&" + tokenSecret + "\"";
    }

    StandInReply handle(const StandInRequest& r) {
        std::unique_lock lock(mutex_);
        if (r.method == "POST" && r.path() == "/1/oauth/request_token") {
            if (r.header("authorization") != header("", "") || r.header("content-type") != "text/plain")
                return {401, "bad consumer"};
            const std::string n = std::to_string(++counter_);
            const std::string token = "rq" + n + "tok", secret = "rq" + n + "sec";
            requests_[token] = {secret};
            return {200, "oauth_token_secret=" + secret + "&oauth_token=" + token};
        }
        if (r.method == "GET" && r.path() == "/1/oauth/authorize") {
            // The player allows access: the browser goes on to the callback with the token.
            auto q = form(r.query());
            auto it = requests_.find(q["oauth_token"]);
            if (it == requests_.end() || it->second.used || q["oauth_callback"].empty())
                return {400, "unknown request token"};
            it->second.authorised = true;
            const std::string& callback = q["oauth_callback"];
            const std::string next = callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                                     "uid=42&oauth_token=" + it->first;
            return {302, "", {{"Location", next}}};
        }
        if (r.method == "POST" && r.path() == "/1/oauth/access_token") {
            for (auto& [token, request] : requests_) {
                if (r.header("authorization") != header(token, request.secret)) continue;
                if (!request.authorised || request.used) return {401, "not authorised"};
                request.used = true;
                const std::string n = std::to_string(++counter_);
                const std::string access = "ac" + n + "tok", secret = "ac" + n + "sec";
                access_[access] = secret;
                issued_.emplace_back(access, secret);
                return {200, "oauth_token=" + access + "&oauth_token_secret=" + secret + "&uid=42"};
            }
            return {401, "bad request token"};
        }
        const std::string prefix = "/1/files/sandbox/";
        if (r.method == "GET" && r.path().rfind(prefix, 0) == 0) {
            auto q = form(r.query());
            auto it = access_.find(q["oauth_token"]);
            if (q["oauth_version"] != "1.0" || q["oauth_signature_method"] != "PLAINTEXT" ||
                q["oauth_consumer_key"] != key_ || it == access_.end() ||
                q["oauth_signature"] != secret_ + "&" + it->second) {
                ++refused_;
                return {401, "{\"error\": \"Unauthorized\"}"};
            }
            const std::string name = r.path().substr(prefix.size());
            auto file = files_.find(name);
            if (file == files_.end()) return {404, "{\"error\": \"not found\"}"};
            const std::string body = file->second;
            auto before = beforeFile_;
            lock.unlock();
            if (before) before(name);
            return {200, body, {{"x-dropbox-metadata", "{\"path\": \"/" + name + "\"}"}}};
        }
        return {404, "no such endpoint"};
    }

    std::string key_, secret_;
    std::mutex mutex_;
    int counter_ = 0, refused_ = 0;
    std::map<std::string, RequestToken> requests_;
    std::map<std::string, std::string> access_;
    std::vector<std::pair<std::string, std::string>> issued_;
    std::map<std::string, std::string> files_;
    std::function<void(const std::string&)> beforeFile_;
    HttpStandIn server_;  // last: its thread goes first
};

}  // namespace kovira::test
