/*
 * Keeps a rendered group and the record of its objects in step: what is inserted gets listed,
 * sorted and laid out, and what leaves the display is forgotten again. The functions stored on the
 * group by make lead into insertObjects, removeObject and orientation, which work on the shared
 * collection and leave stacking to sortByZ and placement to placeByLayout. A collection entry may
 * be a handle instead of the object itself, so entries are matched through standsFor. Callbacks
 * hold weak pointers, because the group and its collection already own each other until the group
 * is removed.
 */
#include "plugin/Stage/RootGroup.hpp"

#include <algorithm>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "platform/display/DisplaySystem.hpp"

namespace kovira::plugin::stage {

// Prunes and collects in one pass: a root that has expired or left the display is erased from
// liveRoots, the others are returned in the order they were registered. The result holds strong
// references, so a caller can walk it while roots are removed or new ones rendered.
std::vector<std::shared_ptr<RootGroup>> StageState::live() {
    std::vector<std::shared_ptr<RootGroup>> out;
    std::erase_if(liveRoots, [&](const std::weak_ptr<RootGroup>& w) {
        auto root = w.lock();
        if (!root || root->removed()) return true;
        out.push_back(std::move(root));
        return false;
    });
    return out;
}

// Creates just the empty collection. The function fields and callbacks need a weak pointer to the
// finished shared object, which a constructor cannot get, so make adds them.
RootGroup::RootGroup(core::Runtime& rt, std::shared_ptr<StageState> state)
    : rt_(rt), state_(std::move(state)), collection_(Table::make()) {}

std::shared_ptr<RootGroup> RootGroup::make(core::Runtime& rt, std::shared_ptr<StageState> state) {
    auto root = std::make_shared<RootGroup>(rt, state);
    platform::DisplaySystem::of(rt.platform()).stage()->insert(root);
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) methods->inject(root);
    // The functions below are stored on the root itself; capturing it strongly would make it own
    // itself and keep it alive for good.
    std::weak_ptr<RootGroup> weak = root;
    root->collection_->set("stage", Value(root));
    root->set("collection", root->collection_);
    root->set("allowTouch", true);
    root->set("_isStage", true);
    root->set("insert", Value::function([weak](const Args& a) {
                  // Called as root.insert(objects…) or root:insert(objects…).
                  if (auto self = weak.lock()) {
                      Args objects = a;
                      if (!objects.empty() && objects.front().object<RootGroup>() == self)
                          objects.erase(objects.begin());
                      self->insertObjects(objects);
                  }
                  return Value();
              }));
    root->set("remove", Value::function([weak](const Args& a) {
                  if (auto self = weak.lock()) {
                      // Both call forms are accepted: root:remove(o) arrives as {root, o} and
                      // takes the second argument, root.remove(o) arrives as {o} and takes the
                      // first. The size test keeps a lone root argument from being skipped as the
                      // receiver. With no arguments the value is nil and removeObject does
                      // nothing.
                      Value object = a.size() > 1 && a.front().object<RootGroup>() == self ? a[1]
                                     : a.empty()                                           ? Value()
                                                                                           : a.front();
                      self->removeObject(object);
                  }
                  return Value();
              }));
    root->set("orientation", Value::function([weak](const Args&) {
                  if (auto self = weak.lock()) self->orientation();
                  return Value();
              }));
    // The collection holds the root under `stage` and the root holds the collection: the
    // tie is cut when the root leaves the tree, so a finished scene frees itself.
    root->onRemoved([weak] {
        if (auto self = weak.lock()) self->collection_->erase("stage");
    });
    state->liveRoots.push_back(root);
    return root;
}

void RootGroup::insertObjects(const Args& objects) {
    bool orient = false;
    for (const auto& v : objects) {
        auto shown = displayedObject(v);
        // Values without a display object, and objects already removed, are skipped without
        // stopping the rest of the list.
        if (!shown || shown->removed()) continue;
        insert(shown);
        if (v.get("z").isNil()) {
            if (auto o = v.object<Object>()) o->set("z", 0);
        }
        // A second object with a taken name goes to the list part and leaves the first one
        // reachable by that name. An object named "stage" is listed the same way while the root's
        // own entry is there, so it cannot replace the link to the root.
        const Value name = v.get("name");
        if (name.isText() && !collection_->has(name.asText())) {
            collection_->set(name.asText(), v);
        } else {
            collection_->push(v);
        }
        // An object removed by any road (its own removeSelf, a tween's end) leaves the
        // collection too; otherwise every launched disc would stay listed, and alive,
        // for the whole visit. When the whole scene goes, the collection goes with it.
        if (auto entry = v.object<Object>()) {
            std::weak_ptr<RootGroup> weakRoot = std::static_pointer_cast<RootGroup>(shared_from_this());
            std::weak_ptr<Object> weakEntry = entry;
            // Registered on the shown object, which may be the entry's view, while the entry is
            // what gets forgotten. Both captures are weak, so the callback keeps neither the group
            // nor the entry alive.
            shown->onRemoved([weakRoot, weakEntry] {
                auto root = weakRoot.lock();
                auto target = weakEntry.lock();
                if (root && target && !root->removed()) root->forget(*target);
            });
        }
        orient = orient || v.get("_orient").truthy();
    }
    // Sorting waits until the whole batch is in, so several objects cost one re-insertion of the
    // children.
    sortByZ(*this);
    if (orient) orientation();
}

void RootGroup::removeObject(const Value& object) {
    auto target = object.object<Object>();
    if (!target) return;
    // A handle is reduced to its object, since standsFor compares addresses with an entry or its
    // target. The local reference also keeps the object alive while forget drops the entry.
    if (auto inner = target->proxied()) target = inner;
    forget(*target);
    if (auto shown = displayedObject(object)) shown->removeSelf();
}

// Named entries are searched before the list part, and the search ends with the first match, which
// also means that neither container is walked further after being changed. The `stage` key is
// passed over so that the link to the root stays.
bool RootGroup::forget(const Object& target) {
    for (const auto& [key, entry] : collection_->fields()) {
        if (key != "stage" && standsFor(entry, target)) {
            collection_->erase(key);
            return true;
        }
    }
    auto& items = collection_->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (standsFor(items[i], target)) {
            // Collection positions count from 1, the vector from 0: a match at items[0] is removed
            // with removeAt(1).
            collection_->removeAt(i + 1);
            return true;
        }
    }
    return false;
}

void RootGroup::orientation() {
    // The screen's metrics are read once per walk, not once per object.
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    // The entries first (handles share their objects), so that layout may run code that
    // changes the collection without disturbing the walk.
    std::vector<ObjectRef> entries;
    entries.reserve(collection_->fields().size() + collection_->items().size());
    auto take = [&](const Value& entry) {
        if (!entry.isObject()) return;
        if (auto o = entry.object<Object>()) entries.push_back(std::move(o));
    };
    for (const auto& [key, entry] : collection_->fields())
        if (key != "stage") take(entry);
    for (const auto& entry : collection_->items()) take(entry);
    // Entries without a true `_orient` are left where they are by placeByLayout, so no filter is
    // needed here.
    for (const auto& o : entries) placeByLayout(metrics, state_->isDefaultOrientation, *o);
}

Value CollectionHandle::get(const std::string& key) const {
    // These two keys are answered by the handle itself and hide fields of the same name on the
    // target.
    if (key == "isProxy") return true;
    if (key == "name") return name_;
    return target_ ? target_->get(key) : Value();
}

void CollectionHandle::set(const std::string& key, Value v) {
    if (!target_) return;
    target_->set(key, std::move(v));
    // The new value must be on the target before the sort reads it. When the root is already gone
    // the value is still stored and no sorting takes place.
    if (key == "z")
        if (auto root = root_.lock()) sortByZ(*root);
}

// Gives null when the value neither has a display object as `view` nor is one; callers test for
// that.
platform::DisplayObjectRef displayedObject(const Value& object) {
    if (auto view = object.get("view").object<platform::DisplayObject>()) return view;
    return object.object<platform::DisplayObject>();
}

// The order is gathered in a separate vector first, because insert rearranges the very children
// being read. Inserting each child again puts it on top of those before it: z values 2, none, 1
// become 2, 0, 1 and are inserted as 0, 1, 2, leaving 2 in front.
void sortByZ(platform::Group& group) {
    std::vector<std::pair<double, platform::DisplayObjectRef>> order;
    for (const auto& child : group.children()) {
        Value z = child->get("z");
        if (!z.isNumber()) {
            child->set("z", 0);
            z = 0;
        }
        order.emplace_back(z.asNumber(), child);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [z, child] : order) group.insert(child);
}

// Works in two steps: collect the layout fields, then compute x and y from them. Missing or
// non-numeric offsets and fractions count as 0, and an object without a true `_orient` is not
// touched.
void placeByLayout(const util::ScreenMetrics& m, bool defaultOrientation, Object& object) {
    bool orient = false, found = false, right = false, bottom = false;
    double fx = 0, fy = 0, ox = 0, oy = 0;
    // The layout keys are the object's own fields, where they all begin with "_" and so
    // sit together: one search finds them all.
    const auto& fields = object.extraFields();
    // The fields are ordered by key, so the walk starts at the first key not below "_" and ends at
    // the first one that does not begin with it.
    for (auto it = fields.lower_bound("_"); it != fields.end() && !it->first.empty() && it->first[0] == '_';
         ++it) {
        const std::string& k = it->first;
        const Value& v = it->second;
        if (k == "_orient") {
            orient = v.truthy();
            // Marks that `_orient` exists even when it is false; such an object then stops at the
            // test below and is not asked by name.
            found = true;
        } else if (k == "_x") {
            fx = v.number().value_or(0);
        } else if (k == "_y") {
            fy = v.number().value_or(0);
        } else if (k == "_X") {
            ox = v.number().value_or(0);
        } else if (k == "_Y") {
            oy = v.number().value_or(0);
        } else if (k == "_screenX") {
            right = v.isText() && v.asText() == "right";
        } else if (k == "_screenY") {
            bottom = v.isText() && v.asText() == "bottom";
        }
    }
    if (!found) {
        // Not among its own fields: it is asked by name (a bitmap text keeps its fields
        // on its glyph group).
        orient = object.get("_orient").truthy();
        if (!orient) return;
        auto field = [&](const char* name) { return object.get(name).number().value_or(0); };
        fx = field("_x");
        fy = field("_y");
        ox = field("_X");
        oy = field("_Y");
        right = object.get("_screenX") == Value("right");
        bottom = object.get("_screenY") == Value("bottom");
    }
    if (!orient) return;
    // With screenLeft 0, screenWidth 320, `_x` 0.5 and `_X` 10, x is 0 + 160 + 10 = 170. In the
    // other orientation, with screenTop 0 and screenHeight 480, the same fields give 0 + 240 + 10
    // = 250.
    double x, y;
    if (defaultOrientation) {
        x = (right ? m.screenRight : m.screenLeft) + m.screenWidth * fx + ox;
        y = (bottom ? m.screenBottom : m.screenTop) + m.screenHeight * fy + oy;
    } else {
        x = (right ? m.screenBottom : m.screenTop) + m.screenHeight * fx + ox;
        y = (bottom ? m.screenRight : m.screenLeft) + m.screenWidth * fy + oy;
    }
    object.set("x", x);
    object.set("y", y);
}

// Reads the metrics on each call, which suits a single object; a walk over many should read them
// once and call placeByLayout, as orientation does.
void applyLayout(core::Runtime& rt, const StageState& state, Object& object) {
    placeByLayout(util::ScreenMetrics::read(rt), state.isDefaultOrientation, object);
}

// Identity is decided by address, directly or through one level of handle. Entries that are not
// objects match nothing.
bool standsFor(const Value& entry, const Object& object) {
    auto o = entry.object<Object>();
    if (!o) return false;
    if (o.get() == &object) return true;
    auto inner = o->proxied();
    return inner && inner.get() == &object;
}

}  // namespace kovira::plugin::stage
