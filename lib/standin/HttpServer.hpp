#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port the system picks) for tests and local
// demos: answers each GET path (the query ignored) with the reply set for it — status,
// body, content type and a delay before answering — and every other path with the
// default reply (or, made with `streaming`, a long run of bytes made as they are sent).
// Remembers the request paths it saw (query included). Stops when destroyed; a
// delayed reply in progress is cut short then.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin/LoopbackListener.hpp"

namespace kovira::standin {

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
    void serve(int client);
    void stream(int client);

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

}  // namespace kovira::standin
