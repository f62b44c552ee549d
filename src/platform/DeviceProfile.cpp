/*
 * Describes the devices the program can pose as and finds one by its id. The first description is
 * computed from the host, with the platform name settled at compile time and the language read
 * from the environment. The table is built once, on first use, so it keeps the language found
 * then, while desktopProfile() reads the environment on each call.
 */
#include "platform/DeviceProfile.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kovira::platform {

namespace {

std::string hostPlatformName() {
#if defined(_WIN32)
    return "win";
#elif defined(__APPLE__)
    return "mac os x";
#else
    return "linux";
#endif
}

// The desktop's language from the usual environment variables, the first one set.
std::string hostLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to an empty string counts as unset, and the next one is tried.
        const char* v = std::getenv(var);
        if (v && *v) return languageOfLocale(v);
    }
    return "en";
}

}  // namespace

std::string languageOfLocale(const std::string& locale) {
    // "C.UTF-8" has to be caught here: cut at the dot it would become "c" and pass the letters
    // test below.
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return "en";
    // The language part ends at the territory, the code set or the modifier.
    std::string language = locale.substr(0, locale.find_first_of("_-.@"));
    for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // all_of is true for an empty range, so a locale such as "_DE" needs the separate emptiness
    // test to end up as "en".
    const bool letters =
        !language.empty() &&
        std::all_of(language.begin(), language.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
    return letters ? language : "en";
}

DeviceProfile desktopProfile() {
    return DeviceProfile{"desktop", hostPlatformName(), "device", "desktop", 640, 960, hostLanguage()};
}

const std::vector<DeviceProfile>& deviceProfiles() {
    static const std::vector<DeviceProfile> profiles = {
        desktopProfile(),
        {"iphone", "iphone os", "device", "iPhone", 640, 1136, "en"},
        {"ipad", "iphone os", "device", "iPad", 1536, 2048, "en"},
        {"android", "android", "device", "Nexus 5", 1080, 1920, "en"},
        {"kindle", "android", "device", "Kindle Fire HD", 800, 1280, "en"},
        {"nook", "android", "device", "BNTV250 NOOK", 600, 1024, "en"},
        {"simulator", "mac os x", "simulator", "iPhone", 640, 960, "en"},
    };
    return profiles;
}

std::optional<DeviceProfile> findDeviceProfile(const std::string& id) {
    for (const auto& p : deviceProfiles())
        if (p.id == id) return p;
    return std::nullopt;
}

}  // namespace kovira::platform
