// The game's one executable. The runner (flags, back ends) grows in app/Runner.
#include "platform/HeadlessBackend.hpp"

int main() {
    auto platform = kovira::platform::makeHeadlessPlatform();
    platform->run(1);
    return 0;
}
