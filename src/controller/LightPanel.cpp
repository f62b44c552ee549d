/*
 * Builds the ring's light panels, recolours them, breaks them when struck and exposes them to
 * callers that work by field name. A panel is assembled from three sprite frames, a symbol badge
 * and a kinematic body, and reset() then brings it into play. setPanelColor() keeps the previous
 * colour as a grace colour until a frame countdown clears it. damage() marks the panel dead at
 * once, while a short timer leads to shatter(), which hides it and spawns the pieces; reset()
 * revives the same object. The module at the end offers create() as `new`.
 */
#include "controller/LightPanel.hpp"

#include <stdexcept>
#include <string_view>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "platform/physics/World.hpp"
#include "util/Loop.hpp"
#include "view/ShatteredPieces.hpp"
#include "view/Sprites.hpp"

namespace kovira::controller {

namespace {

// Where the colour symbol sits in the panel's frame: the middle of the light's band.
constexpr double kSymbolY = -2;

// Components are read from index 1 to 3, and one that is not a number counts as 0. So a record
// holding 1, 0.5 and a text gives (1, 0.5, 0) at full opacity.
platform::Color panelRgbOf(const TableRef& color) {
    const auto rgb = color->get("rgb").table();
    if (!rgb || rgb->length() < 3) throw std::invalid_argument("setPanelColor: the colour record has no rgb");
    auto part = [&](std::size_t i) { return static_cast<float>(rgb->at(i).number().value_or(0)); };
    return {part(1), part(2), part(3), 1};
}

}  // namespace

// A missing record yields a default hit, so a panel can be damaged without details. An absent x or
// y stays absent instead of turning into 0, which would read as a real position; absent velocities
// do become 0.
LightPanel::Hit LightPanel::Hit::from(const TableRef& record) {
    Hit hit;
    if (!record) return hit;
    hit.x = record->get("x").number();
    hit.y = record->get("y").number();
    hit.vx = record->get("vx").number().value_or(0);
    hit.vy = record->get("vy").number().value_or(0);
    hit.fadeOut = record->get("fadeOut").truthy();
    return hit;
}

// The steps depend on each other: the frames must be inserted before the width is measured, the
// scale needs that width, the body's polygon needs the scale, and the closing reset() needs the
// body.
std::shared_ptr<LightPanel> LightPanel::create(core::Runtime& rt, double x, double y, double angle,
                                               double size, const platform::GroupRef& parent) {
    const auto colors = rt.lookup("COLORS").table();
    const auto black = colors ? colors->get("black").table() : nullptr;
    if (!black) throw std::runtime_error("LightPanel.new: COLORS.black is not defined");

    auto panel = std::make_shared<LightPanel>(rt);
    panel->plate_ = view::spriteFrame(rt, "blackLight");
    panel->whiteLight_ = view::spriteFrame(rt, "whiteLight");
    panel->highlight_ = view::spriteFrame(rt, "whiteHighlight");
    for (const auto& frame : {panel->plate_, panel->whiteLight_, panel->highlight_}) {
        frame->x = frame->y = 0;
        panel->insert(frame);
    }
    // the light and its gloss stay dark until the first colour arrives
    panel->whiteLight_->alpha = 0;
    panel->highlight_->alpha = 0;

    panel->anchorChildren = true;
    panel->anchorX = panel->anchorY = 0.5;
    panel->preScaleWidth_ = panel->width();
    // Written as a negated comparison so that NaN is rejected along with zero and negatives; the
    // width is the divisor below.
    if (!(panel->preScaleWidth_ > 0))
        throw std::runtime_error("LightPanel.new: the frame blackLight has no width");
    // Scales the panel so that its drawn width becomes kUnitWidth × size, whatever the width of
    // the artwork.
    const double s = kUnitWidth * size / panel->preScaleWidth_;
    panel->xScale = panel->yScale = s;
    panel->x = x;
    panel->y = y;
    panel->rotation = angle;
    panel->angle_ = angle;
    panel->color_ = black;
    panel->colorNum_ = static_cast<int>(black->get("index").number().value_or(0));
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = panel;
        methods->inject(asObject);
    }
    if (parent) parent->insert(panel);
    panel->symbol_ =
        std::make_unique<view::SymbolBadge>(rt, panel, view::SymbolBadge::Place{0, kSymbolY, 1, 0});

    // Only x carries the scale: the body reaches 80 units outwards (−y) and 4 inwards
    // whatever the panel's size, so discs meet it at the same distance.
    const double w = panel->preScaleWidth_ * s;
    platform::physics::FixtureDef fixture;
    fixture.density = 1;
    fixture.categoryBits = kCategory;
    fixture.maskBits = kMask;
    // The outer edge is wider than the inner one. With w = 100 it runs from −60 to 60 at y = −80,
    // and the inner edge from −46 to 46 at y = 4.
    fixture.polygon = {{-0.6 * w, -80}, {0.6 * w, -80}, {0.46 * w, 4}, {-0.46 * w, 4}};
    rt.platform().physics().addBody(panel, platform::physics::BodyType::Kinematic, {fixture});

    panel->reset();
    return panel;
}

// Looked up on each call, not stored; callers test the result for null before using it.
std::shared_ptr<platform::physics::Body> LightPanel::body() const {
    return rt_.platform().physics().bodyOf(*this);
}

void LightPanel::setPanelColor(const TableRef& color) {
    if (!color || !color->get("name").isText())
        throw std::invalid_argument("setPanelColor: a colour record is needed");
    // Black is recognised by name and gets a fixed tint, so its record needs no rgb. For other
    // colours the rgb is read here, before any field changes, so a bad record throws with the
    // panel untouched.
    const bool black = color->get("name").asText() == "black";
    const platform::Color tint = black ? platform::Color{0.1f, 0.1f, 0.1f, 1} : panelRgbOf(color);

    // The old colour must be saved before color_ is overwritten. After going from red to blue, a
    // red disc still counts as correct until the countdown ends. For a new panel the first grace
    // colour is black.
    grace_ = color_;
    color_ = color;
    isOn_ = true;
    colorNum_ = static_cast<int>(color->get("index").number().value_or(0));
    // black is an unlit panel: a dim grey light under a faint gloss
    highlight_->alpha = black ? 0.3 : 1;
    whiteLight_->fill = tint;
    whiteLight_->isVisible = true;
    whiteLight_->alpha = 1;
    if (symbol_) symbol_->show(color);
    startGraceCountdown();
}

void LightPanel::startGraceCountdown() {
    auto loop = rt_.module<util::Loop>("Loop");
    if (!loop) throw std::runtime_error("setPanelColor: the frame loops are not loaded");
    // shared_from_this() requires the panel to be owned by a shared_ptr, as create() arranges. The
    // weak reference keeps a running countdown from prolonging the panel's life.
    std::weak_ptr<LightPanel> weak = std::static_pointer_cast<LightPanel>(shared_from_this());
    std::weak_ptr<util::Loop> weakLoop = loop;
    // The countdown finds itself through a weak slot, so it holds no reference to itself.
    auto slot = std::make_shared<std::weak_ptr<Function>>();
    auto remaining = std::make_shared<int>(kGraceFrames);
    Value countdown = loop->add(
        [weak, weakLoop, slot, remaining] {
            // With a count of 3, the first two runs return here and the third removes the loop
            // entry and clears the grace colour. The removal does not depend on the panel, so the
            // entry also goes away when the panel has died meanwhile.
            if (--*remaining > 0) return;
            if (auto l = weakLoop.lock())
                if (auto self = slot->lock()) l->remove(Value(self), std::string(kLoopName));
            if (auto panel = weak.lock()) panel->grace_ = nullptr;
        },
        std::string(kLoopName));
    *slot = countdown.asFunction();
}

void LightPanel::damage(const Hit& hit) {
    if (!alive_) return;
    // Cleared now, not when the timer fires, so further hits during the delay are ignored and a
    // disc judging the panel in that time already finds it dead.
    alive_ = false;
    std::weak_ptr<LightPanel> weak = std::static_pointer_cast<LightPanel>(shared_from_this());
    // The hit arrives inside collision delivery; the body is changed a moment later.
    pendingDamage_ = rt_.platform().startTimer(kDamageDelayMs, [weak, hit](int) {
        auto panel = weak.lock();
        if (!panel || panel->removed()) return;
        panel->pendingDamage_ = {};
        panel->shatter(hit);
    });
}

// Reads the panel's colour and placement when the timer fires, so the pieces match its state at
// that moment, not at the impact. Width and scale are passed separately, and xScale alone is
// enough because create() gives both axes the same scale.
void LightPanel::shatter(const Hit& hit) {
    if (auto b = body()) {
        b->setActive(false);
        b->setSensor(true);
    }
    isVisible = false;
    auto pieces = rt_.require("com.kovira.view.ShatteredPieces").object<view::ShatteredPieces>();
    if (!pieces) throw std::runtime_error("LightPanel.damage: the module view.ShatteredPieces is missing");
    view::ShatteredPieces::Panel panel{
        std::static_pointer_cast<const platform::DisplayObject>(shared_from_this()),
        color_,
        preScaleWidth_,
        x,
        y,
        xScale,
        rotation};
    pieces->create({std::move(panel), hit.x, hit.y, hit.fadeOut});
}

// Undoes what damage() and shatter() changed, but leaves colour, grace and isOn as they were. With
// `visible` false the panel is alive and solid yet hidden.
void LightPanel::reset(bool visible) {
    // The waiting shatter has to be dropped first: its callback checks only whether the panel was
    // removed, not alive_, so it would break a panel that has just been revived.
    pendingDamage_.reset();
    alive_ = true;
    isVisible = visible;
    if (auto b = body()) {
        b->setActive(true);
        b->setSensor(false);
    }
}

Value LightPanel::get(const std::string& key) const {
    const std::string_view k = key;  // compared by length first, then by bytes
    if (k == "class") return kClassName;
    if (k == "color") return color_ ? Value(color_) : Value();
    // An expired grace reads as false, whereas a missing colour reads as nil.
    if (k == "grace") return grace_ ? Value(grace_) : Value(false);
    if (k == "isOn") return isOn_;
    if (k == "colorNum") return colorNum_;
    if (k == "alive") return alive_;
    if (k == "preScaleWidth") return preScaleWidth_;
    if (k == "angle") return angle_;
    if (k == "num") return num;
    if (k == "whiteLight") return Value(std::static_pointer_cast<Object>(whiteLight_));
    if (k == "highlight") return Value(std::static_pointer_cast<Object>(highlight_));
    // Everything else but the three operations is the group's (the physics reads x, y and
    // rotation of every panel each frame: no function is made for those).
    if (k != "setPanelColor" && k != "damage" && k != "reset") return Group::get(key);
    // The returned functions hold the panel weakly, so a caller that stores one does not keep the
    // panel alive; calling it after the panel is gone throws.
    std::weak_ptr<Object> weak = const_cast<LightPanel*>(this)->weak_from_this();
    auto self = [weak, key] {
        auto panel = std::dynamic_pointer_cast<LightPanel>(weak.lock());
        if (!panel) throw std::runtime_error("LightPanel." + key + ": the panel is gone");
        return panel;
    };
    if (k == "setPanelColor")
        return Value::function([self](const Args& a) {
            self()->setPanelColor(arg(a, 0).table());
            return Value();
        });
    if (k == "damage")
        return Value::function([self](const Args& a) {
            // An argument that is not a table becomes a default Hit, so `damage` may be called
            // with none; `setPanelColor` throws in that case.
            self()->damage(Hit::from(arg(a, 0).table()));
            return Value();
        });
    return Value::function([self](const Args& a) {  // reset
        const Value visible = arg(a, 0);
        // No argument means visible; only an explicit false hides the panel.
        self()->reset(visible.isNil() || visible.truthy());
        return Value();
    });
}

void LightPanel::set(const std::string& key, Value v) {
    const std::string_view k = key;
    if (k == "num") {
        num = static_cast<int>(v.number().value_or(0));
        return;
    }
    // the panel's state changes only through its operations
    static const char* const kOwn[] = {"class", "color",         "grace", "isOn",       "colorNum",
                                       "alive", "preScaleWidth", "angle", "whiteLight", "highlight"};
    // Writes to these keys are dropped silently, without an error, and never reach the group.
    for (const char* own : kOwn)
        if (k == own) return;
    Group::set(key, std::move(v));
}

// --- the module --------------------------------------------------------------------------

namespace {

class LightPanelModule : public Object {
  public:
    explicit LightPanelModule(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "LightPanel"; }
    Value get(const std::string& key) const override {
        if (key != "new") return Object::get(key);
        core::Runtime* rt = &rt_;
        // Arguments are x, y, angle, size and parent. Missing numbers become 0, except size, which
        // becomes 1; without a parent group the panel is created but not inserted anywhere here.
        // The function captures the runtime, not the module, so the runtime must outlive it.
        return Value::function([rt](const Args& a) {
            auto number = [&](std::size_t i) { return arg(a, i).number().value_or(0); };
            return Value(LightPanel::create(*rt, number(0), number(1), number(2),
                                            arg(a, 3).number().value_or(1),
                                            arg(a, 4).object<platform::Group>()));
        });
    }

  private:
    core::Runtime& rt_;
};

}  // namespace

Value makeLightPanelModule(core::Runtime& rt) { return Value(std::make_shared<LightPanelModule>(rt)); }

}  // namespace kovira::controller
