/*
 * Turns a description, given as a table or as the name of a module holding one, into a tree of
 * display objects under a new root group. `render` builds the entries first, then parents them and
 * swaps each stored object for a handle, and finishes the named groups last, because their size
 * depends on their members. Views and controllers come from modules whose paths `resolve` works
 * out; plain entries go through `detectType` and `buildPlain`. Callbacks reach objects weakly, so
 * that neither a timer nor a listener keeps a removed view alive. The STAGE.render event goes out
 * once the tree is complete.
 */
#include "plugin/Stage/Descriptions.hpp"

#include <sstream>

#include "core/Registry.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"

namespace kovira::plugin::stage {

namespace {

// Only nil counts as absent: a field holding false or 0 is present, so `isGroup = false` still
// makes a group.
bool present(const TableRef& t, const char* key) { return !t->get(key).isNil(); }
double numberOr(const TableRef& t, const char* key, double fallback) {
    return t->get(key).number().value_or(fallback);
}

// The colour components of a `color` entry: a colour text as it is, a list's
// components (the first `count`), or the default white.
Args components(const Value& color, std::size_t count) {
    if (color.isText()) return {color};
    if (auto list = color.table()) {
        Args out;
        // Lists count from 1. A shorter list gives just what it has, and a longer one is cut: with
        // `count` 3 a fourth component is dropped.
        for (std::size_t i = 1; i <= std::min(count, list->length()); ++i) out.push_back(list->at(i));
        if (!out.empty()) return out;
    }
    // A nil colour and an empty list both end here; `count` 4 gives 255 four times.
    Args white(count, Value(255));
    return white;
}

// Copies named fields only, not list items. `except` leaves out one key, compared by its text.
void copyFields(const TableRef& from, Object& onto, const char* except = nullptr) {
    // A copy of the field list: setting a field may run code that changes the entry.
    const auto fields = from->fields();
    for (const auto& [key, value] : fields)
        if (!except || key != except) onto.set(key, value);
}

/// A frame-by-frame animation of image files: one image shown at a time, advanced at
/// 30 frames a second by `play`; `loop` 0 plays for ever, n plays n rounds and stops on
/// the last frame.
class FrameAnimation : public platform::Group {
  public:
    // The platform is kept as a bare reference, so it must outlive the animation.
    FrameAnimation(platform::Platform& platform) : platform_(platform) {}
    std::string typeName() const override { return "animation"; }
    // Each call starts over at the first image with the round count at 0, even in the middle of a
    // run. Without images it does nothing.
    void play() {
        if (numChildren() == 0) return;
        show(0);
        rounds_ = 0;
        // The animation owns the timer, so a strong reference in the timer's callback would form a
        // cycle and keep the animation alive.
        std::weak_ptr<platform::DisplayObject> weak = shared_from_this_display();
        timer_ = platform_.startTimer(
            kFrameMs,
            [weak](int) {
                if (auto self = std::static_pointer_cast<FrameAnimation>(weak.lock())) self->advance();
            },
            0);
    }

  private:
    static constexpr double kFrameMs = 1000.0 / 30;
    std::shared_ptr<platform::DisplayObject> shared_from_this_display() {
        return std::static_pointer_cast<platform::DisplayObject>(shared_from_this());
    }
    // Hides every child but one. `current_` is set here alone, so it matches the visible image as
    // long as the children stay the same.
    void show(std::size_t index) {
        current_ = index;
        for (std::size_t i = 0; i < numChildren(); ++i) children()[i]->isVisible = i == index;
    }
    void advance() {
        // A callback can still come after the animation has left the tree; this is where the timer
        // then ends.
        if (removed()) {
            timer_.reset();
            return;
        }
        // With 3 images and `loop` 2 the ticks show 1, 2, then wrap to 0 with one round done, then
        // 1, 2; the next wrap makes two rounds and stops with image 2 still showing.
        std::size_t next = current_ + 1;
        if (next >= numChildren()) {
            ++rounds_;
            // `loop` is read at each wrap, not at the start, so a change made while the animation
            // runs takes effect at the end of the current round.
            const double loop = get("loop").number().value_or(0);
            if (loop > 0 && rounds_ >= loop) {
                timer_.reset();
                return;
            }
            next = 0;
        }
        show(next);
    }
    platform::Platform& platform_;
    platform::Scoped timer_;
    std::size_t current_ = 0;
    int rounds_ = 0;
};

}  // namespace

// The PACKAGE constant is used as it stands and is joined to names without a separator, so it has
// to end in its own dot, as the default does.
std::string DescriptionRenderer::package() const {
    const Value p = rt_.constant("PACKAGE");
    return p.isText() ? p.asText() : "com.";
}

// In the scene "com.menu" with the package "com.", "/lib.vHud" gives "lib.vHud", "~vHud" gives
// "com.menu.vHud" and "vHud" gives "com.vHud".
std::string DescriptionRenderer::resolve(const std::string& name, const std::string& scenePath,
                                         const std::string& package) {
    if (!name.empty() && name[0] == '/') return name.substr(1);
    if (!name.empty() && name[0] == '~') return scenePath + "." + name.substr(1);
    return package + name;
}

std::string DescriptionRenderer::baseName(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '~')) return name.substr(1);
    return name;
}

// The order of the tests decides: an entry with `path` and `width` is an image, not a rectangle,
// and one with `radius` and `text` is a circle. A `type` given as text wins unchecked, so
// `buildPlain` has to cope with unknown names and missing sizes.
std::optional<std::string> DescriptionRenderer::detectType(const TableRef& e) {
    if (e->get("type").isText()) return e->get("type").asText();
    if (present(e, "path") || present(e, "sheet")) return "image";
    if (present(e, "radius")) return "circle";
    if (present(e, "text")) {
        // A font given as a table or object with a `sheet` means a bitmap font; a font name or no
        // font means ordinary text.
        const Value font = e->get("font");
        const bool bitmap = (font.isTable() || font.isObject()) && !font.get("sheet").isNil();
        return bitmap ? "bitmapText" : "text";
    }
    if (present(e, "cornerRadius") || present(e, "width") || present(e, "height")) {
        // One dimension alone gives no type, and the search ends here: an entry with `width` and
        // `isGroup` but no `height` is not taken for a group.
        if (present(e, "width") && present(e, "height")) return "rect";
        return std::nullopt;
    }
    if (present(e, "isGroup")) return "group";
    return std::nullopt;
}

// Writes list items first, then named fields, for the message about an entry without a type. It
// opens one level only; nested values print in their own form.
std::string DescriptionRenderer::textForm(const Value& entry) {
    auto t = entry.table();
    if (!t) return entry.toString();
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (const auto& item : t->items()) {
        out << (first ? "" : ", ") << item;
        first = false;
    }
    for (const auto& [key, value] : t->fields()) {
        out << (first ? "" : ", ") << key << " = " << value;
        first = false;
    }
    out << "}";
    return out.str();
}

// Throws when the module is not a function, but hands back the result unchecked; `render` itself
// tests that a view came out.
Value DescriptionRenderer::construct(const std::string& path, const Args& args) {
    const Value ctor = rt_.require(path);
    if (!ctor.isFunction()) throw std::runtime_error("module '" + path + "' is not a constructor");
    return ctor.call(args);
}

// `controller` may be true (the name is derived), a text, or a list of texts; other list items are
// passed over. For true, a view derives its controller from its own name, while a plain object
// named "start" in the scene "com.menu" gets "com.menu.cstart".
void DescriptionRenderer::attachControllers(const ObjectRef& object, const Value& controller,
                                            const std::string& selfName, bool isView,
                                            const std::string& scenePath) {
    if (!object || !controller.truthy()) return;
    std::vector<std::string> paths;
    if (controller.isBool()) {
        // The difference in length is 1 when the name has a leading "/" or "~" and 0 otherwise, so
        // `at` points to the first real letter. The test below covers an empty name.
        if (isView) {
            // "~vHud" gives "~cHud": the view's name with its first letter made "c".
            const std::size_t at = selfName.size() - baseName(selfName).size();
            std::string name = selfName;
            if (at < name.size()) name[at] = 'c';
            paths.push_back(resolve(name, scenePath, package()));
        } else {
            paths.push_back(scenePath + ".c" + selfName);
        }
    } else if (controller.isText()) {
        paths.push_back(resolve(controller.asText(), scenePath, package()));
    } else if (auto list = controller.table()) {
        for (const auto& name : list->items())
            if (name.isText()) paths.push_back(resolve(name.asText(), scenePath, package()));
    }
    if (paths.empty()) return;
    // A list already on the object is extended, not replaced, so controllers attached earlier stay
    // referenced.
    auto references = object->get("_controllerReference").table();
    if (!references) {
        references = Table::make();
        object->set("_controllerReference", references);
    }
    // Each constructor gets the object as its only argument and its result is kept in the list.
    // That reference runs opposite to the controller's own hold on its view, a cycle which
    // `cutTiesOnRemoval` breaks.
    for (const auto& path : paths) references->push(construct(path, {Value(object)}));
}

void DescriptionRenderer::cutTiesOnRemoval(const ObjectRef& object) {
    auto shown = displayedObject(Value(object));
    if (!shown) return;
    // The callback belongs to the object's own display side, so a strong capture would let the
    // object hold on to itself until removal.
    std::weak_ptr<Object> weakObject = object;
    shown->onRemoved([weakObject] {
        auto o = weakObject.lock();
        if (!o) return;
        // Controllers hold their view; the view lets go of them when it leaves the tree,
        // which ends them (their subscriptions went at STAGE.change) and so the view.
        o->set("_controllerReference", Value());
        // A view with a collection of its own lists itself there under `stage`.
        if (auto own = o->get("collection").table(); own && standsFor(own->get("stage"), *o))
            own->erase("stage");
    });
}

// The handler is looked up at each touch, so one replaced later is used at once. A touch counts as
// unhandled (false) when the root or owner is gone, when the root does not allow touches, or when
// there is no handler.
void DescriptionRenderer::installTouchRelay(const ObjectRef& owner, const std::weak_ptr<RootGroup>& root) {
    auto shown = displayedObject(Value(owner));
    if (!shown) return;
    std::weak_ptr<Object> weakOwner = owner;
    shown->addEventListener("touch", [weakOwner, root](const TableRef& event) {
        auto group = root.lock();
        auto self = weakOwner.lock();
        if (!group || !self || !group->allowTouch()) return false;
        const Value handler = self->get("touch");
        if (!handler.isFunction()) return false;
        return handler.call({Value(self), Value(event)}).truthy();
    });
}

// Reads `bodyType` and `bodyProperties` from the object, so the entry's fields must have been
// copied onto it first. Either one is enough to get a body; without a type it is "dynamic".
void DescriptionRenderer::giveBody(const platform::DisplayObjectRef& object) {
    const Value type = object->get("bodyType");
    const Value properties = object->get("bodyProperties");
    if (type.isNil() && properties.isNil()) return;
    namespace physics = platform::physics;
    auto fixtureOf = [&](const Value& p) {
        physics::FixtureDef f;
        // The box takes the object's size at this moment, which is why a named group gets its body
        // only after it has been filled.
        f.boxWidth = object->width();
        f.boxHeight = object->height();
        auto t = p.table();
        if (!t) return f;
        f.density = numberOr(t, "density", f.density);
        f.friction = numberOr(t, "friction", f.friction);
        f.bounce = numberOr(t, "bounce", f.bounce);
        f.isSensor = t->get("isSensor").truthy();
        f.radius = numberOr(t, "radius", 0);
        // `shape` is a flat list of x, y pairs. An odd last number is ignored: five numbers give
        // two points. A part that is not a number counts as 0.
        if (auto shape = t->get("shape").table())
            for (std::size_t i = 1; i + 1 <= shape->length(); i += 2)
                f.polygon.emplace_back(shape->at(i).number().value_or(0),
                                       shape->at(i + 1).number().value_or(0));
        if (auto filter = t->get("filter").table()) {
            f.categoryBits = static_cast<std::uint16_t>(numberOr(filter, "categoryBits", f.categoryBits));
            f.maskBits = static_cast<std::uint16_t>(numberOr(filter, "maskBits", f.maskBits));
            f.groupIndex = static_cast<std::int16_t>(numberOr(filter, "groupIndex", f.groupIndex));
        }
        return f;
    };
    std::vector<physics::FixtureDef> fixtures;
    auto list = properties.table();
    // Properties with list items make one fixture per item, and named fields beside the items are
    // not read. Otherwise the whole record, or nil with all defaults, makes a single fixture.
    if (list && list->length() > 0) {
        for (const auto& p : list->items()) fixtures.push_back(fixtureOf(p));
    } else {
        fixtures.push_back(fixtureOf(properties));
    }
    const auto bodyType = physics::bodyTypeFromName(type.isText() ? type.asText() : "dynamic");
    rt_.platform().physics().addBody(object, bodyType, fixtures);
}

platform::DisplayObjectRef DescriptionRenderer::buildImage(const TableRef& e) {
    auto display = rt_.module<display::Display>("Display");
    const Value ax = e->get("anchorX").isNil() ? Value(0.5) : e->get("anchorX");
    const Value ay = e->get("anchorY").isNil() ? Value(0.5) : e->get("anchorY");
    if (present(e, "sheet")) {
        Value atlas = e->get("sheet");
        // A text names a sheet to be opened through the Atlas module; anything else is used as an
        // atlas already made.
        if (atlas.isText()) {
            const Value make = rt_.registry().depends("Atlas").get("new");
            if (!make.isFunction()) return nullptr;
            atlas = make.call({atlas});
        }
        // `clip` wins over `still` when both are given.
        const bool clip = e->get("clip").isText();
        const Value name = clip ? e->get("clip") : e->get("still");
        if (!name.isText()) return nullptr;
        if (clip) {
            // A clip that is not in the sheet is left out rather than stopping the render.
            const Value frames = atlas.get("frames");
            std::string lower = name.asText();
            // The frame list is searched by lower-case name, while the atlas gets the name as
            // written. The cast to unsigned char is needed because `tolower` is undefined for
            // negative values.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!frames.isNil() && frames.get(lower).isNil()) return nullptr;
        }
        const Value make = atlas.get(clip ? "clip" : "still");
        if (!make.isFunction()) return nullptr;
        return make.call(clip ? Args{name} : Args{name}).object<platform::DisplayObject>();
    }
    const std::string path = e->get("path").toString();
    if (auto frames = e->get("frames").table()) {
        auto animation = std::make_shared<FrameAnimation>(rt_.platform());
        for (const auto& frame : frames->items()) {
            // With frames, `path` is a stem without extension: "run" and frame 3 give "run-3.png".
            // Without frames it is the complete file name.
            auto image = display->newImage({Value(path + "-" + frame.toString() + ".png"), 0, 0, ax, ay});
            if (image) animation->insert(image);
        }
        // The animation is made directly and not through the display module, so it is put on the
        // stage and given the common methods by hand. `render` later moves it under the root or
        // its group.
        platform::DisplaySystem::of(rt_.platform()).stage()->insert(animation);
        if (auto methods = rt_.module<display::DisplayMethods>("DisplayMethods")) methods->inject(animation);
        animation->set("loop", numberOr(e, "loop", 0));
        std::weak_ptr<FrameAnimation> weak = animation;
        // The function is stored on the animation itself, so it holds it weakly to avoid a cycle.
        animation->set("play", Value::function([weak](const Args&) {
                           if (auto a = weak.lock()) a->play();
                           return Value();
                       }));
        if (present(e, "delay")) {
            const int repeats = static_cast<int>(numberOr(e, "repeats", 1));
            // After the delay each firing starts the animation again from its first frame.
            // `repeats` is raised to at least 1, and the timer may outlast the animation, hence
            // the weak reference.
            rt_.platform().setTimer(
                numberOr(e, "delay", 0),
                [weak](int) {
                    if (auto a = weak.lock()) a->play();
                },
                std::max(1, repeats));
        } else {
            animation->play();
        }
        return animation;
    }
    if (present(e, "width"))
        return display->newImageRect({Value(path), e->get("width"), e->get("height"), ax, ay});
    return display->newImage({Value(path), 0, 0, ax, ay});
}

// Null means that nothing could be built, and `render` then leaves the entry out without a
// message. Anchors default to the centre, 0.5 each.
platform::DisplayObjectRef DescriptionRenderer::buildPlain(const std::string& type, const TableRef& e) {
    auto display = rt_.module<display::Display>("Display");
    if (!display) throw std::runtime_error("Stage: the display module is not loaded");
    const Value ax = e->get("anchorX").isNil() ? Value(0.5) : e->get("anchorX");
    const Value ay = e->get("anchorY").isNil() ? Value(0.5) : e->get("anchorY");
    auto paint = [&](const platform::DisplayObjectRef& o) {
        if (!o) return o;
        display::setFillColor(*o, components(e->get("color"), 4));
        // The fill always gets a colour, white if none is named; the stroke is touched only when
        // the entry asks for it.
        if (present(e, "strokeColor")) display::setStrokeColor(*o, components(e->get("strokeColor"), 4));
        return o;
    };
    if (type == "bitmapText") {
        // Defined on the display module by the font module's first bitmap font.
        const Value make = display->get("newBitmapText");
        if (!make.isFunction()) return nullptr;
        return make.call({Value(e)}).object<platform::DisplayObject>();
    }
    if (type == "text") {
        Value text = e->get("text");
        // Numbers go through as they are; other values, such as true, are turned into their text
        // form first.
        if (!text.isText() && !text.isNumber()) text = Value(text.toString());
        if (present(e, "width")) {
            // The entry is the paragraph's format; a copy, so the description stays as written.
            auto paragraph =
                display->newParagraph(text.toString(), numberOr(e, "width", 0), Value(e->shallowCopy()));
            paragraph->anchorChildren = true;
            // Unlike the other constructors here, `newParagraph` is not given the anchors, so they
            // are set afterwards.
            paragraph->anchorX = ax.number().value_or(0.5);
            paragraph->anchorY = ay.number().value_or(0.5);
            return paragraph;
        }
        auto object = display->newText({text, 0, 0, e->get("font"), numberOr(e, "fontSize", 24), ax, ay});
        if (object) display::setFillColor(*object, components(e->get("color"), 3));
        return object;
    }
    if (type == "rect") {
        // An entry that states its type skips the size test in `detectType`, so it is repeated
        // here.
        if (!present(e, "width") || !present(e, "height")) return nullptr;
        if (present(e, "cornerRadius"))
            return paint(display->newRoundedRect(
                {0, 0, e->get("width"), e->get("height"), e->get("cornerRadius"), ax, ay}));
        return paint(display->newRect({0, 0, e->get("width"), e->get("height"), ax, ay}));
    }
    if (type == "circle") return paint(display->newCircle({0, 0, e->get("radius"), ax, ay}));
    if (type == "image") return buildImage(e);
    if (type == "group") return display->newGroup();
    return nullptr;
}

// Carries an entry from the first pass to the second, which needs the key to store the handle and
// the entry to find its `group`.
struct DescriptionRenderer::Built {
    Value key;         // a text key, or a list position
    Value entry;       // the description's entry
    ObjectRef object;  // what was built
};

namespace {

/// What a description given as a table is about, for the STAGE.render record: its
/// entries' names, and the module names of its unnamed entries ("gameOver.vShare").
std::string describedEntries(const Table& entries) {
    std::string out;
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : ",") + part; };
    for (std::size_t i = 1; i <= entries.length(); ++i)
        if (entries.at(i).isText()) add(entries.at(i).asText());
    for (const auto& [key, value] : entries.fields()) add(key);
    return out;
}

}  // namespace

RenderResult DescriptionRenderer::render(const Value& description) {
    // Names starting with "~" in a table description refer to the current scene; a description
    // given by name becomes its own scene path below.
    std::string scenePath = state_->currentScenePath;
    std::string modulePath;
    Value desc = description;
    if (description.isText()) {
        const std::string& name = description.asText();
        modulePath = !name.empty() && name[0] == '/' ? name.substr(1) : package() + name;
        scenePath = modulePath;
        desc = rt_.require(modulePath);
    }
    auto entries = desc.table();
    if (!entries) {
        // Each way out after the module was loaded lets go of it again: here, in the catch block
        // and after a successful build.
        if (!modulePath.empty()) rt_.unrequire(modulePath);
        throw std::invalid_argument("Stage.render: " + description.toString() + " is not a description");
    }

    auto root = RootGroup::make(rt_, state_);
    try {
        std::weak_ptr<RootGroup> weakRoot = root;
        const TableRef& collection = root->collection();
        auto keyText = [](const Value& key) { return key.isText() ? key.asText() : key.toString(); };
        // Text keys become named fields and list positions stay positions, so the collection has
        // the shape of the description.
        auto store = [&](const Value& key, const Value& v) {
            if (key.isText())
                collection->set(key.asText(), v);
            else
                collection->setAt(static_cast<std::size_t>(key.asNumber()), v);
        };

        // The entries are gathered before anything is built, so a view or controller that adds or
        // removes entries meanwhile does not disturb the loop. List items come first, in order,
        // then the named ones.
        std::vector<std::pair<Value, Value>> order;
        for (std::size_t i = 1; i <= entries->length(); ++i) order.emplace_back(Value(i), entries->at(i));
        for (const auto& [key, value] : entries->fields()) order.emplace_back(Value(key), value);

        // First pass: build.
        std::vector<Built> built;
        // Only groups with a text key are entered. A group at a list position cannot be named by
        // `group` and is not visited by the third pass.
        std::map<std::string, std::pair<platform::GroupRef, TableRef>> groups;
        for (const auto& [key, entry] : order) {
            if (entry.isText()) {
                const std::string& ref = entry.asText();
                auto view = construct(resolve(ref, scenePath, package()), {}).object<Object>();
                if (!view) throw std::runtime_error("view '" + ref + "' gave no object");
                view->set("class", ref);
                attachControllers(view, view->get("_controller"), ref, true, scenePath);
                cutTiesOnRemoval(view);
                store(key, Value(view));
                built.push_back({key, entry, view});
                continue;
            }
            auto record = entry.table();
            if (record && record->get("class").isText()) {
                // Set before the view is built, so its constructor already sees the name, and
                // `copyFields` later passes it on to the view. This writes into the description's
                // own table.
                record->set("name", key);
                const std::string ref = record->get("class").asText();
                auto view = construct(resolve(ref, scenePath, package()), {entry}).object<Object>();
                if (!view) throw std::runtime_error("view '" + ref + "' gave no object");
                view->set("class", ref);
                // `_controller` is read from the view before the record's fields are copied onto
                // it, so at this point it counts only if the view set it itself.
                attachControllers(view, view->get("_controller"), ref, true, scenePath);
                copyFields(record, *view);
                if (record->get("touch").isFunction()) installTouchRelay(view, weakRoot);
                cutTiesOnRemoval(view);
                store(key, Value(view));
                built.push_back({key, entry, view});
                continue;
            }
            const auto type = record ? detectType(record) : std::nullopt;
            if (!type) {
                // An entry without a type is reported and skipped; the rest of the description is
                // still built.
                rt_.print("No type detected for " + textForm(entry));
                continue;
            }
            auto object = buildPlain(*type, record);
            if (!object) continue;
            // The defaults come before `copyFields`, so that the entry's own `z` or `name`
            // overrides them.
            object->set("z", 0);
            object->set("name", key);
            object->set("_X", record->get("x").isNil() ? Value(0) : record->get("x"));
            object->set("_Y", record->get("y").isNil() ? Value(0) : record->get("y"));
            // A paragraph's width is its wrapping width, not a display width.
            copyFields(record, *object, object->typeName() == "paragraph" ? "width" : nullptr);
            if (object->get("touch").isFunction()) installTouchRelay(object, weakRoot);
            attachControllers(object, object->get("_controller"), keyText(key), false, scenePath);
            if (*type == "group") {
                auto group = std::static_pointer_cast<platform::Group>(object);
                std::weak_ptr<platform::Group> weakGroup = group;
                // Accepts several objects in one call and sorts once at the end. Values with
                // nothing to display and objects already removed are skipped, and a missing `z`
                // becomes 0 so that there is a value to sort by.
                group->set("insert", Value::function([weakGroup](const Args& a) {
                               auto g = weakGroup.lock();
                               if (!g) return Value();
                               for (const auto& v : a) {
                                   if (v.object<platform::Group>() == g)
                                       continue;  // called with itself first
                                   auto shown = displayedObject(v);
                                   if (!shown || shown->removed()) continue;
                                   g->insert(shown);
                                   if (v.get("z").isNil())
                                       if (auto o = v.object<Object>()) o->set("z", 0);
                               }
                               sortByZ(*g);
                               return Value();
                           }));
                if (key.isText()) groups[key.asText()] = {group, record};
            } else {
                // Other objects have their final size by now; groups are still empty and wait for
                // the third pass.
                giveBody(object);
            }
            cutTiesOnRemoval(object);
            store(key, Value(object));
            built.push_back({key, entry, object});
        }

        // Second pass: parent, and hand out handles.
        for (const auto& b : built) {
            // Parenting waits until all entries are built, so an entry may name a group that comes
            // later in the description.
            auto shown = displayedObject(Value(b.object));
            auto record = b.entry.table();
            const Value groupName = record ? record->get("group") : Value();
            if (groupName.truthy()) {
                auto it = groupName.isText() ? groups.find(groupName.asText()) : groups.end();
                if (it != groups.end() && shown && shown.get() != it->second.first.get()) {
                    it->second.first->insert(shown);
                    // The member also becomes a field of its group under its own key, so it can be
                    // reached through the group.
                    it->second.first->set(keyText(b.key), Value(b.object));
                } else if (shown) {
                    // A `group` that names no known group, or the entry itself, takes the object
                    // off the display instead of leaving it under the root.
                    shown->removeSelf();
                }
            } else if (shown && !shown->removed()) {
                // The object is already in the collection under its key: only parent it.
                root->insert(shown);
                if (b.object->get("z").isNil()) b.object->set("z", 0);
            }
            // Replaces the object stored in the first pass. The handle knows the root only weakly,
            // so the collection does not keep its own root alive through it.
            store(b.key, Value(std::make_shared<CollectionHandle>(b.object, b.key, weakRoot)));
        }

        // Third pass: finish the groups once they are filled.
        for (const auto& [name, g] : groups) {
            const auto& [group, record] = g;
            group->anchorChildren = true;
            // The fields are applied a second time because the group was empty the first time,
            // when size and anchoring had no content to act on. Coming after `anchorChildren`,
            // they also let the entry override it.
            copyFields(record, *group);
            sortByZ(*group);
            // Last, so that the default box is measured from the filled group with its fields
            // applied.
            giveBody(group);
        }

        sortByZ(*root);
        if (state_->managed) root->orientation();
    } catch (...) {
        // Takes the half-built tree off the display before the error goes on to the caller; no
        // STAGE.render is sent in that case.
        root->removeSelf();
        state_->live();
        if (!modulePath.empty()) rt_.unrequire(modulePath);
        throw;
    }
    if (!modulePath.empty()) rt_.unrequire(modulePath);

    // Sent after sorting and orientation, so listeners get a finished collection. `scene` is the
    // module path, or the list of entry names for a description given as a table.
    auto event = events::phase(rt_, "STAGE", "render");
    event->set("collection", root->collection());
    event->set("scene", modulePath.empty() ? describedEntries(*entries) : modulePath);
    event->set("isDefaultOrientation", state_->isDefaultOrientation);
    rt_.module<events::Dispatcher>("Dispatcher")->send(event);
    return {root, root->collection()};
}

}  // namespace kovira::plugin::stage
