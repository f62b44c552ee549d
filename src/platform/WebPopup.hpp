#pragma once
// The web pop-up: a web page shown in a rectangle over the game. Before every address
// the pop-up is about to load, its address listener decides whether it loads (true) or
// not (false). Score pages ask the application to close the pop-up by loading an
// address that begins with the reserved close address (kCloseAddress).
//
// On the desktop the page opens in the system browser (through the platform's browser,
// so only web addresses are opened): the listener hears the first address only, since
// the browser does not tell the game where the page goes next. Tests stand in for a page
// that follows links by calling `navigate`. Every show and close is reported to the
// platform's call observer as service "webPopup" with the host and path only.

#include <functional>
#include <string>

namespace kovira::platform {

class Platform;

/// Where the pop-up sits, in content units.
struct PopupRect {
    double left = 0, top = 0, width = 0, height = 0;
};

class WebPopup {
  public:
    explicit WebPopup(Platform& platform);

    /// The prefix of the address that asks the application to close the pop-up.
    static constexpr const char* kCloseAddress = "kovira-popup://close";

    /// Gives true when the address may load.
    using AddressListener = std::function<bool(const std::string& url)>;
    /// Opens the pop-up on `url` (closing one that is open); the listener hears `url` first.
    void show(const std::string& url, PopupRect rect, AddressListener listener);
    /// Closes the pop-up; nothing when none is open.
    void close();
    bool isOpen() const { return open_; }
    /// The pop-up is about to load `url` (the page followed a link): the listener
    /// decides; a refused address leaves the page as it was. False when closed or refused.
    bool navigate(const std::string& url);
    /// The address loaded last ("" when none).
    const std::string& currentUrl() const { return current_; }
    PopupRect rect() const { return rect_; }

  private:
    Platform& platform_;
    bool open_ = false;
    std::string current_;
    PopupRect rect_;
    AddressListener listener_;
};

}  // namespace kovira::platform
