/*
 * Each public call is packed into a table of named arguments, reported to the platform's call
 * observer, and kept in calls_ only where the device profile allows it. A kept game-network call
 * goes on to answer(), which takes the newest entry of calls_, gets an event from the responder or
 * the local service, and posts it to the main thread. Analytics and advert calls end at the
 * record.
 */
#include "platform/Services.hpp"

#include "platform/LocalGameService.hpp"
#include "platform/Platform.hpp"

namespace kovira::platform {

Services::Services(Platform& platform) : platform_(platform) {}

bool Services::available() const {
    const auto& name = platform_.device().platformName;
    return name == "iphone os" || name == "android";
}

bool Services::gameNetworkAvailable() const {
    // A desktop device passes here on its environment alone, though available() is false for it; a
    // phone profile passes whatever its environment is.
    return available() || platform_.device().environment != "simulator";
}

LocalGameService& Services::localGameService() { return LocalGameService::of(platform_); }

bool Services::recordGameNetwork(const std::string& operation, TableRef args) {
    // A null table becomes an empty one, so neither the observer nor calls_ is handed a null.
    if (!args) args = Table::make();
    platform_.reportCall("gameNetwork", operation, args);
    if (!gameNetworkAvailable()) return false;
    calls_.push_back({"gameNetwork", operation, std::move(args)});
    return true;
}

bool Services::record(const std::string& service, const std::string& operation, TableRef args) {
    if (!args) args = Table::make();
    platform_.reportCall(service, operation, args);
    if (!available()) return false;
    calls_.push_back({service, operation, std::move(args)});
    return true;
}

// Call this straight after recordGameNetwork() has returned true: calls_.back() is taken to be the
// call to answer and needs a non-empty list. The entry is copied because a responder that makes
// another call may make calls_ reallocate.
void Services::answer(const Reply& reply) {
    // The call is served even when nobody waits for the reply: the local service keeps
    // every score whether or not the game listens.
    const ServiceCall call = calls_.back();
    TableRef event = responder_ ? responder_(call) : localGameService().answer(call);
    if (!event || !reply) return;
    platform_.postToMainThread([reply, event] { reply(event); });
}

void Services::gameNetworkInit(const std::string& provider, Reply reply) {
    if (!recordGameNetwork("init", Table::record({{"provider", provider}}))) return;
    answer(reply);
}

void Services::gameNetworkRequest(const std::string& command, const TableRef& params, Reply reply) {
    // The name is set on a copy, so the caller's table does not gain a "command" entry; one
    // already in params is replaced in the copy.
    auto args = params ? params->shallowCopy() : Table::make();
    args->set("command", command);
    if (!recordGameNetwork("request", args)) return;
    answer(reply);
}

void Services::gameNetworkShow(const std::string& kind, const TableRef& options) {
    auto args = options ? options->shallowCopy() : Table::make();
    args->set("kind", kind);
    if (!recordGameNetwork("show", args)) return;
    // Without a listener function the Reply is empty: the call is still served, but nothing is
    // posted.
    const Value listener = args->get("listener");
    answer(listener.isFunction() ? Reply([this, listener](const TableRef& event) {
        platform_.protect("game service view listener", [&] { listener.call({Value(event)}); });
    })
                                 : Reply());
}

void Services::analyticsInit(const std::string& key) {
    // The key is an account value: it is kept out of what the bridge records.
    record("analytics", "init", Table::record({{"configured", !key.empty()}}));
}

void Services::analyticsLog(const std::string& event, const TableRef& params) {
    record("analytics", "log",
           Table::record({{"event", event}, {"params", params ? params : Table::make()}}));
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
