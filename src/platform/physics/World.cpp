/*
 * Couples objects that carry a placement to Box2D bodies and reports their collisions back. Each
 * body remembers the placement last shared with its object; a step compares the object against it,
 * moves the body if they differ, runs Box2D, writes the results back and only then hands out
 * contacts. Contacts pass through a queue filled by a listener, because Box2D forbids changes to
 * the world while it calls that listener during a step. Box2D finds the wrapper through a raw
 * user-data pointer, so a wrapper must live until its Box2D body is destroyed.
 */
#include "platform/physics/World.hpp"

#include <box2d/box2d.h>

#include <cmath>
#include <numbers>

namespace kovira::platform::physics {

namespace {

constexpr double kStep = 1.0 / 60.0;
// Degrees in one radian: multiply to turn Box2D's radians into degrees, divide for the reverse.
constexpr double kDegrees = 180.0 / std::numbers::pi;

b2Vec2 toMetres(double x, double y) {
    return b2Vec2(static_cast<float>(x / kUnitsPerMetre), static_cast<float>(y / kUnitsPerMetre));
}

// An absent or non-numeric property counts as 0, so an object without a rotation gets an unrotated
// body.
double number(const Object& o, const char* key) {
    Value v = o.get(key);
    return v.isNumber() ? v.asNumber() : 0.0;
}

b2BodyType toBox2d(BodyType t) {
    switch (t) {
        case BodyType::Static:
            return b2_staticBody;
        case BodyType::Dynamic:
            return b2_dynamicBody;
        case BodyType::Kinematic:
            return b2_kinematicBody;
    }
    return b2_staticBody;
}

// Box2D asserts (or, in release builds, misbehaves) on degenerate polygons, so every
// outline is checked first.
void checkPolygon(const std::vector<std::pair<double, double>>& pts) {
    if (pts.size() < 3 || pts.size() > static_cast<std::size_t>(b2_maxPolygonVertices))
        throw ShapeError("a polygon body needs 3 to " + std::to_string(b2_maxPolygonVertices) +
                         " vertices, got " + std::to_string(pts.size()));
    // Sums the shoelace terms and so ends up as twice the signed area. For (0, 0), (30, 0), (0,
    // 30) the terms are 0, 900 and 0, which means 450 square units or 0.5 square metres.
    double area = 0;
    int sign = 0;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [x0, y0] = pts[i];
        const auto& [x1, y1] = pts[(i + 1) % n];
        const auto& [x2, y2] = pts[(i + 2) % n];
        if (!std::isfinite(x0) || !std::isfinite(y0)) throw ShapeError("a polygon vertex is not a number");
        area += x0 * y1 - x1 * y0;
        // The cross product of two successive edges tells which way the outline turns at their
        // shared corner. The turns must agree in sign, but either winding will do.
        const double cross = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
        // Almost straight corners have no reliable turn direction and are left out of the test.
        if (std::fabs(cross) < 1e-9) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) throw ShapeError("a polygon body must be convex");
        sign = s;
    }
    // Box2D merges vertices closer than its linear slop; a sliver would lose its area.
    if (std::fabs(area) / 2 / (kUnitsPerMetre * kUnitsPerMetre) < 1e-4)
        throw ShapeError("a polygon body has no area");
}

}  // namespace

BodyType bodyTypeFromName(const std::string& name) {
    if (name == "static") return BodyType::Static;
    if (name == "dynamic") return BodyType::Dynamic;
    if (name == "kinematic") return BodyType::Kinematic;
    throw std::invalid_argument("unknown body type \"" + name + "\"");
}

// --- contacts -----------------------------------------------------------------------------

class World::ContactRecorder : public b2ContactListener {
  public:
    explicit ContactRecorder(World& w) : world_(w) {}
    void BeginContact(b2Contact* c) override { record(c, true); }
    void EndContact(b2Contact* c) override { record(c, false); }

  private:
    // Runs inside Box2D's callbacks, so it only queues. The references are weak, since an object
    // may die before delivery. DestroyBody also ends up here when the body was still touching
    // something.
    void record(b2Contact* c, bool began) {
        auto* a = reinterpret_cast<Body*>(c->GetFixtureA()->GetBody()->GetUserData().pointer);
        auto* b = reinterpret_cast<Body*>(c->GetFixtureB()->GetBody()->GetUserData().pointer);
        if (!a || !b) return;
        world_.contacts_.push_back({began, a->object_, b->object_,
                                    static_cast<int>(c->GetFixtureA()->GetUserData().pointer),
                                    static_cast<int>(c->GetFixtureB()->GetUserData().pointer)});
    }
    World& world_;
};

// --- world ----------------------------------------------------------------------------------

World::World(Platform& platform)
    : platform_(platform),
      world_(std::make_unique<b2World>(b2Vec2(0, 0))),
      recorder_(std::make_unique<ContactRecorder>(*this)) {
    world_->SetContactListener(recorder_.get());
    hook_ = platform_.onFrameStage(FrameStage::Physics, [this] {
        // Only this hook looks at running_; a direct call to step advances even a paused world.
        if (running_) step();
    });
}

World::~World() {
    // Other code may still hold a BodyRef when the world goes. Clearing the pointers makes such
    // bodies invalid instead of leaving them pointing at freed Box2D memory.
    for (auto& [key, body] : bodies_) {
        body->body_ = nullptr;
        body->world_ = nullptr;
    }
    // recorder_ is declared after world_ and is therefore destroyed first, so the world must let
    // go of it here.
    world_->SetContactListener(nullptr);
}

void World::start() { running_ = true; }
void World::pause() { running_ = false; }

void World::setGravity(double gx, double gy) {
    // Unlike velocities, gravity is already in metres and is not divided by kUnitsPerMetre.
    world_->SetGravity(b2Vec2(static_cast<float>(gx), static_cast<float>(gy)));
}

void World::setIterations(int velocity, int position) {
    // Zero or negative counts are raised to 1.
    velocityIterations_ = std::max(1, velocity);
    positionIterations_ = std::max(1, position);
}

BodyRef World::addBody(const ObjectRef& object, BodyType type, const std::vector<FixtureDef>& fixtures) {
    if (!object) throw std::invalid_argument("a body needs an object");
    // Every fixture is checked before anything changes, so a ShapeError leaves an earlier body of
    // this object in place. A radius wins over a polygon, and a polygon over a box.
    for (const auto& f : fixtures) {
        if (f.radius > 0) continue;
        if (!f.polygon.empty()) {
            checkPolygon(f.polygon);
        } else if (!(f.boxWidth > 0 && f.boxHeight > 0)) {
            // A NaN size also ends here, as it is never greater than 0.
            throw ShapeError("a body fixture needs a radius, a polygon or a box size");
        }
    }
    removeBody(*object);

    auto body = std::make_shared<Body>();
    body->world_ = this;
    body->object_ = object;
    // Recording the starting placement keeps the first syncIn from taking it for a move by game
    // code.
    body->syncedX_ = number(*object, "x");
    body->syncedY_ = number(*object, "y");
    body->syncedRotation_ = number(*object, "rotation");

    b2BodyDef def;
    def.type = toBox2d(type);
    def.position = toMetres(body->syncedX_, body->syncedY_);
    def.angle = static_cast<float>(body->syncedRotation_ / kDegrees);
    // The recorder reads this pointer back to find the object of a contact, so it must be the
    // wrapper that bodies_ keeps, not a copy.
    def.userData.pointer = reinterpret_cast<uintptr_t>(body.get());
    body->body_ = world_->CreateBody(&def);

    int element = 0;
    for (const auto& f : fixtures) {
        b2FixtureDef fd;
        fd.density = static_cast<float>(f.density);
        fd.friction = static_cast<float>(f.friction);
        fd.restitution = static_cast<float>(f.bounce);
        fd.isSensor = f.isSensor;
        fd.filter.categoryBits = f.categoryBits;
        fd.filter.maskBits = f.maskBits;
        fd.filter.groupIndex = f.groupIndex;
        // Elements count from 1 in the order of the fixtures and come out as selfElement and
        // otherElement in collision events.
        fd.userData.pointer = static_cast<uintptr_t>(++element);
        // Both shapes are declared outside the branches because fd.shape only points at one of
        // them; CreateFixture makes its own copy, after which they may go.
        b2CircleShape circle;
        b2PolygonShape polygon;
        if (f.radius > 0) {
            circle.m_radius = static_cast<float>(f.radius / kUnitsPerMetre);
            fd.shape = &circle;
        } else if (!f.polygon.empty()) {
            std::vector<b2Vec2> pts;
            for (const auto& [x, y] : f.polygon) pts.push_back(toMetres(x, y));
            polygon.Set(pts.data(), static_cast<int32>(pts.size()));
            fd.shape = &polygon;
        } else {
            // SetAsBox takes half sizes: a width of 60 units is 2 metres and is passed as 1.
            polygon.SetAsBox(static_cast<float>(f.boxWidth / 2 / kUnitsPerMetre),
                             static_cast<float>(f.boxHeight / 2 / kUnitsPerMetre));
            fd.shape = &polygon;
        }
        body->body_->CreateFixture(&fd);
    }
    bodies_[object.get()] = body;
    return body;
}

BodyRef World::bodyOf(const Object& object) const {
    auto it = bodies_.find(&object);
    return it == bodies_.end() ? nullptr : it->second;
}

bool World::removeBody(const Object& object) {
    auto it = bodies_.find(&object);
    if (it == bodies_.end()) return false;
    // Destroying the Box2D body can trigger EndContact, which reads this wrapper through the user
    // data, so a local reference keeps it alive once the map entry has gone. The "ended" events
    // queued that way come out after the next step and skip this object unless it has a new body
    // by then.
    BodyRef body = it->second;
    bodies_.erase(it);
    destroy(*body);
    return true;
}

void World::destroy(Body& body) {
    if (body.body_) world_->DestroyBody(body.body_);
    body.body_ = nullptr;
    body.world_ = nullptr;
}

void World::syncIn() {
    for (auto it = bodies_.begin(); it != bodies_.end();) {
        Body& body = *it->second;
        ObjectRef object = body.object_.lock();
        if (!object || (removedProbe_ && removedProbe_(*object))) {
            // The body must be destroyed before the erase, because the reference points at what
            // the map entry may be the last to own.
            destroy(body);
            it = bodies_.erase(it);
            continue;
        }
        const double x = number(*object, "x"), y = number(*object, "y"), r = number(*object, "rotation");
        // With 100 last synced, a tween that set x to 130 moves the body to 130 / 30, about 4.33
        // metres. The velocity stays as it was, and waking the body makes Box2D simulate it from
        // the new place.
        if (x != body.syncedX_ || y != body.syncedY_ || r != body.syncedRotation_) {
            body.body_->SetTransform(toMetres(x, y), static_cast<float>(r / kDegrees));
            body.body_->SetAwake(true);
            body.syncedX_ = x;
            body.syncedY_ = y;
            body.syncedRotation_ = r;
        }
        ++it;
    }
}

void World::syncOut() {
    for (auto& [key, bodyRef] : bodies_) {
        Body& body = *bodyRef;
        // Static bodies do not move in a step, so their objects keep their exact values instead of
        // ones rounded to float and back.
        if (!body.body_ || body.body_->GetType() == b2_staticBody) continue;
        ObjectRef object = body.object_.lock();
        if (!object) continue;
        const b2Vec2 p = body.body_->GetPosition();
        const double x = p.x * kUnitsPerMetre, y = p.y * kUnitsPerMetre;
        const double r = body.body_->GetAngle() * kDegrees;
        if (x != body.syncedX_) object->set("x", x);
        if (y != body.syncedY_) object->set("y", y);
        if (r != body.syncedRotation_) object->set("rotation", r);
        // What was written becomes the reference for the next syncIn, which would otherwise
        // mistake the simulation's own movement for a change by game code.
        body.syncedX_ = x;
        body.syncedY_ = y;
        body.syncedRotation_ = r;
    }
}

void World::deliverContacts() {
    // Handlers may remove or disable bodies, and Box2D then reports ended contacts that grow
    // contacts_. Working on a moved-out list keeps the loop intact, and the new entries wait for
    // the next step.
    auto contacts = std::move(contacts_);
    contacts_.clear();
    for (const auto& c : contacts) {
        ObjectRef a = c.a.lock(), b = c.b.lock();
        if (!a || !b) continue;
        auto deliver = [&](const ObjectRef& self, const ObjectRef& other, int selfElement, int otherElement) {
            // Asked anew for each delivery: if the first handler removes the other object's body,
            // that object gets no event.
            if (!sink_ || !bodyOf(*self)) return;
            auto event = Table::record({{"name", "collision"},
                                        {"phase", c.began ? "began" : "ended"},
                                        {"target", Value(self)},
                                        {"other", Value(other)},
                                        {"selfElement", selfElement},
                                        {"otherElement", otherElement}});
            platform_.protect("collision", [&] { sink_(self, event); });
        };
        deliver(a, b, c.elementA, c.elementB);
        deliver(b, a, c.elementB, c.elementA);
    }
}

void World::step() {
    syncIn();
    world_->Step(static_cast<float>(kStep), velocityIterations_, positionIterations_);
    syncOut();
    // Comes after syncOut so that handlers already see the placements this step produced.
    deliverContacts();
}

// --- body -----------------------------------------------------------------------------------

BodyType Body::type() const {
    // A removed body also reads as Static; valid tells the two apart.
    if (!body_) return BodyType::Static;
    switch (body_->GetType()) {
        case b2_dynamicBody:
            return BodyType::Dynamic;
        case b2_kinematicBody:
            return BodyType::Kinematic;
        default:
            return BodyType::Static;
    }
}

void Body::setType(BodyType t) {
    if (body_) body_->SetType(toBox2d(t));
}

bool Body::isActive() const { return body_ && body_->IsEnabled(); }
void Body::setActive(bool active) {
    // Disabling makes Box2D drop the body's contacts; those that were touching are queued as
    // "ended" and delivered after the next step.
    if (body_) body_->SetEnabled(active);
}

bool Body::isSensor() const {
    if (!body_) return false;
    // One solid fixture is enough for false, and a body without fixtures is no sensor either.
    for (const b2Fixture* f = body_->GetFixtureList(); f; f = f->GetNext())
        if (!f->IsSensor()) return false;
    return body_->GetFixtureList() != nullptr;
}

void Body::setSensor(bool sensor) {
    if (!body_) return;
    for (b2Fixture* f = body_->GetFixtureList(); f; f = f->GetNext()) f->SetSensor(sensor);
}

bool Body::isBullet() const { return body_ && body_->IsBullet(); }
void Body::setBullet(bool bullet) {
    if (body_) body_->SetBullet(bullet);
}
bool Body::isAwake() const { return body_ && body_->IsAwake(); }

void Body::setLinearVelocity(double vx, double vy) {
    // Velocity scales like a length: 60 units per second become 2 metres per second.
    if (body_) body_->SetLinearVelocity(toMetres(vx, vy));
}

std::pair<double, double> Body::linearVelocity() const {
    if (!body_) return {0, 0};
    const b2Vec2 v = body_->GetLinearVelocity();
    return {v.x * kUnitsPerMetre, v.y * kUnitsPerMetre};
}

void Body::setAngularVelocity(double degreesPerSecond) {
    // Box2D wants radians, so 180 degrees per second are passed as about 3.14.
    if (body_) body_->SetAngularVelocity(static_cast<float>(degreesPerSecond / kDegrees));
}

double Body::angularDamping() const { return body_ ? body_->GetAngularDamping() : 0; }
void Body::setAngularDamping(double d) {
    if (body_) body_->SetAngularDamping(static_cast<float>(d));
}
bool Body::isFixedRotation() const { return body_ && body_->IsFixedRotation(); }
void Body::setFixedRotation(bool fixed) {
    if (body_) body_->SetFixedRotation(fixed);
}
double Body::linearDamping() const { return body_ ? body_->GetLinearDamping() : 0; }
void Body::setLinearDamping(double d) {
    if (body_) body_->SetLinearDamping(static_cast<float>(d));
}

void Body::applyForce(double fx, double fy, double px, double py) {
    // Only the point is converted, as the force is already in newtons. The final true wakes a
    // sleeping body, which would otherwise ignore the force.
    if (body_)
        body_->ApplyForce(b2Vec2(static_cast<float>(fx), static_cast<float>(fy)), toMetres(px, py), true);
}

void Body::applyForceToCenter(double fx, double fy) {
    // Acts on the centre of mass and so adds no turning.
    if (body_) body_->ApplyForceToCenter(b2Vec2(static_cast<float>(fx), static_cast<float>(fy)), true);
}

void Body::applyLinearImpulse(double ix, double iy, double px, double py) {
    // An impulse changes the velocity at once, not during the next step, and can turn the body
    // when the point is off its centre of mass.
    if (body_)
        body_->ApplyLinearImpulse(b2Vec2(static_cast<float>(ix), static_cast<float>(iy)), toMetres(px, py),
                                  true);
}

// A 30 by 30 box of density 1 covers one square metre and so weighs 1 kilogram; Box2D reports 0
// for static and kinematic bodies.
double Body::mass() const { return body_ ? body_->GetMass() : 0; }

std::size_t Body::fixtureCount() const {
    std::size_t n = 0;
    // Box2D exposes the fixtures as a linked list, so they are counted by walking it; an invalid
    // body has none.
    if (body_)
        for (const b2Fixture* f = body_->GetFixtureList(); f; f = f->GetNext()) ++n;
    return n;
}

}  // namespace kovira::platform::physics
