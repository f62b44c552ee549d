#include "platform/Services.hpp"

#include "platform/Platform.hpp"

namespace kovira::platform {

Services::Services(Platform& platform) : platform_(platform) {}

bool Services::available() const {
    const auto& name = platform_.device().platformName;
    return name == "iphone os" || name == "android";
}

bool Services::record(const std::string& service, const std::string& operation, TableRef args) {
    if (!args) args = Table::make();
    platform_.reportCall(service, operation, args);
    if (!available()) return false;
    calls_.push_back({service, operation, std::move(args)});
    return true;
}

void Services::answer(const ServiceCall& call, const Reply& reply) {
    if (!reply || !responder_) return;
    TableRef event = responder_(call);
    if (!event) return;
    platform_.postToMainThread([reply, event] { reply(event); });
}

void Services::gameNetworkInit(const std::string& provider, Reply reply) {
    if (!record("gameNetwork", "init", Table::record({{"provider", provider}}))) return;
    answer(calls_.back(), reply);
}

void Services::gameNetworkRequest(const std::string& command, const TableRef& params, Reply reply) {
    auto args = params ? params->shallowCopy() : Table::make();
    args->set("command", command);
    if (!record("gameNetwork", "request", args)) return;
    answer(calls_.back(), reply);
}

void Services::gameNetworkShow(const std::string& kind, const TableRef& options) {
    auto args = options ? options->shallowCopy() : Table::make();
    args->set("kind", kind);
    record("gameNetwork", "show", args);
}

void Services::analyticsInit(const std::string& key) {
    // The key is an account value: it is kept out of what the bridge records.
    record("analytics", "init", Table::record({{"configured", !key.empty()}}));
}

void Services::analyticsLog(const std::string& event, const TableRef& params) {
    record("analytics", "log", Table::record({{"event", event}, {"params", params ? params : Table::make()}}));
}

void Services::adsInit(const std::string& provider, const std::string& appId, Reply) {
    record("ads", "init", Table::record({{"provider", provider}, {"configured", !appId.empty()}}));
}

void Services::adsShow(const std::string& kind, const TableRef& params) {
    auto args = params ? params->shallowCopy() : Table::make();
    args->set("kind", kind);
    record("ads", "show", args);
}

void Services::adsHide() { record("ads", "hide", Table::make()); }

std::vector<ServiceCall> Services::calls(const std::string& service, const std::string& operation) const {
    std::vector<ServiceCall> out;
    for (const auto& c : calls_)
        if (c.service == service && c.operation == operation) out.push_back(c);
    return out;
}

}  // namespace kovira::platform
