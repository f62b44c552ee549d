#pragma once
// The renderer of declarative display descriptions: a record (or list) of named
// entries, each a view reference ("~vLogo"), a class record ({class = "~vButton", …})
// or a plain display description ({text = "Best", fontSize = 22} …), built into a
// root group and its collection and announced with STAGE.render.
//
// Rendering runs three passes: build every entry (views with their controllers,
// plain objects by their type), then parent them (into the root group, or into a
// group entry named by `group`) and hand out collection handles, then finish the
// group entries (anchored as a whole, fields copied again, sorted by z, bodies). The
// root group is then sorted by z and, when the stage manages orientation, laid out.
//
// Entries are processed in the description's order: list positions first, then the
// named entries by key; objects of equal `z` keep that order.

#include <memory>
#include <optional>
#include <string>

#include "plugin/Stage/RootGroup.hpp"
#include "plugin/Stage/StageState.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::plugin::stage {

/// What a render gives back.
struct RenderResult {
    std::shared_ptr<RootGroup> root;
    TableRef collection;
};

class DescriptionRenderer {
  public:
    DescriptionRenderer(core::Runtime& rt, std::shared_ptr<StageState> state)
        : rt_(rt), state_(std::move(state)) {}

    /// Builds a description: a record (its views resolve against the scene shown) or
    /// the text naming a description module ("/" + full path, or a path after
    /// `PACKAGE`), which is loaded afresh and forgotten again afterwards. A view or
    /// controller module that cannot be loaded stops the render with the loader's
    /// error (the partly built root group is taken off the display first).
    RenderResult render(const Value& description);

    /// A view or controller name as a module path: "/" + path, "~" + name under the
    /// scene path, anything else after the package prefix.
    static std::string resolve(const std::string& name, const std::string& scenePath,
                               const std::string& package);
    /// The name without a leading "/" or "~".
    static std::string baseName(const std::string& name);
    /// The type of a plain entry: its `type`, else detected from its keys; absent when
    /// nothing fits (the caller reports it).
    static std::optional<std::string> detectType(const TableRef& entry);
    /// The short text form of an entry printed after "No type detected for ".
    static std::string textForm(const Value& entry);

    /// The package prefix: `PACKAGE`, "com." while it is absent.
    std::string package() const;

  private:
    struct Built;
    platform::DisplayObjectRef buildPlain(const std::string& type, const TableRef& entry);
    platform::DisplayObjectRef buildImage(const TableRef& entry);
    void attachControllers(const ObjectRef& object, const Value& controller, const std::string& selfName,
                           bool isView, const std::string& scenePath);
    void installTouchRelay(const ObjectRef& owner, const std::weak_ptr<RootGroup>& root);
    /// When the object leaves the tree, it drops its controllers (`_controllerReference`)
    /// and itself from a collection of its own (`collection.stage`): the ties that would
    /// otherwise keep a finished scene alive.
    void cutTiesOnRemoval(const ObjectRef& object);
    void giveBody(const platform::DisplayObjectRef& object);
    Value construct(const std::string& path, const Args& args);

    core::Runtime& rt_;
    std::shared_ptr<StageState> state_;
};

}  // namespace kovira::plugin::stage
