/*
 * Splits an address into scheme, host and path, and uses those parts to decide whether it may be
 * opened and what is reported about it. A link goes through open(): the empty check, the scheme
 * check, the report to the call observer, then either an installed opener or the platform's
 * backend. A local folder takes its own route, which checks the disk instead of the scheme and
 * builds the file address itself. Callers learn the outcome from the returned bool.
 */
#include "platform/Browser.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/Platform.hpp"

namespace kovira::platform {

UrlParts splitUrl(const std::string& url) {
    UrlParts parts;
    const auto colon = url.find(':');
    const auto firstStop = url.find_first_of("/?#");
    // A colon that comes after the first "/", "?" or "#" belongs to a path or query, so "page?a:b"
    // has no scheme. A colon in front leaves the scheme empty and is turned away too.
    if (colon == std::string::npos || colon == 0 || (firstStop != std::string::npos && firstStop < colon))
        return parts;  // no scheme: nothing here counts as an address
    parts.scheme = url.substr(0, colon);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string rest = url.substr(colon + 1);
    // The query and fragment go before the host is cut out, because a "?" may follow the host
    // directly without a slash.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        const auto slash = rest.find('/');
        parts.host = rest.substr(0, slash);
        // An account in the address ("user:secret@host") is not the host.
        if (const auto at = parts.host.rfind('@'); at != std::string::npos) parts.host.erase(0, at + 1);
        parts.path = slash == std::string::npos ? "" : rest.substr(slash);
    } else {
        parts.path = rest;  // mailto:someone@example.org keeps the recipient as its path
    }
    return parts;
}

Browser::Browser(Platform& platform) : platform_(platform) {}

bool Browser::allowed(const std::string& url) {
    // splitUrl() has lower-cased the scheme, so "HTTPS" passes as well; an address without a
    // scheme yields "" and is refused.
    const std::string scheme = splitUrl(url).scheme;
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
    // Control characters could end the address early in the system's opener.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool Browser::open(const std::string& url) {
    if (url.empty()) {
        if (!saidEmpty_)
            platform_.console().notice("Browser: no address is set for this link; nothing was opened");
        saidEmpty_ = true;
        return false;
    }
    const UrlParts parts = splitUrl(url);
    if (!allowed(url)) {
        platform_.console().notice("Browser: refused to open an address of scheme '" + parts.scheme +
                                   "' (only http, https and mailto are opened)");
        return false;
    }
    // Reached only after the check, so a refused address is not reported as opened.
    platform_.reportCall(
        "browser", "open",
        Table::record({{"scheme", parts.scheme}, {"host", parts.host}, {"path", parts.path}}));
    if (opener_) return opener_(url);
    std::string error;
    if (platform_.backend().openUrl(url, error)) return true;
    platform_.console().notice("Browser: could not open " + parts.scheme + "://" + parts.host + parts.path +
                               ": " + error);
    return false;
}

namespace {

/// A local path as a "file://" address, every byte but the unreserved ones and "/"
/// percent-encoded.
std::string fileAddress(const std::filesystem::path& path) {
    // An absolute POSIX path brings its own leading "/", which gives three slashes in a row; a
    // space in it becomes "%20".
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

bool Browser::openOwnFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist, so the is_directory test
    // below is what settles whether the folder is there.
    const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec || !std::filesystem::is_directory(path, ec)) {
        platform_.console().notice("Browser: the folder " + folder.string() +
                                   " is not there; nothing was opened");
        return false;
    }
    platform_.reportCall("browser", "openOwnFolder", Table::record({{"path", path.string()}}));
    if (folderOpener_) return folderOpener_(path);
    std::string error;
    if (platform_.backend().openUrl(fileAddress(path), error)) return true;
    platform_.console().notice("Browser: could not open the folder " + path.string() + ": " + error);
    return false;
}

}  // namespace kovira::platform
