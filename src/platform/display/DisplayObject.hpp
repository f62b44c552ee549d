#pragma once
// The display tree: every visible thing is a DisplayObject held by its parent group.
// Parents own their children (shared_ptr); a child knows its parent weakly, so a
// removed object is safe to keep and touch: it simply has no parent and draws nowhere.
//
// Coordinates are content units. An object's `x`, `y` place its anchor point in its
// parent; `anchorX`, `anchorY` are fractions of its own width and height (0,0 top-left,
// 0.5,0.5 the centre, the default). Rotation is in degrees, clockwise on the screen.
//
// Every typed property is reachable by name through Object::get / Object::set as well
// ("x", "alpha", "isVisible" …); names the object does not know are its extra fields.
//
// Removal is for good, and it ends the object's ties: its removal hooks run once (the
// stage drops a view's controllers and takes the object out of its scene's collection
// there) and its event listeners are dropped, so nothing an object holds can keep it
// alive in a cycle once it has left the tree. DisplayObject::liveCount() counts the
// objects in memory, for the tests that prove a scene change frees its scene.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/Geometry.hpp"
#include "value/Value.hpp"

namespace kovira::platform {

class Group;
class Canvas;

/// Base of every display object.
class DisplayObject : public kovira::Object {
  public:
    /// Called with the event record; returning true marks the event handled (a touch
    /// then goes no further).
    using Listener = std::function<bool(const TableRef& event)>;

    DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;
    ~DisplayObject() override;

    /// How many display objects exist in the process right now (every kind, in the tree
    /// or not): a diagnostic for leak tests, never game state.
    static std::size_t liveCount();

    // --- fixed properties (also by name) -----------------------------------------------
    double x = 0, y = 0;  ///< position of the anchor point in the parent, content units
    double rotation = 0;  ///< degrees, clockwise
    double xScale = 1, yScale = 1;
    double alpha = 1;  ///< 0 to 1, multiplied through the groups above
    bool isVisible = true;
    bool isHitTestable = false;  ///< hit even while invisible or at alpha 0
    double anchorX = 0.5, anchorY = 0.5;
    Color fill;              ///< shape fill, image and sprite tint, text colour
    Color stroke;            ///< stroke colour of shapes and lines
    double strokeWidth = 0;  ///< content units, centred on the outline

    std::string typeName() const override { return "DisplayObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

    // --- the tree ------------------------------------------------------------------------
    /// The group holding this object; absent at the top, before insertion and after removal.
    std::shared_ptr<Group> parent() const { return parent_.lock(); }
    /// True once removeSelf (or the removal of a group above) has taken it out for good.
    bool removed() const { return removed_; }
    /// Takes the object (and, for a group, everything in it) out of the tree for good.
    /// Returns false when there was nothing to do (already removed, or the stage).
    bool removeSelf();
    /// Moves the object above (toFront) or below (toBack) its siblings.
    void toFront();
    void toBack();

    // --- size and placement --------------------------------------------------------------
    /// Unscaled size in the object's own units (a group: the box of its children).
    virtual double width() const { return 0; }
    virtual double height() const { return 0; }
    /// Resizes shapes and images; ignored by objects whose size follows their content.
    virtual void setWidth(double) {}
    virtual void setHeight(double) {}
    /// From the object's own frame (its box from 0,0 to width,height; a group's children)
    /// to its parent's frame.
    Affine localTransform() const;
    /// From the object's own frame to stage (content) units, through every group above.
    Affine stageTransform() const;
    /// The box, in content units, that the object covers on the stage.
    Bounds contentBounds() const;
    double contentWidth() const { return contentBounds().width(); }
    double contentHeight() const { return contentBounds().height(); }
    /// Stage (content) units to the object's own frame and back.
    Point contentToLocal(Point p) const;
    Point localToContent(Point p) const { return stageTransform().apply(p); }
    /// The object's own box in its own frame (groups: their children's box).
    virtual Bounds localBox() const { return Bounds{0, 0, width(), height()}; }

    /// Runs `fn` once when the object is removed for good (at once when it already is).
    /// Hooks hold what they need weakly; they run before the listeners are dropped.
    void onRemoved(std::function<void()> fn);

    // --- events --------------------------------------------------------------------------
    /// Adds a listener for events of that name ("touch", "sprite" …).
    ListenerId addEventListener(const std::string& name, Listener fn);
    /// Removes it; false when it was not there.
    bool removeEventListener(ListenerId id);
    /// addEventListener() held by a handle that removes the listener (nothing once the
    /// object is gone).
    [[nodiscard]] Scoped on(const std::string& name, Listener fn);
    bool hasEventListener(const std::string& name) const;
    /// Calls the listeners of that name in the order they were added (a copy of the list,
    /// so listeners may add and remove others) until one returns true; returns that.
    bool dispatchEvent(const std::string& name, const TableRef& event);

    // --- for the display system --------------------------------------------------------
    virtual bool isGroup() const { return false; }
    /// Whether a point in the object's own frame lies on it (edges included).
    virtual bool hitsLocal(Point p) const { return localBox().contains(p); }
    /// Draws the object with `toPixels` taking its own frame to screen pixels.
    virtual void draw(Canvas&, const Affine&, float) const {}
    /// Draws the layers under this object that are due for a drawing, ahead of the
    /// frame (Canvas::setPreparing); `draw` then lays them over the screen.
    virtual void prepareLayers(Canvas&, const Affine&, float) const {}
    /// Adds to `look` everything that decides how the object draws (its placement, alpha,
    /// colours, size and what it shows), so that an unchanged look draws the same
    /// pixels; false for an object that cannot tell (it is then drawn afresh every frame).
    virtual bool appendLook(std::vector<std::uint64_t>& look) const;

  protected:
    /// Adds what every object's look holds: which object, its placement, alpha,
    /// visibility, colours and size.
    void appendCommonLook(std::vector<std::uint64_t>& look) const;
    /// From the anchor point to the box's origin (leaves: minus anchor × size).
    virtual Affine anchorShift() const { return Affine::translate(-anchorX * width(), -anchorY * height()); }
    /// Marks this object (and a group's contents) removed.
    virtual void markRemoved();

    friend class Group;
    std::weak_ptr<Group> parent_;
    bool removed_ = false;
    bool isRoot_ = false;

  private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        Listener fn;
    };
    std::vector<Entry> listeners_;
    std::uint64_t nextListener_ = 1;
    std::vector<std::function<void()>> removalHooks_;
};

using DisplayObjectRef = std::shared_ptr<DisplayObject>;

/// Holds children drawn in order, the last on top. A group is not a touch target
/// itself, but its listeners hear touches that hit its children.
class Group : public DisplayObject {
  public:
    /// When set, the group's children are shifted so that the anchor point of their
    /// box lies at the group's position (otherwise the group's origin does).
    bool anchorChildren = false;
    /// Below 1: the children are drawn into a layer this fraction of the screen's
    /// resolution, then scaled up over the screen, where the renderer can (for soft,
    /// blurred content, which then costs a fraction of the pixels to fill; elsewhere
    /// they are drawn directly).
    double layerResolution = 1;
    /// With a layer: it is drawn afresh every that many frames and kept between, where
    /// it shows a mix of its two latest drawings (for slow drifting content: the motion
    /// stays smooth, a drawing late).
    int layerEvery = 1;
    /// With a layer: it starts from the screen's background colour, opaque, instead of
    /// clear, so it hides whatever lies under the group and is laid over the screen
    /// without blending, in place of the screen's clear. For a group with nothing under
    /// it but the background (the bottom of a scene) the picture is the same.
    bool layerOpaque = false;
    /// When set, the group is drawn into a texture of its own at the size it shows on the
    /// screen, once its contents have looked the same for two frames, and that texture
    /// is drawn (turned, moved) while they keep looking so: one image in place of
    /// overlapping ones (a panel's plate, light and gloss). With the software renderer,
    /// inside clips or layers, or with contents that cannot tell their look, it is drawn
    /// straight. The texture is kept only while the group is drawn: wholly off the
    /// screen it has none, partly off it one of the part that shows (drawn anew when the
    /// group moves).
    bool flatten = false;

    std::string typeName() const override { return "GroupObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

    std::size_t numChildren() const { return children_.size(); }
    /// The child at a position counting from 1 (the bottom one); absent outside.
    DisplayObjectRef child(std::size_t position) const;
    const std::vector<DisplayObjectRef>& children() const { return children_; }
    /// Puts `child` on top (taking it out of any other group first). With
    /// `resetTransform` its position, rotation and scale are reset to 0, 0, 0, 1, 1.
    /// Inserting a removed object, the group itself or a group above it throws.
    void insert(const DisplayObjectRef& child, bool resetTransform = false);
    /// Puts `child` at a position counting from 1 (clamped to 1 … numChildren + 1).
    void insert(std::size_t position, const DisplayObjectRef& child, bool resetTransform = false);
    /// Index (from 1) of a child, or 0.
    std::size_t indexOf(const DisplayObject& child) const;

    double width() const override { return childBox().width(); }
    double height() const override { return childBox().height(); }
    Bounds localBox() const override { return childBox(); }
    bool isGroup() const override { return true; }
    bool hitsLocal(Point) const override { return false; }
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;
    void prepareLayers(Canvas& canvas, const Affine& toPixels, float alpha) const override;
    bool appendLook(std::vector<std::uint64_t>& look) const override;

    /// Detaches a child without removing it (the tree's own bookkeeping).
    void detach(const DisplayObject& child);

  protected:
    friend class DisplayObject;
    Affine anchorShift() const override;
    void markRemoved() override;
    /// The box of the children in this group's frame (before anchorChildren).
    Bounds childBox() const;

    std::vector<DisplayObjectRef> children_;

  private:
    /// Draws the children into `canvas` with `toPixels` taking this group's frame to its pixels.
    void drawChildren(Canvas& canvas, const Affine& toPixels, float alpha) const;
    /// With `flatten`: draws (or, preparing, makes) the group's texture; false when it is
    /// to be drawn straight.
    bool drawFlat(Canvas& canvas, const Affine& toPixels, float alpha) const;
    static std::uint64_t newLayerId();
    const std::uint64_t layerId_ = newLayerId();  ///< names its kept layer to the canvas
};

using GroupRef = std::shared_ptr<Group>;

/// A rectangle that shows its children only inside itself, in its own (rotated,
/// scaled) frame. The children's origin is the container's anchor point.
class Container : public Group {
  public:
    Container(double w, double h) : w_(w), h_(h) {}
    std::string typeName() const override { return "ContainerObject"; }
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    /// The clipping box in the container's own frame.
    Bounds localBox() const override {
        return {-anchorX * w_, -anchorY * h_, (1 - anchorX) * w_, (1 - anchorY) * h_};
    }
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;
    /// Nothing: a layer is never drawn inside a clip.
    void prepareLayers(Canvas&, const Affine&, float) const override {}

  protected:
    Affine anchorShift() const override { return {}; }

  private:
    double w_, h_;
};

/// The root of a display tree: content units, cannot be removed.
class StageGroup : public Group {
  public:
    StageGroup() {
        isRoot_ = true;
        anchorX = anchorY = 0;
    }
    std::string typeName() const override { return "StageObject"; }
};

}  // namespace kovira::platform
