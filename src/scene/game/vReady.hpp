#pragma once
// The "Ready?" overlay shown when the application comes back from a suspend during a
// run: a dimmed screen with the text "Ready?". A tap starts the countdown: the text
// becomes 3, 2 and 1 in turn, each shrinking to 0.8 and fading out over the tween
// library's default time (500 ms); after the "1" the run resumes and the overlay goes.
//
// Only the first tap counts: later taps while the countdown runs are swallowed, so the
// run is resumed exactly once however often the overlay is tapped.

#include <functional>
#include <memory>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::game {

class ReadyOverlay : public std::enable_shared_from_this<ReadyOverlay> {
  public:
    /// Renders the overlay with `Stage.render`; `onResume` is called once, after the
    /// "1" has faded, just before the overlay is removed.
    static std::shared_ptr<ReadyOverlay> show(core::Runtime& rt, std::function<void()> onResume);

    /// The overlay's description: `group` (centred by the stage, children anchored as a
    /// whole, the touch handler), `dimmer` (black at alpha 0.7, screenWidth square) and
    /// `readyText` ("Ready?", font `chalet`, 30 on small screens, else 25).
    static TableRef description(core::Runtime& rt, const Value& touch);

    /// A touch on the overlay: its `ended` phase starts the countdown (once). Gives true
    /// (every touch on the overlay is its own).
    bool touch(const TableRef& event);
    /// Starts the countdown, as a tap does (nothing once it runs).
    void start();
    /// One step of the countdown: after "1" the run resumes and the overlay is removed;
    /// otherwise the text shows the next lower number, fading as it shrinks.
    void step();
    /// Takes the overlay off the screen without resuming (idempotent).
    void remove();

    /// The text shown now ("Ready?", "3", "2", "1").
    std::string text() const;
    bool counting() const { return counting_; }
    bool removed() const { return removed_; }
    /// The overlay's root group.
    const Value& root() const { return root_; }

  private:
    explicit ReadyOverlay(core::Runtime& rt) : rt_(rt) {}

    core::Runtime& rt_;
    std::function<void()> onResume_;
    Value root_;
    ObjectRef text_;
    bool counting_ = false;
    bool removed_ = false;
};

}  // namespace kovira::scene::game
