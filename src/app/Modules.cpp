#include "app/Modules.hpp"

#include "core/CoreModules.hpp"
#include "display/Display.hpp"
#include "util/Loop.hpp"

namespace kovira::app {

core::ModuleTable gameModules() {
    core::ModuleTable table;
    core::addCoreModules(table);
    table.add("util.Loop", [](core::Runtime& rt) { return Value(std::make_shared<util::Loop>(rt)); });
    table.add("display.Display", [](core::Runtime& rt) { return Value(std::make_shared<display::Display>(rt)); });
    // Framework modules whose work lands with the display, audio and loop code; until
    // then they are published as empty modules so that the manifest is complete.
    for (const char* path : {"display.DisplayMethods", "display.Atlas", "display.Transition",
                             "display.Fonts", "util.Audio"}) {
        if (!table.has(path))
            table.add(path, [path](core::Runtime&) { return Value(std::make_shared<core::EmptyModule>(path)); });
    }
    return table;
}

}  // namespace kovira::app
