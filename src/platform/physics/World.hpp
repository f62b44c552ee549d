#pragma once
// 2D physics on Box2D. Conventions the game is written for:
//  - 30 content units to the metre; velocities in content units per second, forces in
//    newtons, angles in degrees (clockwise on the screen);
//  - a body lives in its display object's parent frame: its position is the object's
//    `x`, `y` there and its angle the object's `rotation` (the parent's own transform is
//    not applied);
//  - the world steps once per frame by 1/60 s at the Physics stage. Before the step a
//    body follows any change game code made to its object (a tween, a placement);
//    after it the object follows its body;
//  - a force given to applyForce acts for that one step;
//  - "collision" events (phases "began" and "ended") are collected during the step and
//    delivered to both objects after it, so whatever a handler changes (types, sensor
//    flags, removal) happens on an unlocked world and never corrupts it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "value/Value.hpp"

class b2World;
class b2Body;
class b2Fixture;

namespace kovira::platform::physics {

constexpr double kUnitsPerMetre = 30.0;

enum class BodyType { Static, Dynamic, Kinematic };
/// "static", "dynamic", "kinematic"; throws for any other name.
BodyType bodyTypeFromName(const std::string& name);

/// Thrown for a shape Box2D cannot take (too few or too many vertices, not convex,
/// no area, a radius that is not positive).
class ShapeError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

/// One fixture of a body. With `radius` > 0 it is a circle, with a polygon (3 to 8
/// vertices in content units around the body's origin) a polygon, else a box of
/// `boxWidth` × `boxHeight` centred on the origin.
struct FixtureDef {
    double density = 1;
    double friction = 0.3;
    double bounce = 0;
    bool isSensor = false;
    std::uint16_t categoryBits = 1;
    std::uint16_t maskBits = 0xFFFF;
    std::int16_t groupIndex = 0;
    double radius = 0;
    std::vector<std::pair<double, double>> polygon;
    double boxWidth = 0, boxHeight = 0;
};

class World;

/// A body attached to one object. Valid until the body is removed (explicitly, or
/// when its object is removed from the display); calls on an invalid body do nothing.
class Body {
  public:
    bool valid() const { return body_ != nullptr; }
    /// The object the body moves.
    ObjectRef object() const { return object_.lock(); }

    BodyType type() const;
    void setType(BodyType t);
    bool isActive() const;
    void setActive(bool active);
    /// Sensors report contacts but do not collide; applies to every fixture.
    bool isSensor() const;
    void setSensor(bool sensor);
    bool isBullet() const;
    void setBullet(bool bullet);
    bool isAwake() const;

    /// Content units per second.
    void setLinearVelocity(double vx, double vy);
    std::pair<double, double> linearVelocity() const;
    /// Degrees per second.
    void setAngularVelocity(double degreesPerSecond);
    double angularDamping() const;
    void setAngularDamping(double d);
    /// A body with fixed rotation never turns, whatever strikes it.
    bool isFixedRotation() const;
    void setFixedRotation(bool fixed);
    double linearDamping() const;
    void setLinearDamping(double d);
    /// A force (newtons) at a point in the parent's frame, for the next step only.
    void applyForce(double fx, double fy, double px, double py);
    void applyForceToCenter(double fx, double fy);
    /// An impulse (newton-seconds) at a point in the parent's frame.
    void applyLinearImpulse(double ix, double iy, double px, double py);
    /// Kilograms (density × area in square metres).
    double mass() const;
    std::size_t fixtureCount() const;

  private:
    friend class World;
    b2Body* body_ = nullptr;
    World* world_ = nullptr;
    std::weak_ptr<Object> object_;
    // The object's placement as last synced, to see when game code moved it.
    double syncedX_ = 0, syncedY_ = 0, syncedRotation_ = 0;
};

using BodyRef = std::shared_ptr<Body>;

class World {
  public:
    /// A stopped world with no gravity; it steps once `start` has been called.
    explicit World(Platform& platform);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Starts (or resumes) stepping each frame.
    void start();
    /// Stops stepping; bodies keep their state.
    void pause();
    bool running() const { return running_; }
    /// Metres per second squared, y down the screen.
    void setGravity(double gx, double gy);
    void setIterations(int velocity, int position);
    int velocityIterations() const { return velocityIterations_; }
    int positionIterations() const { return positionIterations_; }

    /// Gives `object` a body placed where the object is (its `x`, `y`, `rotation`).
    /// A second body for the same object replaces the first. Throws ShapeError.
    BodyRef addBody(const ObjectRef& object, BodyType type, const std::vector<FixtureDef>& fixtures);
    /// The body of an object, or null.
    BodyRef bodyOf(const Object& object) const;
    /// Removes an object's body; false when it had none.
    bool removeBody(const Object& object);
    std::size_t bodyCount() const { return bodies_.size(); }

    /// One step of 1/60 s (the Physics stage calls this while running).
    void step();

    /// Delivers a collision event to an object (the display layer dispatches it to
    /// the object's "collision" listeners).
    void setEventSink(std::function<void(const ObjectRef& target, const TableRef& event)> sink) {
        sink_ = std::move(sink);
    }
    /// Tells whether an object has been taken off the display for good; such objects
    /// lose their bodies before the next step.
    void setRemovedProbe(std::function<bool(const Object&)> probe) { removedProbe_ = std::move(probe); }

  private:
    friend class Body;
    struct Contact {
        bool began;
        std::weak_ptr<Object> a, b;
        int elementA, elementB;
    };
    class ContactRecorder;

    void destroy(Body& body);
    void syncIn();
    void syncOut();
    void deliverContacts();

    Platform& platform_;
    std::unique_ptr<b2World> world_;
    std::unique_ptr<ContactRecorder> recorder_;
    std::map<const Object*, BodyRef> bodies_;
    std::vector<Contact> contacts_;
    std::function<void(const ObjectRef&, const TableRef&)> sink_;
    std::function<bool(const Object&)> removedProbe_;
    Scoped hook_;
    bool running_ = false;
    int velocityIterations_ = 6;
    int positionIterations_ = 16;
};

}  // namespace kovira::platform::physics
