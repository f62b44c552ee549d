#pragma once
// What an object starts, its handle ends. Subscribing, adding a listener, starting a
// timer or a frame hook can hand back a Scoped: a move-only handle that ends what it
// stands for when it is destroyed, and earlier on reset(). Owners keep their handles
// as members, so destroying the owner ends everything it started, in the reverse order
// of the members, without a teardown list of its own.
//
// The ending function holds what it ends weakly: a handle that outlives the service it
// came from (the platform, the dispatcher, a display object) ends nothing and is safe.

#include <cstdint>
#include <functional>
#include <utility>

namespace kovira::platform {

class Scoped {
  public:
    Scoped() = default;
    /// `end` is called at most once; `id` names what it ends (a timer's or listener's
    /// id, 0 when it has none).
    Scoped(std::uint64_t id, std::function<void()> end) : id_(id), end_(std::move(end)) {}
    ~Scoped() { reset(); }

    Scoped(Scoped&& other) noexcept : id_(std::exchange(other.id_, 0)), end_(std::exchange(other.end_, {})) {}
    Scoped& operator=(Scoped&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            end_ = std::exchange(other.end_, {});
        }
        return *this;
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

    /// Ends it now (nothing when it was ended already or never held anything).
    void reset() {
        id_ = 0;
        if (auto end = std::exchange(end_, {})) end();
    }
    /// Lets it go on without this handle; the handle is empty afterwards.
    void release() {
        id_ = 0;
        end_ = {};
    }
    /// Whether the handle still holds something to end (a one-shot timer that has
    /// fired is still held: ending it then does nothing).
    explicit operator bool() const { return static_cast<bool>(end_); }
    std::uint64_t id() const { return id_; }

  private:
    std::uint64_t id_ = 0;
    std::function<void()> end_;
};

}  // namespace kovira::platform
