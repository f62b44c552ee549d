/*
 * Keeps a stack of claims on the keys and the count of the last press taken, which together decide
 * who may act on a press.
 */
#include "platform/KeyFocus.hpp"

#include <algorithm>
#include <memory>

#include "platform/Platform.hpp"

namespace kovira::platform {

KeyFocus::KeyFocus(Platform& platform) : platform_(platform), self_(std::make_shared<KeyFocus*>(this)) {}

KeyFocus& KeyFocus::of(Platform& platform) { return platform.attachment<KeyFocus>(); }

Scoped KeyFocus::claim() {
    const std::uint64_t id = nextClaim_++;
    claims_.push_back(id);
    // A handle may outlive this object; the weak pointer then finds nothing and the erase is
    // skipped.
    return Scoped(id, [weak = std::weak_ptr<KeyFocus*>(self_), id] {
        if (auto self = weak.lock()) std::erase((*self)->claims_, id);
    });
}

bool KeyFocus::isFor(std::uint64_t claim) const {
    if (platform_.keyPresses() == taken_) return false;
    const std::uint64_t top = claims_.empty() ? 0 : claims_.back();
    return claim == top;
}

void KeyFocus::take() { taken_ = platform_.keyPresses(); }

}  // namespace kovira::platform
