#pragma once
// The title scene's own modules: the scene, the navigation ring, the soundtrack button
// and the language menu ("com.kovira.scene.title", "….vNavRing", "….cNavRing",
// "….vSoundTrackButton", "….vLanguages", "….cLanguages").

namespace kovira::core {
class ModuleTable;
}

namespace kovira::scene::title {

/// Adds the modules to the table.
void addTitleSceneModules(core::ModuleTable& table);

}  // namespace kovira::scene::title
