/*
 * Keeps a tree of display objects and turns it into drawing calls. Groups own their children
 * through shared references, while a child points back to its parent weakly; the same tie is kept
 * on both sides whenever an object is inserted, moved or removed. Transforms compose from the
 * child outward, and drawing passes that product and the multiplied alpha down the tree in child
 * order, so later children lie on top. On the way a group may be drawn into a kept texture or
 * layer, falling back to drawing straight. Properties are also reachable by name, unknown names
 * going to the base Object.
 */
#include "platform/display/DisplayObject.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "platform/display/Canvas.hpp"

namespace kovira::platform {

namespace {

// An empty box is reported as four zeros, so the caller finds the same four numeric fields whether
// or not there is anything to measure.
Value boundsValue(const Bounds& b) {
    if (b.empty()) return Table::record({{"xMin", 0}, {"yMin", 0}, {"xMax", 0}, {"yMax", 0}});
    return Table::record({{"xMin", b.xMin}, {"yMin", b.yMin}, {"xMax", b.xMax}, {"yMax", b.yMax}});
}

}  // namespace

Value DisplayObject::get(const std::string& key) const {
    const std::string_view k = key;  // compared by length first, then by bytes
    if (k == "x") return x;
    if (k == "y") return y;
    if (k == "rotation") return rotation;
    if (k == "xScale") return xScale;
    if (k == "yScale") return yScale;
    if (k == "alpha") return alpha;
    if (k == "isVisible") return isVisible;
    if (k == "isHitTestable") return isHitTestable;
    if (k == "anchorX") return anchorX;
    if (k == "anchorY") return anchorY;
    if (k == "width") return width();
    if (k == "height") return height();
    if (k == "contentWidth") return contentWidth();
    if (k == "contentHeight") return contentHeight();
    if (k == "contentBounds") return boundsValue(contentBounds());
    if (k == "strokeWidth") return strokeWidth;
    // An object in no group gives an empty value. The parent is handed out as a shared reference,
    // so whoever holds the value keeps the group alive.
    if (k == "parent") {
        if (auto p = parent()) return Value(std::static_pointer_cast<Object>(p));
        return {};
    }
    return Object::get(key);
}

void DisplayObject::set(const std::string& key, Value v) {
    const std::string_view k = key;
    // A value that is not a number leaves the field as it was, without an error.
    auto num = [&](double& field) {
        if (auto n = v.number()) field = *n;
    };
    if (k == "x") return num(x);
    if (k == "y") return num(y);
    if (k == "rotation") return num(rotation);
    if (k == "xScale") return num(xScale);
    if (k == "yScale") return num(yScale);
    if (k == "alpha") {
        // Held to 0 … 1: 1.5 is stored as 1 and -0.2 as 0. Drawing multiplies alphas down the
        // tree, so a larger value would brighten everything below.
        if (auto n = v.number()) alpha = std::clamp(*n, 0.0, 1.0);
        return;
    }
    if (k == "isVisible") {
        isVisible = v.truthy();
        return;
    }
    if (k == "isHitTestable") {
        isHitTestable = v.truthy();
        return;
    }
    if (k == "anchorX") return num(anchorX);
    if (k == "anchorY") return num(anchorY);
    if (k == "strokeWidth") return num(strokeWidth);
    if (k == "width") {
        if (auto n = v.number()) setWidth(*n);
        return;
    }
    if (k == "height") {
        if (auto n = v.number()) setHeight(*n);
        return;
    }
    // Derived and tree properties cannot be written.
    if (k == "contentWidth" || k == "contentHeight" || k == "contentBounds" || k == "parent") return;
    Object::set(key, std::move(v));
}

namespace {
// The one process-wide count of display objects, kept only for leak tests; atomic so
// that objects made on a loader thread count right.
std::atomic<std::size_t> liveObjects{0};
}  // namespace

// Relaxed order is enough for the counter: each change is still atomic, and no other data is
// published through it.
DisplayObject::DisplayObject() { liveObjects.fetch_add(1, std::memory_order_relaxed); }

DisplayObject::~DisplayObject() { liveObjects.fetch_sub(1, std::memory_order_relaxed); }

std::size_t DisplayObject::liveCount() { return liveObjects.load(std::memory_order_relaxed); }

// On an object already removed the hook runs at once, before this returns, so a late caller still
// gets its cleanup. An empty function is ignored.
void DisplayObject::onRemoved(std::function<void()> fn) {
    if (!fn) return;
    if (removed_) {
        fn();
        return;
    }
    removalHooks_.push_back(std::move(fn));
}

// Detaching comes before the hooks, which therefore find the former parent's list without this
// object. False means nothing happened: it was removed before, or it is the root.
bool DisplayObject::removeSelf() {
    if (removed_ || isRoot_) return false;
    if (auto p = parent()) p->detach(*this);
    markRemoved();
    return true;
}

void DisplayObject::markRemoved() {
    // Set before the hooks run, so that a hook calling removeSelf gets false instead of recursing,
    // and one calling onRemoved has its function run at once.
    removed_ = true;
    parent_.reset();
    // The object is kept alive through the hooks: one of them may drop the last tie.
    auto self = weak_from_this().lock();
    // The hooks are moved out first, so that nothing they do to the object can change the list
    // being walked.
    auto hooks = std::move(removalHooks_);
    removalHooks_.clear();
    for (auto& hook : hooks) hook();
    // A removed object hears nothing more; listeners that hold what holds the object
    // (its controller, say) go with their tie.
    listeners_.clear();
}

void DisplayObject::toFront() {
    auto p = parent();
    if (!p) return;
    // Detaching erases the parent's reference, which may be the last one; this one keeps the
    // object alive until it is back in the list.
    auto self = std::static_pointer_cast<DisplayObject>(shared_from_this());
    p->detach(*this);
    p->children_.push_back(self);
    // Detach cleared the back pointer, so it has to be set again along with the list entry.
    parent_ = p;
}

void DisplayObject::toBack() {
    auto p = parent();
    if (!p) return;
    auto self = std::static_pointer_cast<DisplayObject>(shared_from_this());
    p->detach(*this);
    p->children_.insert(p->children_.begin(), self);
    parent_ = p;
}

Affine DisplayObject::localTransform() const {
    // The rightmost step applies first: anchor, scale, rotation, then position. With no anchor
    // shift or rotation, x = 100 and xScale = 2 take a local 10 to 10 · 2 + 100 = 120; moving
    // before scaling would give 220.
    return Affine::translate(x, y) * Affine::rotate(rotation) * Affine::scale(xScale, yScale) * anchorShift();
}

Affine DisplayObject::stageTransform() const {
    Affine t = localTransform();
    // Each ancestor is multiplied on the left, since its transform applies after those below it.
    // The walk includes the topmost group's own transform.
    for (auto p = parent(); p; p = p->parent()) t = p->localTransform() * t;
    return t;
}

Bounds DisplayObject::contentBounds() const { return stageTransform().apply(localBox()); }

Point DisplayObject::contentToLocal(Point p) const {
    Affine inv;
    // A transform that cannot be undone, such as one with a scale of zero, gives the local origin.
    if (!stageTransform().invert(inv)) return {0, 0};
    return inv.apply(p);
}

ListenerId DisplayObject::addEventListener(const std::string& name, Listener fn) {
    if (!fn) return {};
    ListenerId id{nextListener_++};
    listeners_.push_back({id.id, name, std::move(fn)});
    return id;
}

Scoped DisplayObject::on(const std::string& name, Listener fn) {
    const ListenerId id = addEventListener(name, std::move(fn));
    if (!id) return {};
    // Holds the object only weakly: the tie does not keep it alive, and undoing the tie after the
    // object is gone does nothing. The object must already be owned by a shared pointer here, or
    // the weak reference is empty.
    return Scoped(id.id, [weak = weak_from_this(), id] {
        if (auto self = weak.lock()) static_cast<DisplayObject&>(*self).removeEventListener(id);
    });
}

bool DisplayObject::removeEventListener(ListenerId id) {
    auto before = listeners_.size();
    std::erase_if(listeners_, [&](const Entry& e) { return e.id == id.id; });
    return listeners_.size() != before;
}

bool DisplayObject::hasEventListener(const std::string& name) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& e) { return e.name == name; });
}

// Calls the listeners of that name in the order they were added, until one returns true, which
// ends the pass and is the result. Working on copies lets a listener add or remove listeners,
// itself included; those added during the pass wait for the next event.
bool DisplayObject::dispatchEvent(const std::string& name, const TableRef& event) {
    std::vector<Entry> copy;
    for (const auto& e : listeners_)
        if (e.name == name) copy.push_back(e);
    for (const auto& e : copy) {
        // A listener removed by an earlier one in this pass is not called.
        bool still =
            std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& l) { return l.id == e.id; });
        if (still && e.fn(event)) return true;
    }
    return false;
}

// --- Group -------------------------------------------------------------------------------

Value Group::get(const std::string& key) const {
    const std::string_view k = key;
    if (k == "numChildren") return numChildren();
    if (k == "anchorChildren") return anchorChildren;
    return DisplayObject::get(key);
}

void Group::set(const std::string& key, Value v) {
    const std::string_view k = key;
    if (k == "numChildren") return;
    if (k == "anchorChildren") {
        anchorChildren = v.truthy();
        return;
    }
    DisplayObject::set(key, std::move(v));
}

// Positions count from 1, as in insert and indexOf; 0 or a position past the end gives null.
DisplayObjectRef Group::child(std::size_t position) const {
    if (position < 1 || position > children_.size()) return nullptr;
    return children_[position - 1];
}

void Group::insert(const DisplayObjectRef& child, bool resetTransform) {
    insert(children_.size() + 1, child, resetTransform);
}

// All checks come before the first change, so an insert that throws leaves both groups as they
// were. Without resetTransform the child keeps its own numbers, now read in the new parent's
// coordinates, so it may jump on the screen.
void Group::insert(std::size_t position, const DisplayObjectRef& child, bool resetTransform) {
    if (!child) throw std::invalid_argument("insert: no display object given");
    if (child->removed_) throw std::invalid_argument("insert: the display object has been removed");
    if (child->isRoot_) throw std::invalid_argument("insert: the stage cannot be inserted");
    // Walks from this group up to the top: a child found on that path would close a loop, and
    // stageTransform would never end.
    for (const DisplayObject* g = this; g; g = g->parent_.lock().get())
        if (g == child.get()) throw std::invalid_argument("insert: a group cannot hold itself");
    auto self = std::static_pointer_cast<Group>(shared_from_this());
    if (auto old = child->parent()) old->detach(*child);
    // Clamped only after the detach, which may have shortened this very list. Appending the first
    // of three children again asks for position 4; two are left, so it becomes 3, the end.
    position = std::clamp<std::size_t>(position, 1, children_.size() + 1);
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position - 1), child);
    child->parent_ = self;
    if (resetTransform) {
        child->x = child->y = child->rotation = 0;
        child->xScale = child->yScale = 1;
    }
}

std::size_t Group::indexOf(const DisplayObject& c) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == &c) return i + 1;
    return 0;
}

// The child's back pointer is cleared before the erase, because erasing may drop the last
// reference and destroy it. An object that is not a child here is left alone.
void Group::detach(const DisplayObject& c) {
    auto keep = std::find_if(children_.begin(), children_.end(),
                             [&](const DisplayObjectRef& r) { return r.get() == &c; });
    if (keep == children_.end()) return;
    (*keep)->parent_.reset();
    children_.erase(keep);
}

void Group::markRemoved() {
    removed_ = true;  // the children's hooks see that their group is going too
    // The list is taken out before any hook runs, so hooks may touch this group without disturbing
    // the loop. Children are marked first, whole subtrees at a time, and the group's own hooks run
    // last.
    auto kids = std::move(children_);
    children_.clear();
    for (auto& k : kids) k->markRemoved();
    DisplayObject::markRemoved();
}

// In the group's own coordinates, before its anchor shift. Hidden children count too, so hiding
// one does not move the anchor.
Bounds Group::childBox() const {
    Bounds b;
    for (const auto& c : children_) b.add(c->localTransform().apply(c->localBox()));
    return b;
}

Affine Group::anchorShift() const {
    if (!anchorChildren) return {};
    Bounds b = childBox();
    if (b.empty()) return {};
    // Brings the anchor point of the children's box to the group's origin. With children from x =
    // 10 to 110 and anchorX 0.5 the shift is -(10 + 50) = -60, which puts their middle at 0.
    // Worked out afresh on each call, so it follows the children as they move.
    return Affine::translate(-(b.xMin + anchorX * b.width()), -(b.yMin + anchorY * b.height()));
}

// The default answer: a kind of object that does not describe its look cannot be flattened, and a
// group holding one is drawn straight.
bool DisplayObject::appendLook(std::vector<std::uint64_t>&) const { return false; }

// A flattened group's texture is reused as long as these words stay equal, so whatever changes the
// drawing must be among them, or in the subclass's appendLook; otherwise an outdated picture stays
// up. Values are compared by their bits, and the object's address tells apart two objects that
// look alike.
void DisplayObject::appendCommonLook(std::vector<std::uint64_t>& look) const {
    look.push_back(reinterpret_cast<std::uintptr_t>(this));
    for (double v : {x, y, rotation, xScale, yScale, alpha, anchorX, anchorY, strokeWidth, width(), height()})
        look.push_back(std::bit_cast<std::uint64_t>(v));
    for (float v : {fill.r, fill.g, fill.b, fill.a, stroke.r, stroke.g, stroke.b, stroke.a})
        look.push_back(std::bit_cast<std::uint32_t>(v));
    look.push_back(isVisible ? 1 : 0);
}

bool Group::appendLook(std::vector<std::uint64_t>& look) const {
    appendCommonLook(look);
    look.push_back(anchorChildren ? 1 : 0);
    // A layer inside would be drawn into a texture of its own: not flattened.
    if (layerResolution < 1) return false;
    // The count marks where this group's children end, so that the same objects nested differently
    // do not give the same sequence. On false the words already added are left in, and the caller
    // gives the whole look up.
    look.push_back(children_.size());
    for (const auto& c : children_)
        if (!c->appendLook(look)) return false;
    return true;
}

// Kept textures are stored under this number. Unlike an address, it is not given out again after a
// group dies, so a new group cannot pick up another's picture.
std::uint64_t Group::newLayerId() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void Group::drawChildren(Canvas& canvas, const Affine& toPixels, float a) const {
    for (const auto& c : children_) {
        if (!c->isVisible || c->alpha <= 0) continue;
        float ca = a * static_cast<float>(c->alpha);
        // A faint product ends the whole subtree here: 0.1 from above times a child's 0.01 is
        // 0.001, and nothing below it is drawn.
        if (ca <= 0.002f) continue;
        c->draw(canvas, toPixels * c->localTransform(), ca);
    }
}

namespace {

/// The part of the convex polygon `poly` inside `box` (empty when none is).
std::vector<Point> clipToBox(std::vector<Point> poly, const Bounds& box) {
    // Cuts the polygon by one side of the box at a time, each pass working on what the one before
    // it kept. It stops early once nothing is left.
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
        // How far inside the edge a point is (negative: outside).
        auto depth = [&](Point p) {
            switch (edge) {
                case 0:
                    return p.x - box.xMin;
                case 1:
                    return box.xMax - p.x;
                case 2:
                    return p.y - box.yMin;
                default:
                    return box.yMax - p.y;
            }
        };
        std::vector<Point> kept;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point p = poly[i], q = poly[(i + 1) % poly.size()];
            const double dp = depth(p), dq = depth(q);
            if (dp >= 0) kept.push_back(p);
            // The polygon's edge crosses the side. One depth is at least 0 and the other below it,
            // so the divisor is never 0. From x = -2 to 6 with xMin = 0: t = -2 / (-2 - 6) = 0.25,
            // which gives x = 0.
            if ((dp >= 0) != (dq >= 0)) {
                const double t = dp / (dp - dq);
                kept.push_back(Point{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        poly = std::move(kept);
    }
    return poly;
}

}  // namespace

// True means the group is dealt with for this pass, even when nothing showed; false means the
// caller must draw it another way. `toPixels` already includes the group's own transform.
bool Group::drawFlat(Canvas& canvas, const Affine& toPixels, float a) const {
    if (!canvas.flattens()) return false;
    // Turned and scaled the same along both axes (no skew, no mirror): what the texture
    // holds upright can be turned back onto the screen.
    const double s = toPixels.meanScale();
    // The negated comparison also turns away a scale that is not a number. The tolerances grow
    // with the scale, so large and small groups are judged alike.
    if (!(s > 0) || toPixels.determinant() < 0 ||
        std::abs(std::hypot(toPixels.a, toPixels.b) - s) > 1e-6 * s ||
        std::abs(toPixels.a * toPixels.c + toPixels.b * toPixels.d) > 1e-6 * s * s)
        return false;
    const Bounds box = childBox();
    if (box.empty()) return false;
    std::vector<std::uint64_t> look;
    look.reserve(32 * (children_.size() + 1));
    // Only scale and alpha are taken from the group's placement, because both are drawn into the
    // texture. A group moved or turned while wholly on the screen thus keeps its look, and its
    // texture.
    look.push_back(std::bit_cast<std::uint64_t>(s));
    look.push_back(std::bit_cast<std::uint32_t>(a));
    for (const auto& c : children_)
        if (!c->appendLook(look)) return false;
    // Two pixels of margin hold the soft edges; the texture is drawn with them.
    constexpr double kMargin = 2;
    // A box 50 units wide at scale 2 gives 100 + 4 = 104 pixels.
    int w = static_cast<int>(std::ceil(box.width() * s + 2 * kMargin));
    int h = static_cast<int>(std::ceil(box.height() * s + 2 * kMargin));
    Affine toTexture =
        Affine::translate(kMargin, kMargin) * Affine::scale(s, s) * Affine::translate(-box.xMin, -box.yMin);
    Affine fromTexture;  // the texture's pixels to the screen's
    if (!toTexture.invert(fromTexture)) return false;
    // From texture pixels back to the group's units, then to the screen. As the texture has the
    // screen's scale, what is left is a turn and a shift.
    fromTexture = toPixels * fromTexture;
    Affine fromScreen;
    if (!fromTexture.invert(fromScreen)) return false;
    // Partly off the screen, the texture holds only the part that shows (and two pixels
    // around it, for the filtering), at the same grain: it then holds the group where
    // it stands, so its placement is part of its look.
    Bounds screen = canvas.screen();
    screen.xMin -= kMargin;
    screen.yMin -= kMargin;
    screen.xMax += kMargin;
    screen.yMax += kMargin;
    Bounds shown;
    for (Point p :
         clipToBox({fromTexture.apply(Point{0, 0}), fromTexture.apply(Point{double(w), 0}),
                    fromTexture.apply(Point{double(w), double(h)}), fromTexture.apply(Point{0, double(h)})},
                   screen))
        shown.add(fromScreen.apply(p));
    // (Nothing of it shows: the canvas says so.)
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (!shown.empty()) {
        // Rounded outward, so that pixels showing only in part are kept, then held within the full
        // texture. A cut that comes out without area falls back to the whole.
        x0 = std::clamp(static_cast<int>(std::floor(shown.xMin)), 0, w);
        y0 = std::clamp(static_cast<int>(std::floor(shown.yMin)), 0, h);
        x1 = std::clamp(static_cast<int>(std::ceil(shown.xMax)), 0, w);
        y1 = std::clamp(static_cast<int>(std::ceil(shown.yMax)), 0, h);
        if (x1 <= x0 || y1 <= y0) x0 = y0 = 0, x1 = w, y1 = h;
    }
    if (x0 > 0 || y0 > 0 || x1 < w || y1 < h) {
        for (double v : {toPixels.a, toPixels.b, toPixels.c, toPixels.d, toPixels.tx, toPixels.ty})
            look.push_back(std::bit_cast<std::uint64_t>(v));
        // The cut's corner, x0 in the upper half and y0 in the lower; both are at least 0 after
        // the clamp. The size goes to beginFlat separately.
        look.push_back(static_cast<std::uint64_t>(x0) << 32 | static_cast<std::uint32_t>(y0));
        toTexture = Affine::translate(-x0, -y0) * toTexture;
        w = x1 - x0;
        h = y1 - y0;
    }
    // `fromTexture` still counts from the corner of the uncut texture, so x0 and y0 are added
    // here, while `toTexture` now counts from the corner of the cut.
    const Point q[4] = {fromTexture.apply(Point{double(x0), double(y0)}),
                        fromTexture.apply(Point{double(x0 + w), double(y0)}),
                        fromTexture.apply(Point{double(x0 + w), double(y0 + h)}),
                        fromTexture.apply(Point{double(x0), double(y0 + h)})};
    const Canvas::FlatUse use = canvas.beginFlat(layerId_, look, w, h, q);
    if (use == Canvas::FlatUse::Straight) return false;
    if (use == Canvas::FlatUse::Off) return true;
    if (use == Canvas::FlatUse::Draw) {
        // Alpha goes into the texture here, which is why showFlat takes none.
        drawChildren(canvas, toTexture, a);
        canvas.endFlat();
    }
    // While preparing, only the texture is filled; the frame's own draw comes through here again
    // and shows it.
    if (canvas.preparing()) return true;
    canvas.showFlat(layerId_, q);
    return true;
}

void Group::draw(Canvas& canvas, const Affine& toPixels, float a) const {
    if (flatten && drawFlat(canvas, toPixels, a)) return;
    const Canvas::LayerUse use =
        layerResolution < 1 && !children_.empty()
            ? canvas.beginKeptLayer(layerId_, layerResolution, layerEvery, layerOpaque)
            : Canvas::LayerUse::Straight;
    if (use == Canvas::LayerUse::Reuse) return canvas.endLayer();
    const bool layered = use == Canvas::LayerUse::Draw;
    // Scaled on the left, after everything else: at resolution 0.5 the screen pixel (200, 80)
    // becomes (100, 40) in the layer.
    const Affine toTarget = layered ? Affine::scale(layerResolution, layerResolution) * toPixels : toPixels;
    for (const auto& c : children_) {
        if (!c->isVisible || c->alpha <= 0) continue;
        float ca = a * static_cast<float>(c->alpha);
        if (ca <= 0.002f) continue;
        c->draw(canvas, toTarget * c->localTransform(), ca);
    }
    if (layered) canvas.endLayer();
}

// Walks the tree as draw does, with the same visibility tests, but draws only into textures and
// layers, never straight onto the screen. It expects the canvas to be set to preparing; otherwise
// drawFlat and endLayer would show their results at once.
void Group::prepareLayers(Canvas& canvas, const Affine& toPixels, float a) const {
    if (flatten && drawFlat(canvas, toPixels, a)) return;
    if (layerResolution < 1 && !children_.empty()) {
        if (canvas.beginKeptLayer(layerId_, layerResolution, layerEvery, layerOpaque) ==
            Canvas::LayerUse::Draw) {
            const Affine toTarget = Affine::scale(layerResolution, layerResolution) * toPixels;
            for (const auto& c : children_) {
                if (!c->isVisible || c->alpha <= 0) continue;
                float ca = a * static_cast<float>(c->alpha);
                if (ca <= 0.002f) continue;
                // Draw, not prepareLayers: everything below belongs in this layer, so the walk
                // ends at this group.
                c->draw(canvas, toTarget * c->localTransform(), ca);
            }
        }
        canvas.endLayer();  // nothing when no layer could be made
        return;
    }
    for (const auto& c : children_) {
        if (!c->isVisible || c->alpha <= 0) continue;
        float ca = a * static_cast<float>(c->alpha);
        if (ca <= 0.002f) continue;
        c->prepareLayers(canvas, toPixels * c->localTransform(), ca);
    }
}

void Container::draw(Canvas& canvas, const Affine& toPixels, float a) const {
    Bounds b = localBox();
    // Corners go round the box from its top left, as pushClip expects, and pass through the
    // transform one by one, so the clip turns with the container.
    Point q[4] = {toPixels.apply(Point{b.xMin, b.yMin}), toPixels.apply(Point{b.xMax, b.yMin}),
                  toPixels.apply(Point{b.xMax, b.yMax}), toPixels.apply(Point{b.xMin, b.yMax})};
    Bounds pb;
    for (auto& p : q) pb.add(p);
    // Tested on the upright box around the turned corners, which may be larger than the container:
    // some that do not show are still drawn, but none that shows is skipped. Returning before
    // pushClip keeps the clips paired.
    if (!canvas.visible(pb)) return;
    canvas.pushClip(q);
    Group::draw(canvas, toPixels, a);
    canvas.popClip();
}

}  // namespace kovira::platform
