#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: answers every GET with a fixed status
// and body (or a long run of bytes made as they are sent), and remembers the request
// paths it saw. Stops when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovira::test {

class HttpServer {
public:
    /// Answers with `bytes` bytes of "x", made as they are sent; with `announce` the
    /// header gives their length, otherwise the end of the body is the end of the
    /// connection. It stops sending when the other side hangs up.
    static std::unique_ptr<HttpServer> streaming(std::uint64_t bytes, bool announce) {
        auto server = std::unique_ptr<HttpServer>(new HttpServer(std::string(), 200, bytes, announce));
        return server;
    }

    explicit HttpServer(std::string body, int status = 200) : HttpServer(std::move(body), status, 0, true) {}

private:
    HttpServer(std::string body, int status, std::uint64_t streamBytes, bool announce)
        : body_(std::move(body)), status_(status), streamBytes_(streamBytes), announce_(announce) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }

public:
    ~HttpServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void serve() {
        while (!stop_) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            auto first = request.substr(0, request.find("\r\n"));
            auto a = first.find(' '), b = first.rfind(' ');
            if (a != std::string::npos && b > a) {
                std::lock_guard lock(mutex_);
                paths_.push_back(first.substr(a + 1, b - a - 1));
            }
            if (streamBytes_ > 0) {
                stream(client);
                continue;
            }
            std::string response = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: " +
                                   std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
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
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), streamBytes_ - sent));
            const ssize_t done = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
            if (done <= 0) open = false;
            else sent += static_cast<std::uint64_t>(done);
            if (open) bytesSent_ = sent;
        }
        ::close(client);
    }

public:
    /// Body bytes a streaming server has handed to the connection so far.
    std::uint64_t bytesSent() const { return bytesSent_; }

private:
    std::string body_;
    int status_;
    std::uint64_t streamBytes_ = 0;
    bool announce_ = true;
    std::atomic<std::uint64_t> bytesSent_{0};
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

}  // namespace kovira::test
