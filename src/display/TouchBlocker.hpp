#pragma once
// Touch blocking on the display: while touches are killed a transparent rectangle over
// the visible screen, in front of everything, swallows every touch except those that
// land on an object of the allowed list (edges included), which reach what lies below.

#include <vector>

#include "events/Dispatcher.hpp"
#include "platform/display/DisplayObject.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class DisplayTouchBlocker : public events::TouchBlocker {
  public:
    explicit DisplayTouchBlocker(core::Runtime& rt) : rt_(rt) {}
    void killTouches() override;
    void allowTouchFrom(const Args& objects) override;
    void allowTouches() override;
    bool killTouch(const TableRef& touch) override;
    /// The blocker rectangle while touches are blocked.
    platform::DisplayObjectRef blocker() const { return blocker_; }

  private:
    core::Runtime& rt_;
    platform::DisplayObjectRef blocker_;
    std::vector<std::weak_ptr<platform::DisplayObject>> allowed_;
};

}  // namespace kovira::display
