/*
 * Turns each connection into one request and one answer. The bytes read from the socket are parsed
 * into a request, which is stored under the mutex and then passed to the handler with the mutex
 * free; what the handler returns is written back with a computed length. Input that ends before
 * the blank line, or whose first line lacks two spaces, is dropped without being stored or
 * answered.
 */
#pragma once
// A stand-in web service on 127.0.0.1 for tests: every request (method, path with its
// query, headers, body) goes to the test's handler, which gives the status, headers and
// body of the answer. Every request is kept for the test to look at. Stops when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/LoopbackListener.hpp"

namespace kovira::test {

struct StandInRequest {
    std::string method;
    std::string target;  ///< path and query as sent ("/1/files/sandbox/a.json?oauth_version=1.0…")
    std::map<std::string, std::string> headers;  ///< names in lower case
    std::string body;
    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const {
        const auto q = target.find('?');
        return q == std::string::npos ? "" : target.substr(q + 1);
    }
    // The lookup is exact, so `name` must be in lower case, as the parser stores it. A missing
    // header and an empty one both give "".
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

struct StandInReply {
    // Not explicit, so a handler can return a braced list such as {404, "no such endpoint"} or a
    // bare status.
    StandInReply(int s = 200, std::string b = {}, std::vector<std::pair<std::string, std::string>> h = {})
        : status(s), body(std::move(b)), headers(std::move(h)) {}
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class HttpStandIn {
  public:
    using Handler = std::function<StandInReply(const StandInRequest&)>;
    // Closing here, after handle() returns, covers its early returns as well.
    explicit HttpStandIn(Handler handler)
        : handler_(std::move(handler)), listener_([this](int client) {
              handle(client);
              ::close(client);
          }) {}
    /// "http://127.0.0.1:<port>" (a host setting: scheme included, no trailing "/").
    std::string host() const { return listener_.origin(); }
    // Gives a copy made under the lock, since the server's thread may be appending meanwhile.
    std::vector<StandInRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void handle(int client) {
        std::string data;
        char buf[4096];
        while (data.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        const auto end = data.find("\r\n\r\n");
        StandInRequest r;
        std::string head = data.substr(0, end);
        // The last read may have gone past the blank line; those bytes are the start of the body.
        r.body = data.substr(end + 4);
        std::size_t pos = head.find("\r\n");
        const std::string first = head.substr(0, pos);
        // For "GET /a HTTP/1.1", a is 3 and b is 6, so the target is the 2 characters from 4:
        // "/a".
        const auto a = first.find(' '), b = first.rfind(' ');
        if (a == std::string::npos || b <= a) return;
        r.method = first.substr(0, a);
        r.target = first.substr(a + 1, b - a - 1);
        // `pos` stands on the line break before the header to be read, hence the +2; after the
        // last header it becomes npos.
        while (pos != std::string::npos && pos < head.size()) {
            const auto next = head.find("\r\n", pos + 2);
            const std::string line =
                head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            pos = next;
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            // For a value that is empty or all spaces the search gives npos, which erases
            // everything.
            value.erase(0, value.find_first_not_of(' '));
            r.headers[name] = value;
        }
        const std::size_t length =
            r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        // Counts the body bytes already held. If the client hangs up early, the handler gets the
        // shorter body.
        while (r.body.size() < length) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        {
            // Stored before the handler runs, so a client that has its answer will find its
            // request in requests(). The lock ends with this block, so the handler may call
            // requests() itself.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        const StandInReply reply = handler_(r);
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        for (const auto& [k, v] : reply.headers) response += k + ": " + v + "\r\n";
        response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                    reply.body;
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
    }

    Handler handler_;
    std::mutex mutex_;
    std::vector<StandInRequest> requests_;
    standin::LoopbackListener listener_;  // last: its thread goes first
};

}  // namespace kovira::test
