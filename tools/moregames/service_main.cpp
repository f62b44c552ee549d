// Serves the stand-in more-games service on 127.0.0.1 until interrupted, and prints the
// address to give the game as its more-games service.

#include <csignal>
#include <cstdio>
#include <thread>

#include "support/MoreGamesService.hpp"

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main() {
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    kovira::test::MoreGamesService service;
    std::printf("KOVIRA_MOREGAMES_URL=%s\n", service.base().c_str());
    std::fflush(stdout);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
