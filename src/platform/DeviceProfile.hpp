#pragma once
// Device facts the game asks the platform for. Profiles stand in for the phones and
// tablets the game targets, so that every platform rule can be run on the desktop.

#include <optional>
#include <string>
#include <vector>

namespace kovira::platform {

struct DeviceProfile {
    std::string id;            ///< name used on the command line ("desktop", "ipad" …)
    std::string platformName;  ///< "iphone os", "android", "win", "mac os x" or the host's
    std::string environment;   ///< "device" or "simulator"
    std::string model;         ///< device model as the device reports it ("iPad", "Kindle Fire" …)
    int pixelWidth = 640;      ///< screen size in device pixels, portrait terms
    int pixelHeight = 960;
    std::string language;  ///< preferred interface language ("en", "de", "de-AT" …)
};

/// Every built-in profile, the real desktop first.
const std::vector<DeviceProfile>& deviceProfiles();
/// The profile of that id, or absent.
std::optional<DeviceProfile> findDeviceProfile(const std::string& id);
/// The desktop this program runs on (host platform name, language from the environment:
/// LC_ALL, LC_MESSAGES or LANG, the first one set, through `languageOfLocale`).
DeviceProfile desktopProfile();
/// The preferred language of a locale name: its language part, in lower case
/// ("de_DE.UTF-8" → "de", "pt_BR" → "pt", "zh_CN" → "zh"); "C", "POSIX" and anything
/// that does not start with letters give "en".
std::string languageOfLocale(const std::string& locale);

}  // namespace kovira::platform
