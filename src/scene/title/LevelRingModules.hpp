#pragma once
// The level ring's and the "LEVEL SELECT" title's modules of the title scene.

namespace kovira::core {
class ModuleTable;
}

namespace kovira::scene::title {

/// Adds "com.kovira.scene.title.vLevelRing", "…cLevelRing", "…vLevelSelect" and
/// "…cLevelSelect" to the table.
void addLevelRingModules(core::ModuleTable& table);

}  // namespace kovira::scene::title
