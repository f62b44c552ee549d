#pragma once
// What a browser does on 127.0.0.1, for tests: plain HTTP requests over a socket.
// `fetch` waits for a server on its own thread (the stand-ins); `exchange` talks to a
// listener that answers from the game's frame loop, running frames until the answer is
// complete, so the test thread is the browser and the game at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/Platform.hpp"

namespace kovira::test {

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  ///< names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

/// The port and the path with its query of "http://127.0.0.1:<port><target>".
inline std::pair<int, std::string> loopbackTarget(const std::string& url) {
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return {0, ""};
    const auto slash = url.find('/', prefix.size());
    const int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    return {port, slash == std::string::npos ? "/" : url.substr(slash)};
}

inline HttpAnswer parseAnswer(const std::string& raw) {
    HttpAnswer a;
    const auto end = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, end);
    if (head.rfind("HTTP/1.", 0) == 0 && head.size() > 12) a.status = std::stoi(head.substr(9, 3));
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const auto next = head.find("\r\n", pos + 2);
        const std::string line =
            head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        pos = next;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    if (end != std::string::npos) a.body = raw.substr(end + 4);
    return a;
}

/// A connected socket to 127.0.0.1:<port>; -1 when nothing listens there.
inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string getRequest(const std::string& target, int port) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: test-browser\r\nAccept: text/html\r\n\r\n";
}

/// Sends `raw` on an open connection and runs frames until the other end has answered
/// and closed (at most `seconds` of real time); none when no complete answer came.
inline std::optional<HttpAnswer> finish(platform::Platform& p, int fd, const std::string& raw,
                                        double seconds = 10) {
    if (!raw.empty()) ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        p.runFrame();
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            in.append(buf, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            if (in.empty()) return std::nullopt;
            return parseAnswer(in);
        }
    }
    ::close(fd);
    return std::nullopt;
}

/// One request to a listener of the game's frame loop; none when nothing listens at
/// the port (the connection is refused) or no answer came.
inline std::optional<HttpAnswer> exchange(platform::Platform& p, int port, const std::string& raw) {
    const int fd = connectLoopback(port);
    if (fd < 0) return std::nullopt;
    return finish(p, fd, raw);
}

/// A GET of a loopback address from a server on its own thread (blocking).
inline std::optional<HttpAnswer> fetch(const std::string& url) {
    const auto [port, target] = loopbackTarget(url);
    const int fd = port ? connectLoopback(port) : -1;
    if (fd < 0) return std::nullopt;
    const std::string raw = getRequest(target, port);
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return parseAnswer(in);
}

}  // namespace kovira::test
