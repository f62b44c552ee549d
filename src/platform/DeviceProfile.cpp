#include "platform/DeviceProfile.hpp"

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

// The desktop's language from the usual environment variables: "de_DE.UTF-8" gives
// "de-DE", "C" and "POSIX" give "en".
std::string hostLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en";
        auto dot = s.find_first_of(".@");
        if (dot != std::string::npos) s = s.substr(0, dot);
        for (auto& c : s)
            if (c == '_') c = '-';
        return s;
    }
    return "en";
}

}  // namespace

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
