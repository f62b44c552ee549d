#pragma once
// The result of rendering a description: the root group holding the built objects,
// and its collection, the record of those objects by name.
//
// The collection holds `stage` (the root group), one collection handle per
// description key, and in its list part the objects inserted later through the root
// group's `insert`. A handle reads and writes through to its object (the platform
// takes it for the object: Value::object<T> sees through it); writing `z` through it
// re-sorts the root group.
//
// Layout rule (screen-relative objects, `_orient` true), in content units:
//   default orientation: x = (screenLeft | screenRight) + screenWidth × _x + _X,
//                        y = (screenTop | screenBottom) + screenHeight × _y + _Y;
//   the other one, axes exchanged: x = (screenTop | screenBottom) + screenHeight × _x + _X,
//                        y = (screenLeft | screenRight) + screenWidth × _y + _Y;
// the right or bottom edge when `_screenX` is "right" or `_screenY` is "bottom".

#include <memory>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "plugin/Stage/StageState.hpp"
#include "util/ContentScale.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::plugin::stage {

/// The group a render builds. Besides being a group it carries `collection`,
/// `allowTouch` (true; while false the description's touch handlers are not called),
/// `_isStage` (true), and the operations `insert`, `remove` and `orientation` as
/// function fields.
class RootGroup : public platform::Group {
  public:
    /// A new root group on top of the display's stage, registered as live.
    static std::shared_ptr<RootGroup> make(core::Runtime& rt, std::shared_ptr<StageState> state);
    RootGroup(core::Runtime& rt, std::shared_ptr<StageState> state);

    const TableRef& collection() const { return collection_; }
    bool allowTouch() const { return get("allowTouch").truthy(); }

    /// `insert`: each object in order goes on top of this group with `z` 0 when it has
    /// none, and is stored in the collection under its `name` when that is not a key
    /// yet (otherwise appended to the list part); then the group is re-sorted by z and,
    /// when one of them has `_orient`, laid out.
    void insertObjects(const Args& objects);
    /// `remove`: takes the first collection entry holding the object out of the
    /// collection (later list positions move up) and removes the object from the display.
    void removeObject(const Value& object);
    /// Takes the first collection entry standing for `target` out (later list positions
    /// move up); false when there was none. Objects put in by `insert` are forgotten
    /// this way when they leave the tree by any road.
    bool forget(const Object& target);
    /// `orientation`: applies the layout rule to every collection entry with `_orient`.
    void orientation();

  private:
    core::Runtime& rt_;
    std::shared_ptr<StageState> state_;
    TableRef collection_;
};

/// An entry of a collection: stands for its object (see the file comment), with
/// `isProxy` true and `name` the description key.
class CollectionHandle : public Object {
  public:
    CollectionHandle(ObjectRef target, Value name, std::weak_ptr<RootGroup> root)
        : target_(std::move(target)), name_(std::move(name)), root_(std::move(root)) {}
    std::string typeName() const override { return target_ ? target_->typeName() : "handle"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;
    ObjectRef proxied() const override { return target_; }
    const ObjectRef& target() const { return target_; }

  private:
    ObjectRef target_;
    Value name_;
    std::weak_ptr<RootGroup> root_;
};

/// The display object an entry shows: its `view` when it has one, else itself.
platform::DisplayObjectRef displayedObject(const Value& object);
/// Gives every child without `z` the value 0 and re-inserts the children in order of
/// ascending `z` (stable), the lowest at the back.
void sortByZ(platform::Group& group);
/// Places one object by the layout rule when it has `_orient` (the object itself: a
/// handle's target, not the handle).
void placeByLayout(const util::ScreenMetrics& metrics, bool defaultOrientation, Object& object);
/// Places one object by the layout rule.
void applyLayout(core::Runtime& rt, const StageState& state, Object& object);
/// Whether a collection entry (an object, a handle) stands for `object`.
bool standsFor(const Value& entry, const Object& object);

}  // namespace kovira::plugin::stage
