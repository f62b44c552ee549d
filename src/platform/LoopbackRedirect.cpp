#include "platform/LoopbackRedirect.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

// Undoes the encoding of a query: "a%20b+c" becomes "a b c". A "%" without two hex digits after it
// is kept as it stands.
std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [&](std::size_t at) { return std::isxdigit(static_cast<unsigned char>(text[at])); };
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(i + 1) && hex(i + 2)) {
            // Both digits were checked above, so std::stoi cannot throw here.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Goes character by character over the input, so the "&" of an entity it has just written is not
// escaped again.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Content-Length counts bytes, which is what size() gives for UTF-8 text. "Connection: close"
// matches answer(), which ends the connection after one reply.
std::string response(const char* status, const char* type, const std::string& body) {
    // The page's address holds the token: it is kept out of any later request's referrer.
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" + body;
}

void closeSocket(int fd) {
    if (fd < 0) return;
    // The answer is sent whole before the end of the connection (a plain close with
    // unread bytes could reset it and lose the page).
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

// Shared and not owned outright, because a callback may destroy the LoopbackRedirect while poll()
// is still running on this object.
struct LoopbackRedirect::State : std::enable_shared_from_this<LoopbackRedirect::State> {
    struct Connection {
        int fd = -1;
        // Set once on accepting and not moved by arriving bytes, so a client that sends a little
        // at a time still runs out of time.
        double deadline = 0;
        std::string in;
    };

    Platform& platform;
    Options options;
    Arrived arrived;
    Expired expired;
    int listenFd = -1;
    int port = 0;
    std::string address;
    std::vector<Connection> connections;
    Scoped hook, lifetime;

    State(Platform& p, Options o, Arrived a, Expired e)
        : platform(p), options(std::move(o)), arrived(std::move(a)), expired(std::move(e)) {}
    ~State() { close(); }

    // Can be called again at no cost: the descriptors are set to -1 or dropped, and closeSocket()
    // skips negative ones. A listenFd of -1 is also what isOpen(), poll() and the timer read as
    // closed.
    void close() {
        hook.reset();
        lifetime.reset();
        closeSocket(listenFd);
        listenFd = -1;
        for (auto& c : connections) closeSocket(c.fd);
        connections.clear();
    }

    /// Whether `target` is the good request: exactly the path, the token once and right.
    bool good(const std::string& method, const std::string& target) const {
        if (method != "GET") return false;
        const auto q = target.find('?');
        if (target.substr(0, q) != options.path || q == std::string::npos) return false;
        const std::string query = target.substr(q + 1);
        std::optional<std::string> token;
        std::size_t start = 0;
        // "<=" lets an empty query or one ending in "&" give one last empty item; `start` then
        // passes the size and the loop ends.
        while (start <= query.size()) {
            auto end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string item = query.substr(start, end - start);
            const auto eq = item.find('=');
            // Without a "=" `eq` is npos and the whole item is taken as the name. Names are
            // compared decoded, so an encoded spelling of the token's name counts as the same
            // name.
            if (decoded(item.substr(0, eq)) == options.tokenName) {
                // A second token makes the request ambiguous, and a name without "=" carries no
                // value; either one refuses the whole request.
                if (token || eq == std::string::npos) return false;
                token = decoded(item.substr(eq + 1));
            }
            start = end + 1;
        }
        // An empty expected token matches nothing, so "name=" cannot pass when the options hold
        // none.
        return token && !options.token.empty() && *token == options.token;
    }

    /// The request's method and target once its headers are complete; "" for a broken one.
    static std::pair<std::string, std::string> requestLine(const std::string& in) {
        const std::string first = in.substr(0, in.find("\r\n"));
        const auto a = first.find(' '), b = first.rfind(' ');
        // Takes the first and the last space: in "GET /cb?t=1 HTTP/1.1" they are at 3 and 11,
        // which leaves the 7 characters "/cb?t=1". With one space both are the same and the line
        // is refused.
        if (a == std::string::npos || b <= a || first.compare(b + 1, 5, "HTTP/") != 0) return {};
        return {first.substr(0, a), first.substr(a + 1, b - a - 1)};
    }

    void answer(Connection& c, const std::string& text) {
        // A few hundred bytes on a fresh connection: the system's buffer takes them at once.
        ::send(c.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        closeSocket(c.fd);
        // Marks the entry for the erase at the end of poll(); the list is not changed while the
        // loop walks over it.
        c.fd = -1;
    }

    std::string page() const {
        return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Kovira</title></head>"
               "<body style=\"font-family: sans-serif; text-align: center; margin-top: 20vh\"><p>" +
               htmlEscaped(options.page) + "</p></body></html>\n";
    }

    // One pass a frame: take in new connections, read what has come, and judge each request whose
    // headers are complete. Connections still waiting for more bytes are kept for the next frame.
    void poll() {
        if (listenFd < 0) return;
        const auto self = shared_from_this();  // an `arrived` may destroy the owner
        const double now = platform.now();
        // When all places are taken, further connections wait in the system's listen queue until
        // one is freed.
        while (connections.size() < kMaxConnections) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            connections.push_back({fd, now + options.readTimeoutMs, {}});
        }
        std::optional<std::string> arrivedAt;
        for (auto& c : connections) {
            // After a good request the rest are left unread; close() below ends them.
            if (arrivedAt) break;
            char buf[2048];
            bool closed = false;
            // Stops soon after the limit is passed, so one connection can hold at most the limit
            // and one buffer more.
            while (c.in.size() <= kMaxRequestBytes) {
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    c.in.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                // Zero means the other side has finished sending. EAGAIN and EINTR only mean
                // nothing to read now, so the connection stays.
                closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
            const auto end = c.in.find("\r\n\r\n");
            // The four bytes of the blank line count towards the limit too. The buffer is looked
            // at before `closed`, so a client that sends everything and then stops sending still
            // gets its answer.
            if (end == std::string::npos || end + 4 > kMaxRequestBytes) {
                if (c.in.size() > kMaxRequestBytes) {
                    answer(c, response("400 Bad Request", "text/plain", "Request too large\n"));
                } else if (closed) {
                    closeSocket(c.fd);
                    c.fd = -1;
                } else if (now >= c.deadline) {
                    answer(c, response("408 Request Timeout", "text/plain", "Too slow\n"));
                }
                continue;
            }
            const auto [method, target] = requestLine(c.in);
            if (!good(method, target)) {
                answer(c, response("400 Bad Request", "text/plain", "Bad request\n"));
                continue;
            }
            answer(c, response("200 OK", "text/html; charset=utf-8", page()));
            // Built from the target as it was received, still encoded, so the game gets the query
            // just as the browser sent it.
            arrivedAt = "http://127.0.0.1:" + std::to_string(port) + target;
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        if (!arrivedAt) return;
        // One request only: the listener is gone before the game hears the address.
        close();
        // Taken out before the call, so it can run once at most. `self` keeps this object alive if
        // the call destroys the owner.
        if (auto call = std::exchange(arrived, nullptr)) call(*arrivedAt);
    }
};

std::unique_ptr<LoopbackRedirect> LoopbackRedirect::open(Platform& platform, Options options, Arrived arrived,
                                                         Expired expired) {
    auto state =
        std::make_shared<State>(platform, std::move(options), std::move(arrived), std::move(expired));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname() below reads back which, since the
    // address for the browser needs it.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(fd, 16) != 0) {
        // Read before ::close(), which may change errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        platform.console().notice("Sign-in: no listener on 127.0.0.1 could be opened for the browser (" +
                                  why + ")");
        return nullptr;
    }
    state->listenFd = fd;
    state->port = ntohs(addr.sin_port);
    state->address = "http://127.0.0.1:" + std::to_string(state->port) + state->options.path;
    // Weak, because the state owns the hook and the timer: a strong reference in their callbacks
    // would keep it alive for ever.
    std::weak_ptr<State> weak = state;
    state->hook = platform.onFrameStage(FrameStage::Input, [weak] {
        if (auto s = weak.lock()) s->poll();
    });
    state->lifetime = platform.startTimer(state->options.lifetimeMs, [weak](int) {
        auto s = weak.lock();
        // Does nothing when the listener is already closed, so `expired` is not called after
        // `arrived`.
        if (!s || s->listenFd < 0) return;
        s->close();
        if (auto call = std::exchange(s->expired, nullptr)) call();
    });
    return std::unique_ptr<LoopbackRedirect>(new LoopbackRedirect(std::move(state)));
}

// Closes explicitly, since a running poll() or timer callback may hold the state beyond this
// object's life.
LoopbackRedirect::~LoopbackRedirect() { state_->close(); }

const std::string& LoopbackRedirect::address() const { return state_->address; }
int LoopbackRedirect::port() const { return state_->port; }
bool LoopbackRedirect::isOpen() const { return state_->listenFd >= 0; }
void LoopbackRedirect::close() { state_->close(); }

}  // namespace kovira::platform
