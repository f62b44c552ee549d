#pragma once
// The web pop-up: a web page shown in a rectangle over the game. Before every address
// the pop-up is about to load, its address listener decides whether it loads (true) or
// not (false). Score pages ask the application to close the pop-up by loading an
// address that begins with the reserved close address (kCloseAddress).
//
// On the desktop the page opens in the system browser (through the platform's browser,
// so only web addresses are opened), which does not tell the game where the page goes
// next. A page that ends by sending the browser back to the game (a sign-in) is shown
// after `listenForRedirect`: the browser is sent to a one-shot listener of the game's on
// 127.0.0.1, and the address it reaches there comes to the address listener as the
// address the pop-up is about to load, as a phone's embedded page reports it. Tests
// stand in for a page that follows links by calling `navigate`. Every show, close and
// redirect is reported to the platform's call observer as service "webPopup" with the
// host and path only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LoopbackRedirect.hpp"

namespace kovira::platform {

class Platform;

/// Where the pop-up sits, in content units.
struct PopupRect {
    double left = 0, top = 0, width = 0, height = 0;
};

class WebPopup {
  public:
    explicit WebPopup(Platform& platform);
    ~WebPopup();

    /// The prefix of the address that asks the application to close the pop-up.
    static constexpr const char* kCloseAddress = "kovira-popup://close";

    /// Gives true when the address may load.
    using AddressListener = std::function<bool(const std::string& url)>;
    /// Opens the pop-up on `url` (closing one that is open); the listener hears `url` first.
    void show(const std::string& url, PopupRect rect, AddressListener listener);
    /// Closes the pop-up (and its redirect listener); nothing when none is open.
    void close();
    /// Opens the redirect listener for the pop-up shown next and gives its address (the
    /// page's callback), "" when none could be opened. Its good request reaches the
    /// address listener (an accepted one becomes the current address; the browser is not
    /// opened again). It closes with the pop-up, after that request, and after its
    /// lifetime, which also closes the pop-up and then calls `expired`.
    std::string listenForRedirect(LoopbackRedirect::Options options, std::function<void()> expired);
    /// Whether a redirect listener is open for the pop-up (or the next one).
    bool redirectOpen() const;
    /// Counts the pop-ups shown: an owner tells its own pop-up from a later one.
    std::uint64_t shown() const { return shown_; }
    bool isOpen() const { return open_; }
    /// The pop-up is about to load `url` (the page followed a link): the listener
    /// decides; a refused address leaves the page as it was. False when closed or refused.
    bool navigate(const std::string& url);
    /// The address loaded last ("" when none).
    const std::string& currentUrl() const { return current_; }
    PopupRect rect() const { return rect_; }

  private:
    void redirected(const std::string& url);

    Platform& platform_;
    bool open_ = false;
    std::uint64_t shown_ = 0;
    std::unique_ptr<LoopbackRedirect> redirect_, nextRedirect_;
    std::string current_;
    PopupRect rect_;
    AddressListener listener_;
};

}  // namespace kovira::platform
