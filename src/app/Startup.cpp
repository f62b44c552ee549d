#include "app/Boot.hpp"

namespace kovira::app {

namespace {
// Start-up proper lands with the framework core; until then a game is an empty shell.
class EmptyGame : public Game {};
}  // namespace

std::unique_ptr<Game> boot(platform::Platform&, const BootOptions&) { return std::make_unique<EmptyGame>(); }

}  // namespace kovira::app
