#pragma once
// The share menu's controller (see vShare.hpp for the whole menu).

#include <memory>
#include <string>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::gameOver {

class cShare : public Object {
  public:
    /// Takes the view (held weakly: the display tree owns it), hides it, asks for the
    /// screenshot and subscribes the layout listener to STAGE.
    static std::shared_ptr<cShare> create(core::Runtime& rt, const platform::GroupRef& view);
    ~cShare() override;
    std::string typeName() const override { return "cShare"; }

    /// A touch on a choice (acts on "ended").
    void choose(const std::string& shareName);
    /// Closes the menu (the dimmer's tap).
    void close();
    /// Lays the menu out for an orientation.
    void layout(bool isDefaultOrientation);

    // What the controller holds now (tests and diagnostics).
    bool listening() const { return listening_; }
    bool closing() const { return closing_; }
    /// The Facebook dimming layer while it is shown.
    platform::DisplayObjectRef layer() const { return layer_.lock(); }
    const std::string& message() const { return message_; }
    /// Where the screenshot is written.
    const std::string& screenshot() const { return screenshot_; }

  private:
    cShare(core::Runtime& rt, const platform::GroupRef& view);
    void start();
    void opened();
    void listenToTouches();
    void showLayer();
    void dropLayer();
    void playSound(const char* name);

    core::Runtime& rt_;
    std::weak_ptr<platform::Group> view_;
    std::weak_ptr<platform::DisplayObject> layer_;
    platform::Scoped layoutListener_;
    platform::Scoped keyListener_;  // Escape, while the menu listens
    std::string message_, email_, time_, screenshot_;
    bool listening_ = false, closing_ = false;
};

}  // namespace kovira::scene::gameOver
