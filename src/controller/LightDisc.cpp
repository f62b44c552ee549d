/*
 * Runs a flung disc from its making to its removal. The module builds the disc with a static body;
 * init opens it to touches, and the release of the touch is measured into one of eight directions
 * and pushes the body. The first panel met decides the hit: a match halts the disc and fades it
 * out, a miss slows it and leaves it until a replay. The event callbacks hold the disc weakly, so
 * they do not keep it alive, and clean drops its subscriptions before it leaves the scene.
 */
#include "controller/LightDisc.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "util/Audio.hpp"
#include "util/Loop.hpp"
#include "view/Sprites.hpp"

namespace kovira::controller {

// --- the fling's numbers ------------------------------------------------------------------

namespace fling {

// Ordered by sector, so row 0 is sector 1, and the third number is the panel aimed at. The x and y
// factors are not unit vectors: (-1, -0.45) is about 1.10 long, so the push is slightly stronger
// than the force it is scaled from.
const std::array<Direction, 8> kDirections = {{
    {-1, -0.45, 7},
    {-0.4, -1, 8},
    {0.4, -1, 1},
    {1, -0.45, 2},
    {1, 0.4, 3},
    {0.4, 1, 4},
    {-0.4, 1, 5},
    {-1, 0.4, 6},
}};

double force(int length) { return std::clamp(kForcePerUnit * length, kMinForce, kMaxForce); }

// The double remainder is needed because % keeps the sign in C++: -90 becomes 270 here, and the
// next step turns it back into -90.
int sector(int angle) {
    // Directions are whole degrees in (−180, 180]; −180 is the same direction as 180.
    int a = ((angle % 360) + 360) % 360;  // 0 … 359
    if (a > 180) a -= 360;                // −179 … 180
    if (a == -180) a = 180;
    // Rounding up gives a boundary angle to the lower sector: -135 is still sector 1 and -134 is
    // sector 2; 0 gives 4, 1 gives 5 and 180 gives 8.
    const int s = static_cast<int>(std::ceil((a + 180) / 45.0));
    return std::clamp(s, 1, 8);
}

const Direction& direction(int s) {
    if (s < 1 || s > 8) throw std::out_of_range("fling sector " + std::to_string(s) + " is not 1 to 8");
    return kDirections[static_cast<std::size_t>(s - 1)];
}

// Gives the middle of the panel's sector, in the same degrees that sector() takes. Panel 1 is in
// row 3, so 3 × 45 - 202.5 = -67.5. A number that no row holds gives nothing.
std::optional<double> aimAngle(int panel) {
    for (int s = 1; s <= 8; ++s)
        if (direction(s).panel == panel) return s * 45.0 - 202.5;
    return std::nullopt;
}

Fling measure(double x0, double y0, double x1, double y1) {
    Fling f;
    f.length = core::distance(x0, y0, x1, y1);
    f.launches = f.length > kMinLength;
    // Too short a drag returns here with only the length set; the other fields keep their defaults
    // and mean nothing unless `launches` is true.
    if (!f.launches) return f;
    f.angle = core::angle(x0, y0, x1, y1);
    f.sector = sector(f.angle);
    const Direction& d = direction(f.sector);
    f.panel = d.panel;
    f.force = force(f.length);
    f.fx = d.x * f.force;
    f.fy = d.y * f.force;
    // The sector's middle angle turned by 180 degrees, so the trail lies opposite to the flight:
    // sector 3 aims at -67.5 and its trail is set to 112.5. It follows the sector, not the exact
    // angle of the drag.
    f.trailRotation = f.sector * 45 - 22.5;
    return f;
}

}  // namespace fling

bool isPanel(const Value& other) { return other.isObject() && other.get("class") == Value("LightPanel"); }

// A panel that is no longer alive never matches, whatever its colour, and a disc without a colour
// matches nothing. A live panel accepts two colours, its current one and its `grace`.
bool isCorrectHit(const Object& panel, const TableRef& color) {
    if (!color || !panel.get("alive").truthy()) return false;
    const Value c(color);
    return panel.get("color") == c || panel.get("grace") == c;
}

// --- scene insertion ------------------------------------------------------

namespace {

// Table positions count from 1. Only the first three parts are read, so a fourth one, as black
// has, does not reach the result; the alpha comes from the argument. A part that is not a number
// counts as 0.
platform::Color rgbOf(const TableRef& color, double alpha = 1) {
    const auto rgb = color ? color->get("rgb").table() : nullptr;
    if (!rgb || rgb->length() < 3) throw std::invalid_argument("LightDisc: the colour record has no rgb");
    auto part = [&](std::size_t i) { return static_cast<float>(rgb->at(i).number().value_or(0)); };
    return {part(1), part(2), part(3), static_cast<float>(alpha)};
}

void send(core::Runtime& rt, const TableRef& event) {
    if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher")) dispatcher->send(event);
}

}  // namespace

// A parent may carry its own `insert` function, which gets the first try. Without a parent the
// object goes onto the stage.
void insertIntoScene(core::Runtime& rt, const platform::GroupRef& parent,
                     const platform::DisplayObjectRef& object) {
    if (parent) {
        if (const Value insert = parent->get("insert"); insert.isFunction()) {
            insert.call({Value(object)});
            // The function may return without having placed the object, so its parent is checked
            // before the plain insertion is skipped.
            if (object->parent()) return;
        }
        parent->insert(object);
        return;
    }
    platform::DisplaySystem::of(rt.platform()).stage()->insert(object);
}

// --- the disc ---------------------------------------------------------------------------------

LightDisc::~LightDisc() = default;

// Looked up on each call instead of being stored, and it may be null; callers test it before use.
std::shared_ptr<platform::physics::Body> LightDisc::body() const {
    return rt_.platform().physics().bodyOf(*this);
}

void LightDisc::init(bool tutorial) {
    // Calling init twice adds no second listener, which would handle each touch twice.
    // shared_from_this requires that the disc is already owned by a shared_ptr.
    if (!touchListener_) {
        std::weak_ptr<LightDisc> weak = std::static_pointer_cast<LightDisc>(shared_from_this());
        touchListener_ = on("touch", [weak](const TableRef& e) {
            auto self = weak.lock();
            return self ? self->onTouch(e) : false;
        });
    }
    initialized = true;
    if (tutorial)
        if (auto module = module_.lock())
            module->startPulse(std::static_pointer_cast<LightDisc>(shared_from_this()));
}

bool LightDisc::onTouch(const TableRef& event) {
    auto& display = platform::DisplaySystem::of(rt_.platform());
    const std::string phase = event->get("phase").text().value_or("");
    const double id = event->get("id").number().value_or(0);
    if (phase == "began") {
        // Ends the pulse on whichever disc it runs, so the hint stops at the first touch and its
        // disc gets its true colour back.
        if (auto module = module_.lock()) module->endPulse();
        display.setFocus(std::static_pointer_cast<DisplayObject>(shared_from_this()));
        alpha = 1;
        held_ = true;
        heldId_ = id;
    } else if (phase == "ended" || phase == "cancelled") {
        // Only the touch that began on the disc flings it: a drag that started
        // elsewhere and is released over the disc is not a fling.
        if (!held_ || id != heldId_) return true;
        held_ = false;
        display.setFocus(nullptr);
        const auto f = fling::measure(
            event->get("xStart").number().value_or(0), event->get("yStart").number().value_or(0),
            event->get("x").number().value_or(0), event->get("y").number().value_or(0));
        // A drag too short to launch leaves the touch listener in place, so the player can try the
        // same disc again.
        if (f.launches) launch(f);
    }
    return true;
}

void LightDisc::launch(const fling::Fling& f) {
    auto self = std::static_pointer_cast<LightDisc>(shared_from_this());
    if (auto b = body()) {
        // Must come before the force: a static body does not move under forces. The disc is static
        // until now so that it stays where it was put.
        b->setType(platform::physics::BodyType::Dynamic);
        b->setSensor(true);
        b->applyForceToCenter(f.fx, f.fy);
    }
    if (blur) blur->rotation = f.trailRotation;
    if (auto transition = rt_.module<display::Transition>("Transition"); transition && blur)
        transition->to(Value(blur), Table::record({{"alpha", 1}, {"time", kTrailFadeMs}}));
    launched_ = true;
    dispatchEvent("launch", Table::record({{"name", "launch"}, {"target", Value(self)}}));
    // Allows one fling per init. This runs inside the touch listener it removes; the strong
    // reference taken there keeps the disc alive until the call is over.
    stopTouches();
    if (!collisionListener_ && !judged_) {
        std::weak_ptr<LightDisc> weak = self;
        collisionListener_ = on("collision", [weak](const TableRef& e) {
            auto disc = weak.lock();
            return disc ? disc->onCollision(e) : false;
        });
    }
}

// Anything but the start of a contact with a panel is passed over and leaves the listener in
// place, so the disc flies on and can still be judged later.
bool LightDisc::onCollision(const TableRef& event) {
    if (judged_ || event->get("phase") != Value("began")) return false;
    const Value other = event->get("other");
    if (!isPanel(other)) return false;
    judge(other.asObject());
    return true;
}

void LightDisc::judge(const ObjectRef& panel) {
    // Closing the listener and setting the flag come first, so a second panel touched at the same
    // moment, or during the events sent below, cannot be judged too.
    stopCollisions();
    judged_ = true;
    auto b = body();
    // Read before either branch changes the velocity, so LIGHT.correct and the panel's `damage`
    // both receive the speed at impact. Without a body it is zero.
    const auto [vx, vy] = b ? b->linearVelocity() : std::pair<double, double>{0, 0};
    const bool correct = isCorrectHit(*panel, color);
    if (correct) {
        // Start-up loads the match sound; a run without it still counts the hit.
        if (const Value sound = rt_.constant("MATCH_SFX"); !sound.isNil())
            if (auto audio = rt_.module<util::Audio>("Audio")) audio->playSFX(sound);
        // Halts the disc where it struck, so the exit plays at the panel and does not drift past
        // it.
        if (b) b->setLinearVelocity(0, 0);
        std::weak_ptr<LightDisc> weak = std::static_pointer_cast<LightDisc>(shared_from_this());
        // The factor applies to the current scale, which create has already fitted to the screen,
        // so the exit grows or shrinks the disc by the same share on any display.
        auto params = Table::record({{"xScale", xScale * kExitScale},
                                     {"yScale", yScale * kExitScale},
                                     {"alpha", 0},
                                     {"time", kExitMs},
                                     {"onComplete", Value::function([weak](const Args&) {
                                          if (auto self = weak.lock()) self->clean();
                                          return Value();
                                      })}});
        if (auto transition = rt_.module<display::Transition>("Transition"))
            transition->to(Value(shared_from_this()), params);
        auto event = events::phase(rt_, "LIGHT", "correct");
        event->set("panel", Value(panel));
        event->set("color", color);
        event->set("vx", vx);
        event->set("vy", vy);
        send(rt_, event);
        // The record is the group's one LIGHT.correct for the whole process: it must not
        // keep the last panel (and its scene) alive once the hit has been delivered.
        event->set("panel", Value());
    } else {
        if (const Value damage = panel->get("damage"); damage.isFunction())
            damage.call({Table::record({{"x", x}, {"y", y}, {"vx", vx}, {"vy", vy}})});
        // Both parts are scaled alike, so the disc keeps its direction and only its speed changes.
        if (b) b->setLinearVelocity(vx * kWrongSlowdown, vy * kWrongSlowdown);
        // Subscribed before LIGHT.wrong goes out, so a replay sent in answer to it still finds
        // this disc listening.
        listenForReplay();
        send(rt_, events::phase(rt_, "LIGHT", "wrong"));
    }
}

void LightDisc::listenForReplay() {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher || gameListener_) return;
    std::weak_ptr<LightDisc> weak = std::static_pointer_cast<LightDisc>(shared_from_this());
    gameListener_ = dispatcher->connect(Value("gameEvent"), [weak](const TableRef& e) {
        if (e->get("phase") != Value("replay")) return;
        if (auto self = weak.lock()) self->clean();
    });
    // A stage change only ends the two subscriptions; unlike a replay, it does not remove the disc
    // from the scene itself.
    stageListener_ = dispatcher->connect(Value("stageEvent"), [weak](const TableRef& e) {
        if (e->get("phase") != Value("change")) return;
        if (auto self = weak.lock()) self->dropSubscriptions();
    });
}

void LightDisc::dropSubscriptions() {
    gameListener_.reset();
    stageListener_.reset();
}

void LightDisc::stopTouches() { touchListener_.reset(); }

void LightDisc::stopCollisions() { collisionListener_.reset(); }

void LightDisc::clean() {
    stopCollisions();
    stopTouches();
    dropSubscriptions();
    // The pulse belongs to the module and may be running on another disc, so it is ended only if
    // it is on this one. The focus below is treated likewise.
    if (auto module = module_.lock(); module && module->pulses(*this)) module->endPulse();
    auto& display = platform::DisplaySystem::of(rt_.platform());
    if (held_ && display.focus().get() == this) display.setFocus(nullptr);
    held_ = false;
    // The parent is taken to be a wrapper made for this disc and goes as a whole, with whatever
    // else it holds. Do not put a disc straight into a group that must outlive it. Without a
    // parent, or when the parent cannot remove itself, the disc removes only itself.
    auto wrapper = parent();
    if (!wrapper || !wrapper->removeSelf()) removeSelf();
}

Value LightDisc::get(const std::string& key) const {
    const std::string_view k = key;  // compared by length first, then by bytes
    if (k == "color") return color;
    if (k == "img") return img ? Value(img) : Value();
    if (k == "blur") return blur ? Value(blur) : Value();
    if (k == "initialized") return initialized;
    if (k == "init" || k == "clean") {
        std::weak_ptr<LightDisc> weak =
            std::static_pointer_cast<LightDisc>(std::const_pointer_cast<Object>(shared_from_this()));
        const bool isInit = k == "init";
        // The returned function may be kept longer than the disc; once the disc is gone, calling
        // it does nothing and gives nil.
        return Value::function([weak, isInit](const Args& a) {
            auto self = weak.lock();
            if (!self) return Value();
            // Called as disc:init(tutorial) or disc.init(tutorial).
            std::size_t first = (!a.empty() && a[0].object<LightDisc>() == self) ? 1 : 0;
            if (isInit)
                self->init(first < a.size() && a[first].truthy());
            else
                self->clean();
            return Value();
        });
    }
    return Group::get(key);
}

void LightDisc::set(const std::string& key, Value v) {
    const std::string_view k = key;
    if (k == "color") {
        // Changes the colour that hits are judged by. The images and the symbol keep what create
        // gave them, until the end of a pulse repaints `img` from this field.
        color = v.table();
        return;
    }
    if (k == "initialized") {
        initialized = v.truthy();
        return;
    }
    Group::set(key, std::move(v));
}

// --- the module: building discs and the tutorial pulse ---------------------------------------

std::shared_ptr<LightDisc> LightDiscModule::create(const TableRef& color) {
    // Comes first because it throws on a missing or short colour, before any part or body has been
    // made.
    const platform::Color tint = rgbOf(color);
    auto disc =
        std::make_shared<LightDisc>(rt_, std::static_pointer_cast<LightDiscModule>(shared_from_this()));
    disc->color = color;

    disc->blur = view::spriteFrame(rt_, "whiteDiscBlur");
    disc->blur->anchorX = 0.25;
    disc->blur->fill = tint;
    // Invisible until launch turns it to the flight's trail and fades it in.
    disc->blur->alpha = 0;
    disc->img = view::spriteFrame(rt_, "whiteDisc");
    disc->img->fill = tint;
    disc->gloss = view::spriteFrame(rt_, "whiteDiscHighlight");
    for (const auto& part : {disc->blur, disc->img, disc->gloss}) {
        part->x = part->y = 0;
        disc->insert(part);
    }
    disc->symbol = std::make_unique<view::SymbolBadge>(rt_, disc, view::SymbolBadge::Place{});
    disc->symbol->show(color);
    // Twice the disc's diameter to touch: a fling needs no aim.
    // The frame's height as shown in the disc (the atlas scales stills to content size).
    const double imageHeight = disc->img->height() * std::abs(disc->img->yScale);
    auto& display = platform::DisplaySystem::of(rt_.platform());
    auto area = display.newCircle(0, 0, imageHeight, disc);
    area->isVisible = false;
    // Lets the circle take touches although it is not drawn.
    area->isHitTestable = true;
    disc->touchArea = area;

    const double screenHeight = rt_.lookup("screenHeight").number().value_or(rt_.platform().contentHeight());
    // Fits the image to a fixed share of the screen's height, whatever size the atlas has. The
    // check avoids dividing by zero when the frame has no height.
    if (imageHeight > 0) disc->xScale = disc->yScale = LightDisc::kImageShare * screenHeight / imageHeight;
    if (auto methods = rt_.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = disc;
        methods->inject(asObject);
    }

    platform::physics::FixtureDef fixture;
    fixture.density = LightDisc::kDensity;
    fixture.radius = LightDisc::kBodyRadius;
    fixture.categoryBits = LightDisc::kCategory;
    fixture.maskBits = LightDisc::kMask;
    auto body = rt_.platform().physics().addBody(disc, platform::physics::BodyType::Static, {fixture});
    body->setBullet(true);

    // These belong to the module, not to the disc, so a pulse uses the colour of the disc created
    // last.
    base_ = current_ = {tint.r, tint.g, tint.b};
    return disc;
}

void LightDiscModule::startPulse(const std::shared_ptr<LightDisc>& disc) {
    if (!disc) return;
    // Only one disc pulses at a time; the earlier one is repainted in its own colour before the
    // new one takes over.
    if (pulsing_) endPulse();
    auto loop = rt_.module<util::Loop>("Loop");
    if (!loop) return;
    pulsed_ = disc;
    pulsing_ = true;
    std::weak_ptr<LightDiscModule> weak = std::static_pointer_cast<LightDiscModule>(shared_from_this());
    pulseRoutine_ = loop->hold(
        [weak] {
            if (auto self = weak.lock()) self->pulseFrame();
        },
        std::string(kPulseLoop));
}

void LightDiscModule::pulseFrame() {
    bool allWhite = true, allBase = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each channel moves by the same step and waits at its limit for the others. With a step
        // of 0.1, say, green (0.37, 1, 0.4) has red at 0.97 after six frames and is white after
        // the seventh; its middle channel stays at 1 throughout.
        current_[i] = std::clamp(current_[i] + step_, base_[i], 1.0);
        allWhite = allWhite && current_[i] == 1.0;
        allBase = allBase && current_[i] == base_[i];
    }
    if (auto disc = pulsed_.lock(); disc && disc->img)
        disc->img->fill = {static_cast<float>(current_[0]), static_cast<float>(current_[1]),
                           static_cast<float>(current_[2]), 1};
    // Exact comparison works because clamp returns the limit itself. A step left negative by an
    // earlier pulse rights itself: at the base colour the first frame cannot go lower, so it only
    // turns the step round.
    if (allWhite || allBase) step_ = -step_;
}

void LightDiscModule::endPulse() {
    if (!pulsing_) return;
    pulsing_ = false;
    pulseRoutine_.reset();
    // A pulse can stop at any shade between the base and white, so the image is repainted from the
    // disc's own colour.
    if (auto disc = pulsed_.lock(); disc && disc->img && disc->color) disc->img->fill = rgbOf(disc->color);
    pulsed_.reset();
}

Value LightDiscModule::get(const std::string& key) const {
    if (key == "new") {
        std::weak_ptr<LightDiscModule> weak =
            std::static_pointer_cast<LightDiscModule>(std::const_pointer_cast<Object>(shared_from_this()));
        return Value::function([weak](const Args& a) {
            auto self = weak.lock();
            if (!self) return Value();
            // Called as LightDisc.new(color) or LightDisc:new(color).
            std::size_t first = (!a.empty() && a[0].object<LightDiscModule>() == self) ? 1 : 0;
            // A call without a colour passes null on, and create answers that with
            // std::invalid_argument.
            return Value(self->create(first < a.size() ? a[first].table() : nullptr));
        });
    }
    return Object::get(key);
}

Value makeLightDiscModule(core::Runtime& rt) { return Value(std::make_shared<LightDiscModule>(rt)); }

}  // namespace kovira::controller
