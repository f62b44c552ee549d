#pragma once
// A one-shot HTTP listener on 127.0.0.1 for the redirect that ends a sign-in made in
// the system browser: the service's page sends the browser on to this listener's
// address, and the listener hands the full address (with its query) to the game.
//
// It binds 127.0.0.1 only, at a port the system chooses, and answers from the frame
// loop without ever blocking it: the sockets are non-blocking and looked at once a
// frame (frame stage Input). A client cannot hold it: a request may be at most
// kMaxRequestBytes up to the end of its headers and must be complete within the read
// timeout, and at most kMaxConnections are served at once (further ones wait in the
// system's queue).
//
// Only one request is taken: a GET of exactly `path` whose query holds `tokenName`
// once, with the value `token`. It is answered with a short page showing `page` and
// the listener closes; every other request (another path or method, a wrong or missing
// token, a request too large or broken) is answered 400 and otherwise ignored. The
// listener also closes after its lifetime (then `expired` is called) and when it is
// destroyed. The address it was reached at is never printed or traced (its query holds
// the token).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kovira::platform {

class Platform;

class LoopbackRedirect {
  public:
    static constexpr double kLifetimeMs = 5 * 60 * 1000;
    static constexpr double kReadTimeoutMs = 5000;
    static constexpr std::size_t kMaxRequestBytes = 8192;
    static constexpr std::size_t kMaxConnections = 8;

    struct Options {
        std::string path;       ///< the one path answered, "/" included ("/kovira-signed-in")
        std::string tokenName;  ///< the query key that must hold `token` ("oauth_token")
        std::string token;
        std::string page;  ///< the text the browser shows after the good request (plain text)
        double lifetimeMs = kLifetimeMs;
        double readTimeoutMs = kReadTimeoutMs;  ///< per connection, from its acceptance
    };
    /// Hears the full address of the good request ("http://127.0.0.1:<port><path>?<query>").
    using Arrived = std::function<void(const std::string& address)>;
    using Expired = std::function<void()>;

    /// Starts listening; null (said on the console) when no socket could be opened.
    static std::unique_ptr<LoopbackRedirect> open(Platform& platform, Options options, Arrived arrived,
                                                  Expired expired);
    /// Closes the listener and every connection still open.
    ~LoopbackRedirect();
    LoopbackRedirect(const LoopbackRedirect&) = delete;
    LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

    /// "http://127.0.0.1:<port><path>": where the browser is to be sent.
    const std::string& address() const;
    int port() const;
    /// Whether it still takes connections.
    bool isOpen() const;
    /// Closes it now (nothing is called).
    void close();

    struct State;

  private:
    explicit LoopbackRedirect(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace kovira::platform
