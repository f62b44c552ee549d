#pragma once
// The Stage plug-in ("com.plugin.Stage.plugin"): shows one scene at a time, changes
// scenes by a fixed protocol of STAGE events, renders descriptions (scenes, overlays,
// view parts) and keeps the screen metrics in its default orientation.
//
// Changing the scene (`renderScene`):
//   1. the new scene's module path becomes the current scene path;
//   2. STAGE.change (`target`, `isDefaultOrientation`): the old scene's listeners clean
//      up and may call `pauseChange` to hold the change (an exit animation);
//   3. the rest of the change runs at once, or, while held, at the next `resumeChange`:
//      the old scene root is removed (children first, then the group), the scene's
//      description module is rendered afresh (STAGE.render) and becomes the current
//      scene root, and STAGE.ready (`target`, `collection`, `parameters`,
//      `isDefaultOrientation`) announces it.
// A second `renderScene` while a change is held drops the held one; the new change is
// held in its place until the next `resumeChange`. A pause mark set outside STAGE.change
// holds the next change.
//
// Published as `Stage`, an object whose operations are function fields (`renderScene`,
// `render`, `getCurrentScene`, `pauseChange`, `resumeChange`, `setRefreshInterval`,
// `monitor`), for the descriptions and scripts that meet it by name; C++ code takes the
// typed object through `Stage::published` or `Stage::of` and calls its members.
// The plug-in also defines `u.unrequire`.
//
// Options: `defaultOrientation` ("landscape" or "portrait": the metrics are turned to it
// and screen-relative objects laid out after every render), `autoOrient` (true: follow
// the device's rotations, laying out every live root group again and sending
// STAGE.orientation with `value` and `isDefaultOrientation`).

#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "plugin/Stage/Descriptions.hpp"
#include "plugin/Stage/RootGroup.hpp"
#include "plugin/Stage/StageState.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::plugin::stage {

/// "landscape" for the landscape orientations, "portrait" for the portrait ones, absent
/// for the rest (face up, face down, unknown).
std::optional<std::string> orientationKind(platform::DeviceOrientation o);

class Stage : public Object {
  public:
    /// Starts the plug-in with its options record (see the file comment).
    static std::shared_ptr<Stage> start(core::Runtime& rt, const Value& options);
    /// The stage the game published as `Stage`; null while there is none.
    static std::shared_ptr<Stage> published(const core::Runtime& rt);
    /// The published stage for a caller that cannot go on without it: throws
    /// std::logic_error("<who> needs the stage") while there is none.
    static std::shared_ptr<Stage> of(const core::Runtime& rt, const std::string& who);
    ~Stage() override;
    std::string typeName() const override { return "Stage"; }
    /// The operations as function values; other names as any object.
    Value get(const std::string& key) const override;

    /// Changes to a scene: "/" + full module path, or a name under `PACKAGE` + "scene.".
    /// `flag` belongs to the developer layout mode and is ignored. Throws the loader's
    /// error when the scene (or one of its views or controllers) cannot be loaded; the
    /// old scene has been removed by then.
    virtual void renderScene(const std::string& name = "scene", const Value& flag = Value(),
                             const Value& parameters = Value());
    /// Builds a description (a record, or the name of a description module) into a new
    /// root group without changing the scene.
    virtual RenderResult render(const Value& description);
    /// The current scene root (its `collection` holds the scene's objects); null
    /// before the first scene.
    virtual std::shared_ptr<RootGroup> getCurrentScene() const { return currentRoot_; }
    /// Holds the change being made (call it while STAGE.change is delivered).
    virtual void pauseChange() { paused_ = true; }
    /// Lets a held change go on; nothing when none is held.
    virtual void resumeChange();

    /// The module path of a scene name.
    std::string scenePath(const std::string& name) const;
    /// Whether a change is held now.
    bool changeHeld() const { return pending_.has_value(); }
    const StageState& state() const { return *state_; }
    /// Every root group rendered and still on the display, oldest first.
    std::vector<std::shared_ptr<RootGroup>> liveRootGroups() { return state_->live(); }

  protected:
    /// A stage not yet published nor bound to the device's rotations (`start` does
    /// both); the operations are virtual so that a test can stand in for the stage.
    Stage(core::Runtime& rt, std::shared_ptr<StageState> state);

  private:
    struct Change {
        std::string target;
        Value parameters;
    };
    void continueChange(bool resuming);
    void onOrientation(platform::DeviceOrientation o);

    core::Runtime& rt_;
    std::shared_ptr<StageState> state_;
    DescriptionRenderer renderer_;
    std::shared_ptr<RootGroup> currentRoot_;
    std::optional<Change> pending_;
    bool paused_ = false;
    platform::Scoped orientationListener_;
    Value renderSceneFn_, renderFn_, getCurrentSceneFn_, pauseChangeFn_, resumeChangeFn_, nothingFn_;
};

/// Adds "com.plugin.Stage.plugin" (a factory taking the options record and giving
/// {"Stage", the Stage, true}) and its event list "com.plugin.Stage.events" (group
/// stage: change, ready, render, orientation).
void addStagePlugin(core::ModuleTable& table);

}  // namespace kovira::plugin::stage
