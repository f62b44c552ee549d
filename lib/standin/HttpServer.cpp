/*
 * Answers one request per accepted connection and then closes the socket. serve reads the request
 * header, notes the path and picks the reply under the mutex, then either sends that reply after
 * its delay or hands the socket to stream, which sends filler bytes. The reply is copied out so
 * the lock is not held while waiting or sending, and both waits watch stop_.
 */
#include "standin/HttpServer.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kovira::standin {

void HttpServer::serve(int client) {
    std::string request;
    char buf[4096];
    // Reading ends at the blank line; if the peer hangs up earlier, whatever came is used, and an
    // empty request gets the fallback reply.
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
        // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1", which is remembered whole, while the
        // route looked up is "/a".
        if (a != std::string::npos && b > a) {
            const std::string target = first.substr(a + 1, b - a - 1);
            paths_.push_back(target);
            auto it = routes_.find(target.substr(0, target.find('?')));
            if (it != routes_.end()) reply = it->second;
        }
    }
    if (streamBytes_ > 0) return stream(client);
    // Sleeps in 5 ms steps so that stopping does not wait out a long delay.
    for (int waited = 0; waited < reply.delayMs && !stop_; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                           " X\r\nContent-Type: " + reply.contentType +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + reply.body;
    ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(client);
}
void HttpServer::stream(int client) {
    std::string header = "HTTP/1.1 200 X\r\n";
    if (announce_) header += "Content-Length: " + std::to_string(streamBytes_) + "\r\n";
    header += "Connection: close\r\n\r\n";
    // A reader that stops reading without hanging up cannot hold the server for ever.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool open = ::send(client, header.data(), header.size(), MSG_NOSIGNAL) >= 0;
    const std::string chunk(64 * 1024, 'x');
    for (std::uint64_t sent = 0; open && !stop_ && sent < streamBytes_;) {
        // Keeps the body to exactly streamBytes_, matching an announced length.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), streamBytes_ - sent));
        const ssize_t done = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
        if (done <= 0)
            open = false;
        else
            sent += static_cast<std::uint64_t>(done);
        // Counts this connection's body only, so a later connection starts the figure over.
        if (open) bytesSent_ = sent;
    }
    ::close(client);
}

}  // namespace kovira::standin
