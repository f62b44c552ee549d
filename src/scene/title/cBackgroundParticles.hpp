#pragma once
// The cloud layer's controller. Every frame of the loop "title" it updates each cloud
// that is in the group at the start of the frame, once (a cloud removed during the pass
// is not visited again), then, while the group holds fewer than 45 clouds, makes one
// more: "blue", at a random whole x from −0.3 to 0.3 screen widths (limits cut towards
// zero) and a random whole y from 0 to the screen height, inserted at the bottom of the
// group. So the layer fills in the first 45 frames and a cloud is replaced only once
// one has faded away.
//
// Subscribed to STAGE from creation: `ready` adds the frame function to "title",
// `change` unsubscribes and takes it out again. The controller holds the group weakly.

#include <memory>
#include <string>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}
namespace kovira::util {
class Loop;
}
namespace kovira::platform {
class Group;
}

namespace kovira::scene::title {

class cBackgroundParticles : public Object {
  public:
    /// How many clouds the layer keeps.
    static constexpr std::size_t kClouds = 45;
    /// The frame loop the clouds run in.
    static constexpr const char* kLoop = "title";

    /// Takes the cloud group and subscribes to STAGE. Throws std::invalid_argument
    /// without a group.
    static std::shared_ptr<cBackgroundParticles> create(core::Runtime& rt, const ObjectRef& view);
    ~cBackgroundParticles() override;
    cBackgroundParticles(const cBackgroundParticles&) = delete;
    cBackgroundParticles& operator=(const cBackgroundParticles&) = delete;
    std::string typeName() const override { return "cBackgroundParticles"; }

    /// Reacts to a STAGE record; others are ignored.
    void handle(const TableRef& event);
    /// One frame of the layer (the loop calls it).
    void frame();

    /// Whether the frame function is in the loop now.
    bool running() const { return bool(frameFn_); }
    /// Whether it is subscribed to STAGE.
    bool subscribed() const { return bool(listener_); }

  private:
    cBackgroundParticles(core::Runtime& rt, const std::shared_ptr<platform::Group>& view);
    void start();
    void stop();

    core::Runtime& rt_;
    // The display tree may outlive the runtime; the destructor reaches only these.
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<util::Loop> loop_;
    std::weak_ptr<platform::Group> view_;
    platform::Scoped listener_;
    platform::Scoped frameFn_;
};

/// The module value of "com.kovira.scene.title.cBackgroundParticles": a constructor
/// called with the cloud group, giving the controller.
Value makeBackgroundParticlesController(core::Runtime& rt);

}  // namespace kovira::scene::title
