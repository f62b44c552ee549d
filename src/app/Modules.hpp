#pragma once
// The game's table of module factories: the framework's modules, the plug-ins and
// the game's own modules, all built by name.

#include "core/Runtime.hpp"

namespace kovira::app {

/// Every module the game can load.
core::ModuleTable gameModules();

}  // namespace kovira::app
