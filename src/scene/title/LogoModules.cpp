/*
 * Ties six module names of the title scene to their make functions, which are handed over
 * uncalled, so registering creates no display objects.
 */
#include "scene/title/LogoModules.hpp"

#include "core/Runtime.hpp"
#include "scene/title/Particle.hpp"
#include "scene/title/cBackgroundParticles.hpp"
#include "scene/title/cLogo.hpp"
#include "scene/title/vBackgroundParticles.hpp"
#include "scene/title/vBackgroundPattern.hpp"
#include "scene/title/vLogo.hpp"

namespace kovira::scene::title {

void addLogoModules(core::ModuleTable& table) {
    table.add("com.kovira.scene.title.vLogo", makeLogoView);
    table.add("com.kovira.scene.title.cLogo", makeLogoController);
    table.add("com.kovira.scene.title.vBackgroundParticles", makeBackgroundParticlesView);
    table.add("com.kovira.scene.title.cBackgroundParticles", makeBackgroundParticlesController);
    // This module's value is a record whose `new` makes a further cloud on each call, so one entry
    // serves them all.
    table.add("com.kovira.scene.title.Particle", makeParticleModule);
    table.add("com.kovira.scene.title.vBackgroundPattern", makeBackgroundPatternView);
}

}  // namespace kovira::scene::title
