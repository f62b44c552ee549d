#pragma once
// A listening socket on 127.0.0.1 at a port the system picks, with a thread that hands
// each accepted connection to `serve` (which owns and closes it). Destroying it stops
// accepting and joins the thread, so an owner declares it as its last member: the
// thread must be gone before what `serve` uses is.

#include <functional>
#include <string>
#include <thread>

namespace kovira::standin {

class LoopbackListener {
  public:
    explicit LoopbackListener(std::function<void(int client)> serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kovira::standin
