/*
 * Pairs seven title scene module names with the functions that make them, handing the table the
 * functions without calling them here. The names are plain strings, so a misspelt one still
 * compiles; a renamed module needs its name changed here and wherever it is looked up.
 */
#include "scene/title/TitleModules.hpp"

#include "core/Runtime.hpp"
#include "scene/title/cLanguages.hpp"
#include "scene/title/cNavRing.hpp"
#include "scene/title/title.hpp"
#include "scene/title/vLanguages.hpp"
#include "scene/title/vNavRing.hpp"
#include "scene/title/vOptionsGear.hpp"
#include "scene/title/vSoundTrackButton.hpp"

namespace kovira::scene::title {

void addTitleSceneModules(core::ModuleTable& table) {
    table.add("com.kovira.scene.title", makeTitleScene);
    table.add("com.kovira.scene.title.vNavRing", makeNavRingView);
    table.add("com.kovira.scene.title.cNavRing", makeNavRingController);
    table.add("com.kovira.scene.title.vSoundTrackButton", makeSoundTrackButtonView);
    table.add("com.kovira.scene.title.vLanguages", makeLanguagesView);
    table.add("com.kovira.scene.title.cLanguages", makeLanguagesController);
    table.add("com.kovira.scene.title.vOptionsGear", makeOptionsGearView);
}

}  // namespace kovira::scene::title
