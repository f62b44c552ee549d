/*
 * Each sheet becomes a ShareRequest whose address is built by percent-encoding its texts, and
 * open() takes it from there. open() reports the request, keeps it in requests_, hands the address
 * to the browser or prints a notice when there is none, and then settles what the listener hears.
 * The listener is called from a timer, not from within the call that opened the sheet.
 */
#include "platform/ShareSheets.hpp"

#include <cctype>
#include <filesystem>

#include "platform/Browser.hpp"
#include "platform/Platform.hpp"
#include "value/Value.hpp"

namespace kovira::platform {

namespace {

/// A query of name=value pairs, empty values left out.
std::string query(const std::vector<std::pair<const char*, std::string>>& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (value.empty()) continue;
        // The separator depends on what has been written, not on the position: with an empty link,
        // the Facebook query for "hi" is "?quote=hi". If every value is empty the result is "",
        // without a "?".
        out += out.empty() ? "?" : "&";
        out += name;
        out += "=" + ShareSheets::encode(value);
    }
    return out;
}

}  // namespace

ShareSheets::ShareSheets(Platform& platform) : platform_(platform) {}

std::string ShareSheets::encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Writes one byte as "%" and two hex digits, high half first: a line feed, 10, gives "%0A".
    auto byte = [&out](unsigned char c) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters: std::isalnum is undefined for a negative char. Bytes from 0x80 up are
        // encoded one by one, so a UTF-8 "é" (C3 A9) becomes "%C3%A9".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == '\r' || c == '\n') {
            // "\r\n", a lone "\n" and a lone "\r" are each one line break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            byte('\r');
            byte('\n');
        } else {
            byte(c);
        }
    }
    return out;
}

std::string ShareSheets::tweetAddress(const std::string& message, const std::string& link) {
    return "https://twitter.com/intent/tweet" + query({{"text", message}, {"url", link}});
}

std::string ShareSheets::facebookAddress(const std::string& message, const std::string& link) {
    return "https://www.facebook.com/sharer/sharer.php" + query({{"u", link}, {"quote", message}});
}

std::string ShareSheets::mailAddress(const std::string& recipient, const std::string& subject,
                                     const std::string& body) {
    // The recipient is encoded too, so its "@" becomes "%40"; an empty one leaves "mailto:"
    // followed directly by the query.
    return "mailto:" + encode(recipient) + query({{"subject", subject}, {"body", body}});
}

void ShareSheets::twitter(const std::string& message, const std::string& link, const std::string& image,
                          Listener listener) {
    ShareRequest r{"twitter", "twitter", message, link, image, "", "", tweetAddress(message, link)};
    open(std::move(r), std::move(listener));
}

void ShareSheets::social(const std::string& service, const std::string& message, const std::string& link,
                         const std::string& image, Listener listener) {
    // Only the Facebook service has a web share page.
    ShareRequest r{"social", service, message, link,
                   image,    "",      "",      service == "facebook" ? facebookAddress(message, link) : ""};
    // For a service other than "facebook" the address is empty, so open() still reports and keeps
    // the request but opens no page.
    open(std::move(r), std::move(listener));
}

void ShareSheets::mail(const std::string& recipient, const std::string& subject, const std::string& body) {
    ShareRequest r{"mail", "mail", body, "", "", subject, recipient, mailAddress(recipient, subject, body)};
    open(std::move(r), {});
}

void ShareSheets::open(ShareRequest request, Listener listener) {
    auto args = Table::record({{"service", request.service}, {"message", request.message}});
    if (!request.link.empty()) args->set("link", request.link);
    if (!request.subject.empty()) args->set("subject", request.subject);
    // The picture stays on this machine: only its file name is told, and that it is left out.
    if (!request.image.empty()) {
        args->set("image", std::filesystem::path(request.image).filename().string());
        args->set("imageAttached", false);
    }
    platform_.reportCall("share", request.operation, args);
    // Kept as a copy, because the address, the service and the outcome are still read from request
    // below.
    requests_.push_back(request);
    if (request.address.empty())
        platform_.console().notice("Share: no sheet for the service '" + request.service +
                                   "' on this platform");
    else
        platform_.browser().open(request.address);
    if (!listener) return;
    // Three results are possible, and the test below asks whether there is a value, not whether it
    // is true: false still reaches the listener, while an empty optional means it is never called.
    const std::optional<bool> sent = outcome_ ? outcome_(request) : std::optional<bool>(false);
    if (!sent) return;
    // A timer 1 ms ahead falls due at the next frame, whatever stage opened the sheet.
    platform_.setTimer(1, [listener, sent = *sent](int) { listener(sent); });
}

}  // namespace kovira::platform
