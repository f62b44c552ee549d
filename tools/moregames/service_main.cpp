// Serves the stand-in more-games service on 127.0.0.1 until interrupted, and prints the
// address to give the game as its more-games service. With an attack's name it serves
// a hostile service making that attack instead, for trying the game against it:
//   kovira_moregames_service [game-file-names | long-title | many-rows | picture-bomb |
//                             large-pictures | slow-host | secret-error]

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "standin/MoreGamesService.hpp"

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main(int argc, char** argv) {
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::unique_ptr<kovira::standin::MoreGamesService> good;
    std::unique_ptr<kovira::standin::HostileMoreGamesService> hostile;
    if (argc > 1) {
        const auto attack = kovira::standin::attackNamed(argv[1]);
        if (!attack) {
            std::fprintf(stderr,
                         "unknown attack \"%s\": game-file-names, long-title, many-rows, picture-bomb, "
                         "large-pictures, slow-host or secret-error\n",
                         argv[1]);
            return 2;
        }
        hostile = std::make_unique<kovira::standin::HostileMoreGamesService>(*attack);
    } else {
        good = std::make_unique<kovira::standin::MoreGamesService>();
    }
    std::printf("KOVIRA_MOREGAMES_URL=%s\n", (good ? good->base() : hostile->base()).c_str());
    std::fflush(stdout);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
