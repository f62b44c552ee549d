/*
 * Fills a module table with named factories, each of which takes the runtime and gives a module
 * value. Factories that rely on other modules name them through the registry's `depends` before
 * they construct their own object. Two of them also work on the runtime's constants table: the
 * Constants factory installs it and the Print factory stores the plain print in it.
 */
#include "core/CoreModules.hpp"

#include "core/Comm.hpp"
#include "core/Constants.hpp"
#include "core/Data.hpp"
#include "core/Misc.hpp"
#include "core/PlatformFacts.hpp"
#include "core/StdExtensions.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "util/ContentScale.hpp"
#include "util/Print.hpp"
#include "util/Timer.hpp"

namespace kovira::core {

void addCoreModules(ModuleTable& table) {
    table.add("core.Constants", [](Runtime& rt) {
        // A constants table already set on the runtime is kept, because a fresh one would lose the
        // names stored so far.
        if (!rt.C()) rt.setConstants(ConstantsModule::newTable());
        return Value(std::make_shared<ConstantsModule>());
    });
    table.add("events.Dispatcher",
              [](Runtime& rt) { return Value(std::make_shared<events::Dispatcher>(rt)); });
    table.add("events.Events", [](Runtime& rt) {
        rt.registry().depends("Constants");
        rt.registry().depends("Dispatcher");
        return Value(std::make_shared<events::Events>(rt));
    });
    table.add("core.Data", [](Runtime& rt) {
        rt.registry().depends("Events");
        return Value(std::make_shared<Data>(rt));
    });
    table.add("core.Platform", [](Runtime& rt) { return Value(makePlatformFacts(rt.platform().device())); });
    table.add("core.String", [](Runtime&) { return Value(std::make_shared<StringModule>()); });
    table.add("core.Table", [](Runtime&) { return Value(std::make_shared<TableModule>()); });
    table.add("core.Math", [](Runtime&) { return Value(std::make_shared<MathModule>()); });
    table.add("core.Comm", [](Runtime& rt) {
        rt.registry().depends("Platform");
        rt.registry().depends("String");
        return Value(std::make_shared<Comm>(rt));
    });
    table.add("core.Misc", [](Runtime& rt) { return Value(std::make_shared<Misc>(rt)); });
    table.add("util.ContentScale",
              [](Runtime& rt) { return Value(std::make_shared<util::ContentScale>(rt)); });
    table.add("timer.Timer", [](Runtime& rt) { return Value(std::make_shared<util::Timer>(rt)); });
    table.add("util.Print", [](Runtime& rt) {
        rt.registry().depends("Constants");
        // The plain print is kept before the replacement takes the name.
        if (rt.C() && !rt.C()->has("cachedprint")) {
            // The `has` check is needed because `set` on a name that already holds a value throws
            // ConstantError. The function holds the runtime by reference, so it must not be called
            // once the runtime is gone.
            rt.C()->set("cachedprint", Value::function([&rt](const Args& args) {
                            rt.print(util::Print::plain(args));
                            return Value();
                        }));
        }
        return Value(std::make_shared<util::Print>(rt));
    });
    for (const char* name : {"Filename", "Internet", "Inventory", "Beta"}) {
        // The lambda copies only the pointer, which stays valid because it points to a string
        // literal.
        table.add(std::string("util.") + name,
                  [name](Runtime&) { return Value(std::make_shared<EmptyModule>(name)); });
    }
}

}  // namespace kovira::core
