/*
 * Ties four module names of the title scene to their make functions; the functions are handed over
 * uncalled, so registering builds no view or controller, and a name changed here must change
 * wherever it is asked for.
 */
#include "scene/title/LevelRingModules.hpp"

#include "core/Runtime.hpp"
#include "scene/title/cLevelRing.hpp"
#include "scene/title/cLevelSelect.hpp"
#include "scene/title/vLevelRing.hpp"
#include "scene/title/vLevelSelect.hpp"

namespace kovira::scene::title {

void addLevelRingModules(core::ModuleTable& table) {
    table.add("com.kovira.scene.title.vLevelRing", makeLevelRingView);
    table.add("com.kovira.scene.title.cLevelRing", makeLevelRingController);
    table.add("com.kovira.scene.title.vLevelSelect", makeLevelSelectView);
    table.add("com.kovira.scene.title.cLevelSelect", makeLevelSelectController);
}

}  // namespace kovira::scene::title
