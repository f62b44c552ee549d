/*
 * Holds at most one pop-up and puts each address to its listener before loading: show resets the
 * state and then goes through navigate like a followed link, so the browser gets an address only
 * after both checks there.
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

void WebPopup::show(const std::string& url, PopupRect rect, AddressListener listener) {
    if (open_) close();
    open_ = true;
    rect_ = rect;
    // Emptied before the listener is asked, so a refused first address leaves currentUrl() empty
    // although the pop-up counts as open.
    current_.clear();
    listener_ = std::move(listener);
    platform_.reportCall("webPopup", "show", where(url));
    navigate(url);
}

void WebPopup::close() {
    if (!open_) return;
    open_ = false;
    listener_ = nullptr;
    platform_.reportCall("webPopup", "close", Table::make());
}

bool WebPopup::navigate(const std::string& url) {
    if (!open_) return false;
    // The listener may close the pop-up or open another: it is kept for this call.
    const AddressListener listener = listener_;
    if (listener && !listener(url)) return false;
    if (!open_) return false;
    current_ = url;
    platform_.browser().open(url);
    return true;
}

}  // namespace kovira::platform
