#pragma once
// What the stage knows that its root groups need too: whether it manages orientation,
// the default orientation, whether the device is held that way, the live root groups
// and the scene being shown.

#include <memory>
#include <string>
#include <vector>

namespace kovira::plugin::stage {

class RootGroup;

struct StageState {
    /// True when the plug-in was given `defaultOrientation`.
    bool managed = false;
    /// "landscape" or "portrait" (empty when not managed).
    std::string defaultOrientation;
    /// Whether the device's current kind is the default (true while it reports none).
    bool isDefaultOrientation = true;
    /// Every root group made by a render and not yet removed, in order of creation;
    /// removed ones are dropped whenever the list is read.
    std::vector<std::weak_ptr<RootGroup>> liveRoots;
    /// The module path of the scene shown or being changed to ("" before the first).
    std::string currentScenePath;

    /// The live root groups still on the display (pruning the rest).
    std::vector<std::shared_ptr<RootGroup>> live();
};

}  // namespace kovira::plugin::stage
