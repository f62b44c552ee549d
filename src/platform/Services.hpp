#pragma once
// Bridges to the outside services a phone build talks to: the game network (Game
// Center, Google Play game services), analytics and adverts. The desktop has none of
// them, so there every call does nothing. Under the iOS and Android device profiles
// the calls are recorded, so that start-up, the game scene and the game-over screen
// can be checked against what they ask of the services; a test may also answer
// game-network requests as the service would.

#include <functional>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::platform {

class Platform;

/// One call made to a service bridge.
struct ServiceCall {
    std::string service;  ///< "gameNetwork", "analytics", "ads"
    std::string operation;
    TableRef arguments;   ///< the call's arguments by name
};

class Services {
public:
    explicit Services(Platform& platform);

    using Reply = std::function<void(const TableRef& event)>;

    // --- game network ------------------------------------------------------------------
    /// Starts the game service with a provider ("gamecenter", "google"); `reply` hears
    /// the service's answer (a signed-in player, a connection state).
    void gameNetworkInit(const std::string& provider, Reply reply);
    /// A request such as "setHighScore", "unlockAchievement" or "login".
    void gameNetworkRequest(const std::string& command, const TableRef& params, Reply reply = {});
    /// Opens the service's own view ("leaderboards", "achievements").
    void gameNetworkShow(const std::string& kind, const TableRef& options);

    // --- analytics -----------------------------------------------------------------------
    void analyticsInit(const std::string& key);
    void analyticsLog(const std::string& event, const TableRef& params);

    // --- adverts -------------------------------------------------------------------------
    void adsInit(const std::string& provider, const std::string& appId, Reply listener = {});
    void adsShow(const std::string& kind, const TableRef& params);
    void adsHide();

    /// Whether this device has the services (iOS or Android).
    bool available() const;
    /// Every call made so far (empty on the desktop).
    const std::vector<ServiceCall>& calls() const { return calls_; }
    /// Calls of one service and operation.
    std::vector<ServiceCall> calls(const std::string& service, const std::string& operation) const;

    /// Lets a test answer game-network calls: given the operation and its arguments, it
    /// gives the reply event (or null for none). Replies arrive at the next frame.
    void setGameNetworkResponder(std::function<TableRef(const ServiceCall&)> responder) {
        responder_ = std::move(responder);
    }

private:
    bool record(const std::string& service, const std::string& operation, TableRef args);
    void answer(const ServiceCall& call, const Reply& reply);

    Platform& platform_;
    std::vector<ServiceCall> calls_;
    std::function<TableRef(const ServiceCall&)> responder_;
};

}  // namespace kovira::platform
