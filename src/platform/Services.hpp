#pragma once
// Bridges to the outside services a phone build talks to: the game network (Game
// Center, Google Play game services), analytics and adverts. Every call is reported to
// the platform's call observer (the runner's trace) on every device profile.
//
// Game network: the desktop has no game service of its own, so the local game service
// (LocalGameService) answers it; under the iOS and Android profiles the calls are
// recorded as their bridges would make them and answered by the same local service, so
// that every path of the game's use of the service runs here. A test's own responder
// (setGameNetworkResponder) replaces the local service. The simulator has no game
// network: its calls are only reported.
//
// Analytics and adverts: recorded under the iOS and Android profiles, so that start-up,
// the game scene and the game-over screen can be checked against what they ask of the
// services; elsewhere only reported.

#include <functional>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::platform {

class Platform;
class LocalGameService;

/// One call made to a service bridge.
struct ServiceCall {
    std::string service;  ///< "gameNetwork", "analytics", "ads"
    std::string operation;
    TableRef arguments;  ///< the call's arguments by name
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
    /// Opens the service's own view ("leaderboards", "achievements"); `options.listener`
    /// is called when it closes.
    void gameNetworkShow(const std::string& kind, const TableRef& options);

    // --- analytics -----------------------------------------------------------------------
    void analyticsInit(const std::string& key);
    void analyticsLog(const std::string& event, const TableRef& params);

    // --- adverts -------------------------------------------------------------------------
    void adsInit(const std::string& provider, const std::string& appId, Reply listener = {});
    void adsShow(const std::string& kind, const TableRef& params);
    void adsHide();

    /// Whether this device has the phones' analytics and advert services (iOS or Android).
    bool available() const;
    /// Whether game-network calls are answered: on iOS, Android and a desktop device,
    /// not on the simulator.
    bool gameNetworkAvailable() const;
    /// The service answering the game network when no test responder is set.
    LocalGameService& localGameService();
    /// Every call kept so far: game-network calls where they are answered, analytics and
    /// adverts on the phones.
    const std::vector<ServiceCall>& calls() const { return calls_; }
    /// Calls of one service and operation.
    std::vector<ServiceCall> calls(const std::string& service, const std::string& operation) const;

    /// Lets a test answer game-network calls in place of the local service: given the
    /// operation and its arguments, it gives the reply event (or null for none). Replies
    /// arrive at the next frame; a reply to "show" goes to the options' listener.
    void setGameNetworkResponder(std::function<TableRef(const ServiceCall&)> responder) {
        responder_ = std::move(responder);
    }

  private:
    bool record(const std::string& service, const std::string& operation, TableRef args);
    bool recordGameNetwork(const std::string& operation, TableRef args);
    /// The responder's or the local service's reply to the last kept call, handed to
    /// `reply` at the next frame.
    void answer(const Reply& reply);

    Platform& platform_;
    std::vector<ServiceCall> calls_;
    std::function<TableRef(const ServiceCall&)> responder_;
};

}  // namespace kovira::platform
