#include "view/ShatteredPieces.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "io/Resources.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "util/ContentScale.hpp"
#include "util/Loop.hpp"
#include "view/Sprites.hpp"

namespace kovira::view {

namespace {

constexpr const char* kShardFile = "model/shards.json";
// Listened to by event name: the STAGE group comes with the stage plug-in, which a
// shattered panel must not require.
constexpr const char* kGameEvent = "gameEvent";
constexpr const char* kStageEvent = "stageEvent";

std::runtime_error shardError(const std::string& why) {
    return std::runtime_error(std::string(kShardFile) + ": " + why);
}

double numberAt(const TableRef& list, std::size_t i, const std::string& what) {
    auto n = list->at(i).number();
    if (!n) throw shardError(what + " holds something that is not a number");
    return *n;
}

// The scene that holds an object: the group right below the stage root on its way up,
// else the stage itself.
platform::GroupRef sceneOf(const platform::DisplayObject& object, const platform::GroupRef& stage) {
    platform::GroupRef scene;
    for (auto p = object.parent(); p && p != stage; p = p->parent()) scene = p;
    if (scene && scene->parent() == stage) return scene;
    return stage;
}

}  // namespace

ShatteredPieces::ShatteredPieces(core::Runtime& rt) : rt_(rt) {}

ShatteredPieces::~ShatteredPieces() = default;

const std::vector<ShatteredPieces::Outline>& ShatteredPieces::outlines() {
    if (!outlines_.empty()) return outlines_;
    const Value doc = io::load(rt_, kShardFile);
    const auto pieces = doc.get("pieces").table();
    if (!pieces || pieces->length() != kPieceCount)
        throw shardError("pieces must list " + std::to_string(kPieceCount) + " pieces");
    std::vector<Outline> read;
    for (std::size_t i = 1; i <= pieces->length(); ++i) {
        const std::string name = "piece " + std::to_string(i);
        const Value piece = pieces->at(i);
        const auto offset = piece.get("offset").table();
        const auto outline = piece.get("outline").table();
        if (!offset || offset->length() != 2) throw shardError(name + " needs an offset of two numbers");
        if (!outline || outline->length() % 2 != 0 || outline->length() < 6 || outline->length() > 16)
            throw shardError(name + " needs an outline of 3 to 8 vertices");
        Outline o;
        o.offsetX = numberAt(offset, 1, name);
        o.offsetY = numberAt(offset, 2, name);
        for (std::size_t v = 1; v < outline->length(); v += 2)
            o.points.emplace_back(numberAt(outline, v, name), numberAt(outline, v + 1, name));
        read.push_back(std::move(o));
    }
    // The panel frames are centred on the strip's box; the pieces are placed around the
    // same centre, so that they cover the panel exactly before they fly.
    stripCentre_ = {0, 0};
    if (const auto strip = doc.get("strip").table();
        strip && strip->length() >= 6 && strip->length() % 2 == 0) {
        double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
        for (std::size_t v = 1; v < strip->length(); v += 2) {
            const double px = numberAt(strip, v, "strip"), py = numberAt(strip, v + 1, "strip");
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        stripCentre_ = {(minX + maxX) / 2, (minY + maxY) / 2};
    }
    outlines_ = std::move(read);
    return outlines_;
}

void ShatteredPieces::create(const TableRef& options) {
    if (!options) throw std::invalid_argument("ShatteredPieces.new: an options record is needed");
    Panel panel;
    // A light panel is a display object that knows its width before scaling; anything
    // else leaves the panel missing.
    const auto object = options->get("panel").object<platform::DisplayObject>();
    const auto width = object ? object->get("preScaleWidth").number() : std::nullopt;
    if (object && width) {
        panel.object = object;
        panel.color = object->get("color").table();
        panel.preScaleWidth = *width;
        panel.x = object->x;
        panel.y = object->y;
        panel.scale = object->xScale;
        panel.rotation = object->rotation;
    }
    create(Options{panel, options->get("x").number(), options->get("y").number(),
                   options->get("fadeOut").truthy()});
}

void ShatteredPieces::create(const Options& options) {
    if (group_) return;
    const auto& panel = options.panel;
    if (!panel.object) throw std::invalid_argument("ShatteredPieces.new: a light panel is needed");
    const auto& shapes = outlines();
    auto loop = rt_.module<util::Loop>("Loop");
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    auto display = rt_.module<display::Display>("Display");
    if (!loop || !dispatcher || !display)
        throw std::runtime_error("ShatteredPieces.new: the framework is not loaded");

    const TableRef& color = panel.color;
    const bool black = !color || color->get("name").text().value_or("black") == "black";
    platform::Color tint{1, 1, 1, 1};
    if (!black) {
        if (const auto rgb = color->get("rgb").table(); rgb && rgb->length() >= 3)
            tint = {static_cast<float>(rgb->at(1).number().value_or(1)),
                    static_cast<float>(rgb->at(2).number().value_or(1)),
                    static_cast<float>(rgb->at(3).number().value_or(1)), 1};
    }

    // The spread follows the ring's size: k is the ring radius over its reference 158.
    const double screenHeight = util::ScreenMetrics::read(rt_).screenHeight;
    const double k = (screenHeight * 0.5 - 22) / 158;
    const double f = panel.preScaleWidth / ((k < 1 ? 146 : 128) * k);
    if (!(f > 0) || f == std::numeric_limits<double>::infinity())
        throw std::runtime_error("ShatteredPieces.new: the screen is too small to shatter a panel");

    auto& physics = rt_.platform().physics();
    auto group = std::make_shared<platform::Group>();
    std::vector<Piece> pieces;
    pieces.reserve(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        Piece piece;
        piece.group = std::make_shared<platform::Group>();
        piece.black = spriteFrame(rt_, "black_" + n);
        piece.color = spriteFrame(rt_, "white_" + n);
        piece.highlight = spriteFrame(rt_, "highlight_" + n);
        for (const auto& frame : {piece.black, piece.color, piece.highlight}) {
            frame->x = frame->y = 0;
            piece.group->insert(frame);
        }
        if (black) {
            piece.color->isVisible = false;
            piece.color->alpha = 0;
        } else {
            piece.color->fill = tint;
        }
        piece.highlight->alpha = 0.5;
        piece.group->x = (shapes[i].offsetX - stripCentre_.first) * f;
        piece.group->y = (shapes[i].offsetY - stripCentre_.second) * f;
        piece.startX = piece.group->x;
        piece.startY = piece.group->y;
        piece.startRotation = piece.group->rotation;
        group->insert(piece.group);

        platform::physics::FixtureDef fixture;
        fixture.density = 5;
        fixture.friction = 100;
        fixture.bounce = 0;
        fixture.categoryBits = kCategory;
        fixture.maskBits = kMask;
        // The body is the listed outline, in the file's own numbers, divided by f: the
        // flight was tuned for these bodies (their mass sets how fast the pieces drift,
        // their size keeps them apart). They are four times the drawn shard (the art
        // takes the outline at `outlineUnit`); pieces touch only each other, so the size
        // shows only in the spacing of the scattered shards.
        for (const auto& [px, py] : shapes[i].points) fixture.polygon.emplace_back(px / f, py / f);
        piece.body = physics.addBody(piece.group, platform::physics::BodyType::Dynamic, {fixture});
        // Pieces fly without turning. The damping alone does not hold them: the tiled
        // pieces touch, and the contact solver turns them within a step, so a reassembled
        // panel would show its pieces askew. Their rotation is fixed as well.
        piece.body->setAngularDamping(999999);
        piece.body->setFixedRotation(true);
        const int fx = rt_.randomInt(-kForceLimit, kForceLimit);
        const int fy = rt_.randomInt(-kForceLimit, kForceLimit);
        piece.body->applyForce(fx, fy, piece.group->x, piece.group->y);
        pieces.push_back(std::move(piece));
    }

    // Placed as the stage places a centred view: the screen centre plus the hit's place
    // (the panel's own place when the hit gives none), on top of the panel's scene.
    group->xScale = group->yScale = panel.scale;
    group->rotation = panel.rotation;
    const double offsetX = options.x.value_or(panel.x), offsetY = options.y.value_or(panel.y);
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    group->x = metrics.centerX + offsetX;
    group->y = metrics.centerY + offsetY;
    group->set("z", 50);
    group->set("_orient", true);
    group->set("_x", 0.5);
    group->set("_y", 0.5);
    group->set("_X", offsetX);
    group->set("_Y", offsetY);
    const auto scene = sceneOf(*panel.object, display->system().stage());
    // a scene's root group inserts by z; a plain group takes the pieces on top
    if (const Value insert = scene->get("insert"); insert.isFunction())
        insert.call({Value(std::static_pointer_cast<Object>(group))});
    if (!group->parent()) scene->insert(group);

    group_ = group;
    pieces_ = std::move(pieces);
    fadeOut_ = options.fadeOut;
    reassemblyStep_ = 0;

    std::weak_ptr<ShatteredPieces> weak = std::static_pointer_cast<ShatteredPieces>(shared_from_this());
    fade_ = loop->hold(
        [weak] {
            if (auto self = weak.lock()) self->fadeStep();
        },
        std::string(kFadeLoop));
    gameListener_ = dispatcher->connect(Value(kGameEvent), [weak](const TableRef& event) {
        if (auto self = weak.lock()) self->onGame(event);
    });
    stageListener_ = dispatcher->connect(Value(kStageEvent), [weak](const TableRef& event) {
        auto self = weak.lock();
        if (self && event->get("phase") == Value("change")) self->clean();
    });
}

void ShatteredPieces::fadeStep() {
    for (auto& piece : pieces_) {
        if (piece.color->alpha > 0.1) {
            piece.color->alpha -= 0.01;
            piece.highlight->alpha = piece.color->alpha / 2;
        } else if (fadeOut_ && piece.group->alpha > 0.1) {
            piece.group->alpha -= 0.05;
        } else {
            // the pieces fade in step: once one is done, all are
            fade_.reset();
            return;
        }
    }
}

void ShatteredPieces::onGame(const TableRef& event) {
    if (event->get("phase") != Value("replay") || reassembly_) return;
    auto loop = rt_.module<util::Loop>("Loop");
    gameListener_.reset();
    if (!loop) return;
    reassemblyStep_ = 0;
    std::weak_ptr<ShatteredPieces> weak = std::static_pointer_cast<ShatteredPieces>(shared_from_this());
    reassembly_ = loop->hold(
        [weak] {
            if (auto self = weak.lock()) self->reassemblyStep();
        },
        std::string(kReassemblyLoop));
}

void ShatteredPieces::reassemblyStep() {
    if (reassemblyStep_ == 0)
        for (auto& piece : pieces_) piece.body->setActive(false);
    for (auto& piece : pieces_) {
        auto& g = *piece.group;
        g.x += (piece.startX - g.x) / 3;
        g.y += (piece.startY - g.y) / 3;
        piece.color->alpha += (1 - piece.color->alpha) / 3;
        piece.highlight->alpha = piece.color->alpha / 2;
    }
    if (++reassemblyStep_ >= kReassemblySteps) clean();
}

void ShatteredPieces::clean() {
    fade_.reset();
    reassembly_.reset();
    gameListener_.reset();
    stageListener_.reset();
    auto& physics = rt_.platform().physics();
    for (const auto& piece : pieces_) physics.removeBody(*piece.group);
    pieces_.clear();
    if (group_) group_->removeSelf();
    group_ = nullptr;
}

Value ShatteredPieces::get(const std::string& key) const {
    if (key != "new") return Object::get(key);
    std::weak_ptr<Object> weak = const_cast<ShatteredPieces*>(this)->weak_from_this();
    return Value::function([weak](const Args& a) {
        auto self = std::dynamic_pointer_cast<ShatteredPieces>(weak.lock());
        if (!self) throw std::runtime_error("ShatteredPieces.new: the module is gone");
        self->create(a.empty() ? nullptr : a[0].table());
        return Value();
    });
}

Value makeShatteredPieces(core::Runtime& rt) { return Value(std::make_shared<ShatteredPieces>(rt)); }

}  // namespace kovira::view
