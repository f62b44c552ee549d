/*
 * Runs the scene change as a small state machine and offers it to scripts as function values.
 * renderScene announces the change and stores it as pending; continueChange either leaves it there
 * while the pause mark is set or tears down the old root, renders the new one and announces it.
 * Device rotations take a separate path that updates the shared state, lays out the live roots
 * again and sends an event. The state object is shared with the renderer, so both see the same
 * scene path and orientation flag.
 */
#include "plugin/Stage/Stage.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"

namespace kovira::plugin::stage {

// An absent result means the device lies flat or its position is unknown: start then assumes the
// default orientation, and onOrientation ignores the report.
std::optional<std::string> orientationKind(platform::DeviceOrientation o) {
    using O = platform::DeviceOrientation;
    switch (o) {
        case O::LandscapeLeft:
        case O::LandscapeRight:
            return "landscape";
        case O::Portrait:
        case O::PortraitUpsideDown:
            return "portrait";
        default:
            return std::nullopt;
    }
}

Stage::Stage(core::Runtime& rt, std::shared_ptr<StageState> state)
    : rt_(rt), state_(state), renderer_(rt, state) {}

std::shared_ptr<Stage> Stage::start(core::Runtime& rt, const Value& options) {
    auto state = std::make_shared<StageState>();
    // The constructor is protected, so std::make_shared cannot reach it and the object is created
    // with new.
    std::shared_ptr<Stage> stage(new Stage(rt, state));
    auto& platform = rt.platform();

    // 1-2. A managed stage keeps the metrics in its default orientation.
    const Value orientation = options.get("defaultOrientation");
    if (orientation.isText()) {
        state->managed = true;
        state->defaultOrientation = orientation.asText();
        const auto kind = orientationKind(platform.deviceOrientation());
        // Must be settled before anything is rendered, since layout picks its axes by this flag.
        state->isDefaultOrientation = !kind || *kind == state->defaultOrientation;
        auto display = rt.module<display::Display>("Display");
        const double w = display ? display->get("screenWidth").number().value_or(0) : platform.contentWidth();
        const double h =
            display ? display->get("screenHeight").number().value_or(0) : platform.contentHeight();
        // Equal sides count as not wide. For a 320 by 480 screen and a "landscape" default, wide
        // is false and the content size is set to the swapped platform values; the Display module
        // then has to recompute, or its metrics would still describe the old shape.
        const bool wide = w > h;
        if ((wide && state->defaultOrientation == "portrait") ||
            (!wide && state->defaultOrientation == "landscape")) {
            platform.setContentSize(platform.contentHeight(), platform.contentWidth());
            if (display) display->updateMetrics();
        }
    }

    // 3. An auto-orienting stage follows the device's rotations.
    if (options.get("autoOrient") == Value(true)) {
        std::weak_ptr<Stage> weak = stage;
        stage->orientationListener_ = platform.onOrientation([weak](platform::DeviceOrientation o) {
            if (auto s = weak.lock()) s->onOrientation(o);
        });
    }

    // The function values are stored in the stage, so they reach it through a weak pointer; a
    // strong one would form a cycle. Called after the stage is gone, they do nothing or return
    // nil. The raw pointer is used just as an argument to withoutSelf.
    std::weak_ptr<Stage> weak = stage;
    const Object* self = stage.get();
    stage->renderSceneFn_ = Value::function([weak, self](const Args& raw) {
        const Args a = withoutSelf(raw, self);
        if (auto s = weak.lock())
            s->renderScene(arg(a, 0).isNil() ? "scene" : arg(a, 0).toString(), arg(a, 1), arg(a, 2));
        return Value();
    });
    stage->renderFn_ = Value::function([weak, self](const Args& raw) {
        const Args a = withoutSelf(raw, self);
        // Scripts receive the root group alone; the collection is reachable as its `collection`
        // field.
        if (auto s = weak.lock()) return Value(s->render(arg(a, 0)).root);
        return Value();
    });
    stage->getCurrentSceneFn_ = Value::function([weak](const Args&) {
        auto s = weak.lock();
        auto root = s ? s->getCurrentScene() : nullptr;
        return root ? Value(root) : Value();
    });
    stage->pauseChangeFn_ = Value::function([weak](const Args&) {
        if (auto s = weak.lock()) s->pauseChange();
        return Value();
    });
    stage->resumeChangeFn_ = Value::function([weak](const Args&) {
        if (auto s = weak.lock()) s->resumeChange();
        return Value();
    });
    // The developer layout mode's tools: this game never enables the mode.
    stage->nothingFn_ = Value::function([](const Args&) { return Value(); });

    // Forgetting a module: its next require builds it anew. Modules here are factories
    // by exact path, so a name never matches more than one entry.
    rt.u()->set("unrequire", Value::function([&rt](const Args& a) {
                    rt.unrequire(arg(a, 0).toString());
                    return Value(true);
                }));
    return stage;
}

// Looked up by name at each call instead of being cached, so callers get whatever is published at
// that moment, and null when the published value is not a Stage.
std::shared_ptr<Stage> Stage::published(const core::Runtime& rt) {
    return rt.lookup("Stage").object<Stage>();
}

std::shared_ptr<Stage> Stage::of(const core::Runtime& rt, const std::string& who) {
    auto stage = published(rt);
    if (!stage) throw std::logic_error(who + " needs the stage");
    return stage;
}

Stage::~Stage() = default;

Value Stage::get(const std::string& key) const {
    // The fixed names are tested before the ordinary fields, so a field set under one of them is
    // not seen by readers. `isDefaultOrientation` is read from the state each time and so follows
    // rotations.
    if (key == "renderScene") return renderSceneFn_;
    if (key == "render") return renderFn_;
    if (key == "getCurrentScene") return getCurrentSceneFn_;
    if (key == "pauseChange") return pauseChangeFn_;
    if (key == "resumeChange") return resumeChangeFn_;
    if (key == "setRefreshInterval" || key == "monitor") return nothingFn_;
    if (key == "isDefaultOrientation") return state_->isDefaultOrientation;
    return Object::get(key);
}

// While `PACKAGE` is absent, "menu" becomes "com.scene.menu"; "/a.b" is taken as the full path
// "a.b".
std::string Stage::scenePath(const std::string& name) const {
    if (!name.empty() && name[0] == '/') return name.substr(1);
    return renderer_.package() + "scene." + name;
}

RenderResult Stage::render(const Value& description) { return renderer_.render(description); }

void Stage::renderScene(const std::string& name, const Value&, const Value& parameters) {
    const std::string target = scenePath(name);
    // Set before the event goes out, so while a change is held the state already names the new
    // scene although currentRoot_ is still the old one.
    state_->currentScenePath = target;
    auto change = events::phase(rt_, "STAGE", "change");
    change->set("target", target);
    change->set("scene", target);
    change->set("isDefaultOrientation", state_->isDefaultOrientation);
    // Listeners run inside this call and may set the pause mark, which continueChange tests below.
    rt_.module<events::Dispatcher>("Dispatcher")->send(change);
    // A change still held from before is dropped: this one takes its place.
    pending_ = Change{target, parameters};
    continueChange(false);
}

void Stage::resumeChange() {
    if (pending_) continueChange(true);
}

// Needs a pending change, as it dereferences pending_ unchecked: renderScene stores one just
// before the call and resumeChange tests for one.
void Stage::continueChange(bool resuming) {
    if (paused_ && !resuming) return;  // held: resumeChange goes on from here
    // The mark holds one change only; the next one runs at once unless it is paused again.
    paused_ = false;
    // Taken out and cleared before any teardown or rendering, so the change no longer counts as
    // held while listeners run, and a renderScene called from STAGE.ready can store its own.
    const Change change = std::move(*pending_);
    pending_.reset();

    // The member is emptied first, so getCurrentScene gives null during the teardown. It stays
    // null if the render below throws, and STAGE.ready is then not sent.
    if (auto old = std::exchange(currentRoot_, nullptr)) {
        std::erase_if(state_->liveRoots, [&](const std::weak_ptr<RootGroup>& w) { return w.lock() == old; });
        while (old->numChildren() > 0) old->child(1)->removeSelf();
        old->removeSelf();
    }
    // The target is already a full module path; the leading "/" keeps the renderer from putting
    // the package prefix before it again.
    currentRoot_ = renderer_.render(Value("/" + change.target)).root;

    // Sent after currentRoot_ is assigned, so a listener that asks for the current scene gets the
    // new one.
    auto ready = events::phase(rt_, "STAGE", "ready");
    ready->set("target", change.target);
    ready->set("scene", change.target);
    ready->set("collection", currentRoot_->collection());
    ready->set("parameters", change.parameters);
    ready->set("isDefaultOrientation", state_->isDefaultOrientation);
    rt_.module<events::Dispatcher>("Dispatcher")->send(ready);
    // Memory is reclaimed by ownership here; there is nothing to collect after a change.
}

void Stage::onOrientation(platform::DeviceOrientation o) {
    const auto kind = orientationKind(o);
    if (!kind) return;
    // Must precede the layout, because each root reads this flag to choose its axes: with a
    // "landscape" default, a turn to portrait makes it false and the axes are exchanged.
    state_->isDefaultOrientation = *kind == state_->defaultOrientation;
    // Covers every live root, so overlays rendered beside the scene are laid out again too. The
    // event follows afterwards, when listeners can read the new positions.
    for (const auto& root : state_->live()) root->orientation();
    auto event = events::phase(rt_, "STAGE", "orientation");
    event->set("value", *kind);
    event->set("scene", state_->currentScenePath);
    event->set("isDefaultOrientation", state_->isDefaultOrientation);
    rt_.module<events::Dispatcher>("Dispatcher")->send(event);
}

// The plug-in's module value is a function, and each call to it starts a separate Stage.
// Publishing is left to the caller, who gets the name "Stage" in the returned list; published
// looks for that name. The runtime is captured by reference and must outlive the function.
void addStagePlugin(core::ModuleTable& table) {
    table.add("com.plugin.Stage.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args& args) -> Value {
            auto stage = Stage::start(rt, arg(args, 0));
            return Value(Table::list({"Stage", Value(stage), true}));
        });
    });
    table.add("com.plugin.Stage.events", [](core::Runtime&) {
        return Value(Table::record({{"stage", Table::list({"change", "ready", "render", "orientation"})}}));
    });
}

}  // namespace kovira::plugin::stage
