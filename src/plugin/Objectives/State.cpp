#include "plugin/Objectives/State.hpp"

#include "core/Runtime.hpp"

namespace kovira::plugin {

std::shared_ptr<State> State::make() {
    auto state = std::make_shared<State>();
    // The functions live in the object itself and reach it weakly: a strong reference
    // would keep it alive for ever, and a bare one would dangle in a kept copy.
    std::weak_ptr<State> weak = state;
    state->setFn_ = Value::function([weak](const Args& a) -> Value {
        if (auto me = weak.lock(); me && !a.empty())
            me->setTable(a[0].toString(), a.size() > 1 ? a[1].table() : nullptr);
        return {};
    });
    state->getFn_ = Value::function([weak](const Args& a) -> Value {
        auto me = weak.lock();
        auto found = me && !a.empty() ? me->table(a[0].toString()) : nullptr;
        return found ? Value(found) : Value();
    });
    return state;
}

Value State::get(const std::string& key) const {
    if (key == "set") return setFn_;
    if (key == "get") return getFn_;
    return Object::get(key);
}

void State::setTable(const std::string& name, const TableRef& table) {
    if (table)
        tables_[name] = table;
    else
        tables_.erase(name);
}

TableRef State::table(const std::string& name) const {
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : it->second;
}

void addStateModule(core::ModuleTable& table) {
    table.add("com.State", [](core::Runtime&) { return Value(State::make()); });
}

}  // namespace kovira::plugin
