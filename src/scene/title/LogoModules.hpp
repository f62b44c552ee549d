#pragma once
// The title screen's logo and background modules, added to the game's module table in
// one call: vLogo, cLogo, vBackgroundParticles, cBackgroundParticles, Particle and
// vBackgroundPattern, each under "com.kovira.scene.title.".

namespace kovira::core {
class ModuleTable;
}

namespace kovira::scene::title {

/// Adds the six modules to the table.
void addLogoModules(core::ModuleTable& table);

}  // namespace kovira::scene::title
