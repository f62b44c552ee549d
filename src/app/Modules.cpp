/*
 * Fills one table, from module name to factory, that a runtime can build the game from. The util,
 * display, controller, view, pattern and game-scene factories are added here one by one; the
 * framework's core, the plug-ins and several scenes add theirs through helper functions that take
 * the table by reference. A factory receives the runtime and returns the finished module as a
 * Value, so adding one builds nothing by itself.
 */
#include "app/Modules.hpp"

#include "controller/BeatManager.hpp"
#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "core/CoreModules.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "display/Fonts.hpp"
#include "display/Transition.hpp"
#include "patterns/ColorManager.hpp"
#include "patterns/control.hpp"
#include "plugin/Facebook/Facebook.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Objectives/Objectives.hpp"
#include "plugin/Stage/Stage.hpp"
#include "plugin/Text/Text.hpp"
#include "scene/bestExperience/bestExperience.hpp"
#include "scene/calibrate/cCalibrate.hpp"
#include "scene/calibrate/vCalibrate.hpp"
#include "scene/game/cHud.hpp"
#include "scene/game/cLightPad.hpp"
#include "scene/game/cLightRing.hpp"
#include "scene/game/game.hpp"
#include "scene/game/vHud.hpp"
#include "scene/game/vLightPad.hpp"
#include "scene/game/vLightRing.hpp"
#include "scene/gameOver/gameOver.hpp"
#include "scene/moreGames/moreGamesMenu.hpp"
#include "scene/options/cOptions.hpp"
#include "scene/options/vOptions.hpp"
#include "scene/title/LevelRingModules.hpp"
#include "scene/title/LogoModules.hpp"
#include "scene/title/TitleModules.hpp"
#include "util/Audio.hpp"
#include "util/Loop.hpp"
#include "view/GlitchRing.hpp"
#include "view/ShatteredPieces.hpp"

namespace kovira::app {

// Each call starts from an empty table and returns it by value, so two callers get two independent
// tables. A new module needs an entry here, or in one of the helpers called here, under the exact
// name it will be required by.
core::ModuleTable gameModules() {
    core::ModuleTable table;
    core::addCoreModules(table);
    // The lambda captures nothing and works on whichever runtime is passed in. The module is
    // created as a shared_ptr inside the Value, so it lives as long as something still holds that
    // Value or a copy of the pointer.
    table.add("util.Loop", [](core::Runtime& rt) { return Value(std::make_shared<util::Loop>(rt)); });
    table.add("util.Audio", [](core::Runtime& rt) { return Value(std::make_shared<util::Audio>(rt)); });
    table.add("com.kovira.controller.BeatManager",
              [](core::Runtime& rt) { return Value(std::make_shared<controller::BeatManager>(rt)); });
    // A function that already takes the runtime and returns the module goes in as it is; the
    // lambdas are only there for classes that are constructed directly.
    table.add("com.kovira.controller.LightPanel", controller::makeLightPanelModule);
    table.add("com.kovira.view.ShatteredPieces", view::makeShatteredPieces);
    table.add("com.kovira.controller.LightDisc", controller::makeLightDiscModule);
    table.add("com.kovira.view.GlitchRing", view::makeGlitchRing);
    table.add("com.kovira.scene.game.vLightRing", scene::game::makeLightRingView);
    table.add("display.Display",
              [](core::Runtime& rt) { return Value(std::make_shared<display::Display>(rt)); });
    table.add("display.DisplayMethods",
              [](core::Runtime& rt) { return Value(std::make_shared<display::DisplayMethods>(rt)); });
    table.add("display.Atlas", [](core::Runtime& rt) { return Value(std::make_shared<display::Atlas>(rt)); });
    table.add("display.Fonts", [](core::Runtime& rt) { return Value(std::make_shared<display::Fonts>(rt)); });
    table.add("display.Transition",
              [](core::Runtime& rt) { return Value(std::make_shared<display::Transition>(rt)); });
    table.add("com.kovira.patterns.control", patterns::makeControl);
    table.add("com.kovira.patterns.layout", patterns::makeLayout);
    table.add("com.kovira.patterns.movement", patterns::makeMovement);
    // This name has to be registered for the alias below to resolve. The alias asks the runtime
    // for it only when its own factory runs, so the order of the two entries does not matter.
    table.add("com.kovira.patterns.ColorManager", patterns::makeColorManager);
    // The game scene's name for the colour manager: the same module, not a second one.
    table.add("com.kovira.scene.game.ColorManager",
              [](core::Runtime& rt) { return rt.require("com.kovira.patterns.ColorManager"); });
    table.add("com.kovira.scene.game.vLightPad", scene::game::makeLightPadView);
    table.add("com.kovira.scene.game.cLightPad", scene::game::makeLightPadController);
    table.add("com.kovira.scene.game.vHud", scene::game::makeHudView);
    table.add("com.kovira.scene.game.cHud", scene::game::makeHudController);
    table.add("com.kovira.scene.game.cLightRing", scene::game::makeLightRingController);
    table.add("com.kovira.scene.game", scene::game::makeGameScene);
    // The helpers choose the names themselves, so a plug-in's module names are found in its own
    // source and not in this list.
    plugin::addLeaderboardPlugin(table);
    plugin::addFlurryPlugin(table);
    plugin::addFacebookPlugin(table);
    plugin::addTextPlugin(table);
    plugin::addLocalizerModules(table);
    plugin::addObjectivesModules(table);
    plugin::stage::addStagePlugin(table);
    scene::bestExperience::addModules(table);
    scene::gameOver::addModules(table);
    scene::title::addTitleSceneModules(table);
    scene::title::addLevelRingModules(table);
    scene::moreGames::addMoreGamesMenu(table);
    // The names of the calibrate and options modules are constants declared with those scenes, so
    // a rename there carries over to this table.
    table.add(scene::calibrate::kCalibrateView, scene::calibrate::makeCalibrateView);
    table.add(scene::calibrate::kCalibrateController, scene::calibrate::makeCalibrateController);
    table.add(scene::options::kOptionsView, scene::options::makeOptionsView);
    table.add(scene::options::kOptionsController, scene::options::makeOptionsController);
    scene::title::addLogoModules(table);
    return table;
}

}  // namespace kovira::app
