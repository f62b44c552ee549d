#pragma once
// Who answers a key press. Every key reaches every key listener, in the order they
// began listening, so an overlay over a screen that also answers Escape needs a rule
// for who acts: an overlay that takes the keys while it is open holds a claim, the
// newest claim is on top, and of all the listeners only the top claim's holder acts on
// a key (with no claim held, the screen's own listeners do). Whoever acts on a key
// takes it, so a listener that hears the same press later — after the overlay it
// answered has closed and its claim has ended — leaves it alone. One Escape therefore
// closes one thing, whatever order the listeners hear it in.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Scoped.hpp"

namespace kovira::platform {

class Platform;

class KeyFocus {
  public:
    explicit KeyFocus(Platform& platform);
    /// The key focus of a platform (made on first use).
    static KeyFocus& of(Platform& platform);

    /// A claim on the keys until the handle ends; its id is the handle's `id()`.
    [[nodiscard]] Scoped claim();
    /// Whether the key being delivered is for the holder of `claim` (0: for the screen
    /// under every claim): that claim is on top now and nobody has taken the key.
    bool isFor(std::uint64_t claim) const;
    /// Marks the key being delivered as answered.
    void take();
    /// Whether any claim is held.
    bool claimed() const { return !claims_.empty(); }

  private:
    Platform& platform_;
    std::vector<std::uint64_t> claims_;  // oldest first
    std::uint64_t nextClaim_ = 1;
    std::uint64_t taken_ = 0;  // the platform's key count when a key was last taken
    std::shared_ptr<KeyFocus*> self_;
};

}  // namespace kovira::platform
