#include "view/Sprites.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"

namespace kovira::view {

platform::DisplayObjectRef spriteFrame(core::Runtime& rt, const std::string& name) {
    // the accessor start-up publishes; runs without start-up open the sheet themselves
    // (the atlas loads it once)
    auto sprites = rt.constant("SPRITES").object<display::AtlasAccessor>();
    if (!sprites)
        if (auto atlas = rt.module<display::Atlas>("Atlas")) sprites = atlas->open("img/spritesGlobal");
    if (!sprites) throw std::runtime_error("The sprite sheet img/spritesGlobal is not loaded");
    auto made = sprites->still(name);
    if (!made) throw std::runtime_error("The sprite name: " + name + " was not found!");
    return made;
}

namespace {
constexpr const char* kPieces[] = {"Left", "Middle", "Right"};
constexpr double kMaxGrowth = 1.5;       // of the button's own width, before the label shrinks
constexpr double kSmallestLabel = 0.75;  // of its size, where the screen has room
}  // namespace

platform::GroupRef stretchFrame(core::Runtime& rt, const std::string& name) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::runtime_error("A button frame needs the display framework");
    auto group = display->newGroup();
    for (const char* part : kPieces) {
        auto piece = spriteFrame(rt, name + part);
        // Pieces stand on their left edge.
        piece->anchorX = 0;
        piece->anchorY = 0.5;
        group->insert(piece);
    }
    // As wide as the whole frame; its own scale takes a high-resolution sheet back to
    // content units.
    const auto whole = spriteFrame(rt, name);
    setStretchWidth(*group, whole->width() * std::abs(whole->xScale));
    whole->removeSelf();  // made on the stage: only its size was wanted
    return group;
}

void setStretchWidth(platform::Group& frame, double width) {
    const auto& pieces = frame.children();
    if (pieces.size() != 3) return;
    const platform::DisplayObjectRef &left = pieces[0], &middle = pieces[1], &right = pieces[2];
    auto shown = [](const platform::DisplayObjectRef& o) { return o->width() * std::abs(o->xScale); };
    const double caps = shown(left) + shown(right);
    const double across = std::max(width, caps);
    if (middle->width() > 0) middle->xScale = (across - caps) / middle->width();
    left->x = -across / 2;
    middle->x = left->x + shown(left);
    right->x = across / 2 - shown(right);
}

double stretchWidth(const platform::Group& frame) {
    const auto& pieces = frame.children();
    if (pieces.size() != 3) return 0;
    return pieces[2]->x + pieces[2]->width() * std::abs(pieces[2]->xScale) - pieces[0]->x;
}

double buttonWidthFor(double width, double labelWidth, double share, double limit) {
    if (!(width > 0) || !(share > 0) || !(labelWidth > 0)) return std::max(width, 0.0);
    const double fits = labelWidth / share;  // wide enough for the label at full size
    const double wanted = std::max(std::min(fits, kMaxGrowth * width), kSmallestLabel * fits);
    return std::max(width, std::min(wanted, limit));
}

namespace {
/// Held in the button's fields: its end unsubscribes the button's listener.
class FitSubscription : public Object {
  public:
    explicit FitSubscription(platform::Scoped subscription) : subscription_(std::move(subscription)) {}
    std::string typeName() const override { return "FitSubscription"; }

  private:
    platform::Scoped subscription_;
};
}  // namespace

void keepFitted(core::Runtime& rt, platform::Group& button, std::function<void()> fit) {
    fit();
    auto dispatcher = rt.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) return;
    // The listener holds the fitting, which holds the button's parts weakly.
    auto subscription = dispatcher->connect(Value("localizerEvent"), [fit](const TableRef& event) {
        if (event && event->get("phase") == Value("translated")) fit();
    });
    button.set(
        "_fitSubscription",
        Value(std::static_pointer_cast<Object>(std::make_shared<FitSubscription>(std::move(subscription)))));
}

}  // namespace kovira::view
