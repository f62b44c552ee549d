/*
 * Keeps the title's cloud layer moving and filled. A stage record starts the work by placing a
 * frame function in the loop, and another ends it; in between, each frame updates the present
 * clouds and then adds at most one. Callbacks and the group are held weakly, so neither loop nor
 * dispatcher keeps the controller alive.
 */
#include "scene/title/cBackgroundParticles.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/DisplayObject.hpp"
#include "scene/StageEvent.hpp"
#include "scene/title/Particle.hpp"
#include "util/ContentScale.hpp"
#include "util/Loop.hpp"

namespace kovira::scene::title {

cBackgroundParticles::cBackgroundParticles(core::Runtime& rt, const std::shared_ptr<platform::Group>& view)
    : rt_(rt),
      dispatcher_(rt.module<events::Dispatcher>("Dispatcher")),
      loop_(rt.module<util::Loop>("Loop")),
      view_(view) {
    // Checked here so that `create` can use the dispatcher without testing it again.
    if (!dispatcher_.lock()) throw std::runtime_error("cBackgroundParticles: the dispatcher is not loaded");
}

std::shared_ptr<cBackgroundParticles> cBackgroundParticles::create(core::Runtime& rt, const ObjectRef& view) {
    auto group = std::dynamic_pointer_cast<platform::Group>(view);
    if (!group) throw std::invalid_argument("cBackgroundParticles needs the cloud group");
    std::shared_ptr<cBackgroundParticles> controller(new cBackgroundParticles(rt, group));
    std::weak_ptr<cBackgroundParticles> weak = controller;
    // Subscribed after construction, because the callback needs a weak pointer to an object that a
    // shared pointer already owns.
    controller->listener_ =
        controller->dispatcher_.lock()->connect(Value(kStageEvent), [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->handle(event);
        });
    return controller;
}

cBackgroundParticles::~cBackgroundParticles() = default;

void cBackgroundParticles::handle(const TableRef& event) {
    if (!event || event->get("name") != Value(kStageEvent)) return;
    const Value phase = event->get("phase");
    if (phase == Value("ready")) {
        start();
    } else if (phase == Value("change")) {
        // Dropping the subscription makes the stop final: a later `ready` no longer reaches this
        // controller. The callback's own shared pointer keeps the controller alive during this
        // call.
        listener_.reset();
        stop();
    }
}

void cBackgroundParticles::start() {
    auto loop = loop_.lock();
    // A second `ready` must not add a second frame function, which would update the clouds twice a
    // frame.
    if (!loop || frameFn_) return;
    std::weak_ptr<cBackgroundParticles> weak =
        std::static_pointer_cast<cBackgroundParticles>(shared_from_this());
    frameFn_ = loop->hold(
        [weak] {
            if (auto self = weak.lock()) self->frame();
        },
        std::string(kLoop));
}

void cBackgroundParticles::stop() { frameFn_.reset(); }

void cBackgroundParticles::frame() {
    auto group = view_.lock();
    if (!group || group->removed()) return;
    // The clouds of the frame's start, each once; one removed meanwhile is passed over.
    const std::vector<platform::DisplayObjectRef> clouds = group->children();
    for (const auto& child : clouds) {
        auto cloud = std::dynamic_pointer_cast<Particle>(child);
        if (cloud && !cloud->removed() && cloud->parent() == group) cloud->update();
    }
    // Counted after the updates, so a cloud that vanished in this frame can be replaced in the
    // same frame. The count covers all children of the group, not clouds alone.
    if (group->numChildren() >= kClouds) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double width = metrics.screenWidth, height = metrics.screenHeight;
    // A width of 375 gives 112.5, cut to 112, so x lies between -112 and 112.
    const int reach = static_cast<int>(std::trunc(0.3 * width));
    const int x = rt_.randomInt(-reach, reach);
    const int y = rt_.randomInt(0, static_cast<int>(std::trunc(height)));
    // The new cloud gets its first update on the next frame, as this frame's pass is over.
    group->insert(1, Particle::create(rt_, x, y, "blue"));
}

Value makeBackgroundParticlesController(core::Runtime& rt) {
    return Value::function([&rt](const Args& a) {
        // Called without an argument, this passes null and `create` throws std::invalid_argument.
        return Value(cBackgroundParticles::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
