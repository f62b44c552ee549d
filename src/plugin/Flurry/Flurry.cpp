#include "plugin/Flurry/Flurry.hpp"

#include "core/Runtime.hpp"
#include "platform/Services.hpp"

namespace kovira::plugin {

void Flurry::init(const std::string& key) {
    started_ = true;
    rt_.platform().services().analyticsInit(key);
}

void Flurry::log(const std::string& event, const TableRef& params) {
    if (!started_) return;
    rt_.platform().services().analyticsLog(event, params);
}

void addFlurryPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Flurry.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) {
            auto flurry = std::make_shared<Flurry>(rt);
            std::weak_ptr<Flurry> weak = flurry;
            rt.globals()->set("Log", Value::function([weak](const Args& a) {
                if (auto f = weak.lock())
                    f->log(a.empty() ? "" : a[0].toString(), a.size() > 1 ? a[1].table() : nullptr);
                return Value();
            }));
            return Value(Table::list({"Flurry", flurry}));
        });
    });
}

}  // namespace kovira::plugin
