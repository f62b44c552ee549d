/*
 * Tracks one pop-up at a time and asks its address listener before an address goes to the browser.
 * show() and followed links go through navigate(), while an address caught by the loopback
 * redirect comes through redirected(), which does not open the browser. For a page that returns to
 * the game, listenForRedirect() must come before show(), which takes over the waiting redirect.
 */
#include "platform/WebPopup.hpp"

#include "platform/Browser.hpp"
#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

TableRef where(const std::string& url) {
    const UrlParts parts = splitUrl(url);
    return Table::record({{"host", parts.host}, {"path", parts.path}});
}

}  // namespace

WebPopup::WebPopup(Platform& platform) : platform_(platform) {}

WebPopup::~WebPopup() = default;

void WebPopup::show(const std::string& url, PopupRect rect, AddressListener listener) {
    if (open_) close();
    open_ = true;
    ++shown_;
    // Moved only after close(), which resets redirect_; this leaves nextRedirect_ null, so a later
    // pop-up does not inherit the redirect.
    redirect_ = std::move(nextRedirect_);
    rect_ = rect;
    current_.clear();
    listener_ = std::move(listener);
    platform_.reportCall("webPopup", "show", where(url));
    navigate(url);
}

void WebPopup::close() {
    if (!open_) return;
    open_ = false;
    listener_ = nullptr;
    redirect_.reset();
    platform_.reportCall("webPopup", "close", Table::make());
}

std::string WebPopup::listenForRedirect(LoopbackRedirect::Options options, std::function<void()> expired) {
    nextRedirect_ = LoopbackRedirect::open(
        platform_, std::move(options), [this](const std::string& url) { redirected(url); },
        [this, expired = std::move(expired)] {
            close();
            if (expired) expired();
        });
    return nextRedirect_ ? nextRedirect_->address() : "";
}

bool WebPopup::redirectOpen() const {
    return (redirect_ && redirect_->isOpen()) || (nextRedirect_ && nextRedirect_->isOpen());
}

void WebPopup::redirected(const std::string& url) {
    platform_.reportCall("webPopup", "redirect", where(url));
    if (!open_) return;
    // The browser has loaded it already: the listener decides, nothing is opened again.
    const AddressListener listener = listener_;
    if (listener && !listener(url)) return;
    // The listener may have closed the pop-up and still accepted the address, so open_ is checked
    // again.
    if (open_) current_ = url;
}

bool WebPopup::navigate(const std::string& url) {
    if (!open_) return false;
    // The listener may close the pop-up or open another: it is kept for this call.
    const AddressListener listener = listener_;
    if (listener && !listener(url)) return false;
    // An accepted address is not loaded if the listener closed the pop-up meanwhile.
    if (!open_) return false;
    current_ = url;
    platform_.browser().open(url);
    return true;
}

}  // namespace kovira::platform
