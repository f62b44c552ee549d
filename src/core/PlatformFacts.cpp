/*
 * Turns a device profile into a new table of flags and names, comparing platform and model text in
 * lower case but the environment exactly as given.
 */
#include "core/PlatformFacts.hpp"

#include <algorithm>
#include <cctype>

namespace kovira::core {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

TableRef makePlatformFacts(const platform::DeviceProfile& device) {
    const std::string platformName = lower(device.platformName);
    const bool android = platformName == "android";
    const bool ios = platformName == "iphone os";
    const bool win = platformName == "win";
    const bool mac = platformName == "mac os x";
    const bool simulator = device.environment == "simulator";

    auto facts = Table::make();
    facts->set("android", android);
    facts->set("ios", ios);
    facts->set("win", win);
    facts->set("mac", mac);
    // At most one of these holds, since each compares the same text with a different word.
    if (android) facts->set("name", "android");
    if (ios) facts->set("name", "ios");
    if (win) facts->set("name", "win");
    if (mac) facts->set("name", "mac");
    facts->set("simulator", simulator);

    const std::string model = lower(device.model);
    // Stays false when no branch below matches, for example on a desktop outside the simulator.
    Value m = false;
    if (model == "iphone") {
        m = "iphone";
    } else if (model == "ipad") {
        m = "ipad";
    } else if (model.find("kindle") != std::string::npos) {
        m = "amazon";
    } else if (model.find("nook") != std::string::npos) {
        m = "nook";
    } else if (android || simulator) {
        m = "android";
    }
    facts->set("model", m);
    return facts;
}

}  // namespace kovira::core
