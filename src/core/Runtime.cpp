/*
 * Carries the shared state of one game. Its centre is require, which builds a module through its
 * factory, caches the value and returns that same value until unrequire forgets it. Names resolve
 * through globals, `u` and constants in turn, so an earlier place hides a later one.
 */
#include "core/Runtime.hpp"

#include <set>

#include "core/Constants.hpp"

namespace kovira::core {

const ModuleFactory* ModuleTable::find(const std::string& path) const {
    auto it = factories_.find(path);
    return it == factories_.end() ? nullptr : &it->second;
}

Value Namespace::get(const std::string& key) const {
    // Made on each read, not stored: a namespace holding a shared pointer to itself would never be
    // freed.
    if (key == "u") return Value(std::const_pointer_cast<Object>(shared_from_this()));
    return Object::get(key);
}

Runtime::Runtime(platform::Platform& platform, ModuleTable modules, Paths paths)
    : platform_(platform),
      modules_(std::move(modules)),
      paths_(std::move(paths)),
      globals_(Table::make()),
      u_(std::make_shared<Namespace>()),
      registry_(std::make_unique<Registry>(*this)) {
    // The platform's own services (the local game service) keep their files beside the game's.
    platform_.setDocumentsDirectory(paths_.documents);
}

// Defined here because Registry is still incomplete at the class definition, and unique_ptr needs
// the full type to delete it.
Runtime::~Runtime() = default;

void Runtime::setConstants(std::shared_ptr<Constants> c) {
    constants_ = std::move(c);
    u_->set("_C", Value(constants_));
}

Value Runtime::lookup(const std::string& name) const {
    Value v = globals_->get(name);
    if (!v.isNil()) return v;
    v = u_->get(name);
    if (!v.isNil()) return v;
    return constant(name);
}

Value Runtime::constant(const std::string& name) const {
    return constants_ ? constants_->get(name) : Value();
}

Value Runtime::require(const std::string& path) {
    auto it = loaded_.find(path);
    if (it != loaded_.end()) return it->second;
    const ModuleFactory* factory = modules_.find(path);
    if (!factory) throw std::runtime_error("module '" + path + "' not found");
    // A module that asks for itself while it is being built would recurse for ever.
    static thread_local std::set<std::pair<const Runtime*, std::string>> building;
    // The runtime is part of the key, so two games on one thread can build the same path without a
    // false loop.
    auto key = std::make_pair(static_cast<const Runtime*>(this), path);
    if (!building.insert(key).second) throw std::runtime_error("loop while loading module '" + path + "'");
    Value v;
    try {
        v = (*factory)(*this);
    } catch (...) {
        // Cleared on failure too, so a later require tries again instead of reporting a loop.
        building.erase(key);
        throw;
    }
    building.erase(key);
    loaded_[path] = v;
    return v;
}

int Runtime::randomInt(int lo, int hi) {
    // The distribution requires lo <= hi; (6, 1) is drawn as (1, 6).
    if (hi < lo) std::swap(lo, hi);
    return std::uniform_int_distribution<int>(lo, hi)(random_);
}

}  // namespace kovira::core
