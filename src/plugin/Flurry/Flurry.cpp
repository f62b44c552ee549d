/*
 * Forwards named events to the platform's analytics service once a started flag is up: init raises
 * it, and log returns early until then. Scripts reach both through function values that hold the
 * plug-in weakly.
 */
#include "plugin/Flurry/Flurry.hpp"

#include "core/Runtime.hpp"
#include "platform/Services.hpp"

namespace kovira::plugin {

void Flurry::init(const std::string& key) {
    // Nothing lowers the flag again, and an empty key raises it too.
    started_ = true;
    rt_.platform().services().analyticsInit(key);
}

void Flurry::log(const std::string& event, const TableRef& params) {
    if (!started_) return;
    rt_.platform().services().analyticsLog(event, params);
}

Value Flurry::get(const std::string& key) const {
    if (key == "init") return initFn_;
    if (key == "log") return logFn_;
    return Object::get(key);
}

// Needs an owning shared_ptr, or the weak reference is empty and both functions do nothing.
void Flurry::publishFunctions() {
    std::weak_ptr<Object> weak = weak_from_this();
    const Object* me = this;
    // Callable as Flurry.f(…) or Flurry:f(…).
    auto args = [me](const Args& a) { return withoutSelf(a, me); };
    initFn_ = Value::function([weak, args](const Args& raw) {
        const Args a = args(raw);
        if (auto f = std::static_pointer_cast<Flurry>(weak.lock())) f->init(a.empty() ? "" : a[0].toString());
        return Value();
    });
    logFn_ = Value::function([weak, args](const Args& raw) {
        const Args a = args(raw);
        // A missing name becomes empty text, and a missing second argument a null table.
        if (auto f = std::static_pointer_cast<Flurry>(weak.lock()))
            f->log(a.empty() ? "" : a[0].toString(), a.size() > 1 ? a[1].table() : nullptr);
        return Value();
    });
}

void addFlurryPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Flurry.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) {
            auto flurry = std::make_shared<Flurry>(rt);
            flurry->publishFunctions();
            // Must follow publishFunctions, which fills the function value that is copied here.
            rt.globals()->set("Log", flurry->logFunction());
            return Value(Table::list({"Flurry", flurry}));
        });
    });
}

}  // namespace kovira::plugin
