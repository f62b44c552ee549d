#pragma once
// The protected credential store: secrets (an access token and its secret) kept by the
// desktop's Secret Service (libsecret) under the game's own schema, one item per name.
// Where no Secret Service is reachable (no session bus, no keyring), values are kept
// for the running process only and a console line says once that they will be asked
// for again at the next start. Nothing here is ever written to a plain file, printed or
// traced: calls are reported to the platform's call observer with the name only.
//
// Tests put a fake store behind the same seam (setBackend).

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kovira::platform {

class Platform;

class CredentialStore {
  public:
    /// Where the values live.
    class Backend {
      public:
        virtual ~Backend() = default;
        /// Whether the store can be used now.
        virtual bool available() = 0;
        virtual std::optional<std::string> get(const std::string& name) = 0;
        /// False when the value could not be kept.
        virtual bool set(const std::string& name, const std::string& value) = 0;
        /// Deletes the value kept under `name` (none kept is no failure); false when it could not.
        virtual bool remove(const std::string& name) = 0;
    };

    explicit CredentialStore(Platform& platform);
    ~CredentialStore();

    /// The value kept under `name`, absent when there is none.
    std::optional<std::string> get(const std::string& name);
    /// Keeps `value` under `name`: in the protected store, else for this process only.
    void set(const std::string& name, const std::string& value);
    /// Deletes the value under `name` from the protected store and from this process.
    void remove(const std::string& name);

    /// Replaces the protected store (tests: a fake one).
    void setBackend(std::unique_ptr<Backend> backend);

    /// The desktop's Secret Service.
    static std::unique_ptr<Backend> secretService();

  private:
    Backend* usable();

    Platform& platform_;
    std::unique_ptr<Backend> backend_;
    std::map<std::string, std::string> process_;  // only when no protected store is reachable
    bool saidUnreachable_ = false;
};

}  // namespace kovira::platform
