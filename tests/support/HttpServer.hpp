#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port the system picks) for tests and local
// demos: answers each GET path (the query ignored) with the reply set for it — status,
// body, content type and a delay before answering — and every other path with the
// default reply (or, made with `streaming`, a long run of bytes made as they are sent).
// Remembers the request paths it saw (query included). Stops when destroyed; a
// delayed reply in progress is cut short then.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackListener.hpp"

namespace kovira::test {

class HttpServer {
  public:
    /// What one path answers.
    struct Reply {
        int status = 200;
        std::string body;
        int delayMs = 0;  ///< real time before the answer is sent
        std::string contentType = "application/octet-stream";
    };

    /// Answers with `bytes` bytes of "x", made as they are sent; with `announce` the
    /// header gives their length, otherwise the end of the body is the end of the
    /// connection. It stops sending when the other side hangs up.
    static std::unique_ptr<HttpServer> streaming(std::uint64_t bytes, bool announce) {
        return std::unique_ptr<HttpServer>(new HttpServer(std::string(), 200, bytes, announce));
    }

    /// Every path answers `body` with `status` until routes say otherwise.
    explicit HttpServer(std::string body = "", int status = 200)
        : HttpServer(std::move(body), status, 0, true) {}

  private:
    HttpServer(std::string body, int status, std::uint64_t streamBytes, bool announce)
        : streamBytes_(streamBytes), announce_(announce) {
        fallback_.body = std::move(body);
        fallback_.status = status;
        listener_ = std::make_unique<LoopbackListener>([this](int client) { serve(client); });
    }

  public:
    ~HttpServer() {
        stop_ = true;
        listener_.reset();
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Sets the reply of `path` ("/more-games-menu/", "/img/b1.png" …).
    void route(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    int port() const { return listener_->port(); }
    std::string url(const std::string& path = "/") const { return listener_->origin() + path; }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    /// Body bytes a streaming server has handed to the connection so far.
    std::uint64_t bytesSent() const { return bytesSent_; }

  private:
    void serve(int client) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        auto first = request.substr(0, request.find("\r\n"));
        auto a = first.find(' '), b = first.rfind(' ');
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            reply = fallback_;
            if (a != std::string::npos && b > a) {
                const std::string target = first.substr(a + 1, b - a - 1);
                paths_.push_back(target);
                auto it = routes_.find(target.substr(0, target.find('?')));
                if (it != routes_.end()) reply = it->second;
            }
        }
        if (streamBytes_ > 0) return stream(client);
        for (int waited = 0; waited < reply.delayMs && !stop_; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                               " X\r\nContent-Type: " + reply.contentType +
                               "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               "\r\nConnection: close\r\n\r\n" + reply.body;
        ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
    }
    void stream(int client) {
        std::string header = "HTTP/1.1 200 X\r\n";
        if (announce_) header += "Content-Length: " + std::to_string(streamBytes_) + "\r\n";
        header += "Connection: close\r\n\r\n";
        // A reader that stops reading without hanging up cannot hold the server for ever.
        timeval limit{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        bool open = ::send(client, header.data(), header.size(), MSG_NOSIGNAL) >= 0;
        const std::string chunk(64 * 1024, 'x');
        for (std::uint64_t sent = 0; open && !stop_ && sent < streamBytes_;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), streamBytes_ - sent));
            const ssize_t done = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
            if (done <= 0)
                open = false;
            else
                sent += static_cast<std::uint64_t>(done);
            if (open) bytesSent_ = sent;
        }
        ::close(client);
    }

    Reply fallback_;
    std::map<std::string, Reply> routes_;
    std::uint64_t streamBytes_ = 0;
    bool announce_ = true;
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::unique_ptr<LoopbackListener> listener_;  // last: its thread goes first
};

}  // namespace kovira::test
