#include "platform/CredentialStore.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/Platform.hpp"

namespace kovira::platform {

namespace {

SecretSchema schemaNamed(const char* name) {
    return {name,
            SECRET_SCHEMA_NONE,
            {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr};
}

/// The schema the game keeps its values under, named after its application id.
const SecretSchema* schema() {
    static const SecretSchema s = schemaNamed("com.kovira.Kovira.Credentials");
    return &s;
}

/// The schema earlier versions kept them under: still read, so that a stored token
/// survives the update, and cleared when the value is stored again.
const SecretSchema* earlierSchema() {
    static const SecretSchema s = schemaNamed("org.kovira.Credentials");
    return &s;
}

class SecretService : public CredentialStore::Backend {
  public:
    bool available() override {
        // Without a session bus libsecret would try to start one; there is no keyring then.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return !broken_ && bus && *bus;
    }
    std::optional<std::string> get(const std::string& name) override {
        for (const SecretSchema* under : {schema(), earlierSchema()}) {
            GError* error = nullptr;
            gchar* value = secret_password_lookup_sync(under, nullptr, &error, "name", name.c_str(), nullptr);
            if (error) {
                g_error_free(error);
                broken_ = true;
                return std::nullopt;
            }
            if (!value) continue;
            std::string out = value;
            secret_password_free(value);
            return out;
        }
        return std::nullopt;
    }
    bool set(const std::string& name, const std::string& value) override {
        GError* error = nullptr;
        const std::string label = "Kovira " + name;
        const gboolean ok =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                       nullptr, &error, "name", name.c_str(), nullptr);
        if (error) {
            g_error_free(error);
            broken_ = true;
            return false;
        }
        // The value now lives under the current schema; an earlier copy would only go stale.
        if (ok) secret_password_clear_sync(earlierSchema(), nullptr, nullptr, "name", name.c_str(), nullptr);
        return ok;
    }
    bool remove(const std::string& name) override {
        // Under both schemas: `get` would find an earlier copy again.
        for (const SecretSchema* under : {schema(), earlierSchema()}) {
            GError* error = nullptr;
            secret_password_clear_sync(under, nullptr, &error, "name", name.c_str(), nullptr);
            if (error) {
                g_error_free(error);
                broken_ = true;
                return false;
            }
        }
        return true;
    }

  private:
    bool broken_ = false;  // a failed call: the service is not there for this run
};

}  // namespace

std::unique_ptr<CredentialStore::Backend> CredentialStore::secretService() {
    return std::make_unique<SecretService>();
}

CredentialStore::CredentialStore(Platform& platform) : platform_(platform), backend_(secretService()) {}

CredentialStore::~CredentialStore() = default;

void CredentialStore::setBackend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
    // A new backend gets its own notice if it turns out to be unreachable.
    saidUnreachable_ = false;
}

CredentialStore::Backend* CredentialStore::usable() {
    if (backend_ && backend_->available()) return backend_.get();
    if (!saidUnreachable_)
        platform_.console().notice(
            "Credentials: no protected credential store is reachable; the authorisation is kept for this run "
            "only "
            "and will be asked again at the next start");
    saidUnreachable_ = true;
    return nullptr;
}

std::optional<std::string> CredentialStore::get(const std::string& name) {
    platform_.reportCall("credentials", "get", Table::record({{"name", name}}));
    // The map comes first because a value there is newer than whatever the backend may still hold
    // under that name.
    if (auto it = process_.find(name); it != process_.end()) return it->second;
    if (Backend* b = usable()) return b->get(name);
    return std::nullopt;
}

void CredentialStore::set(const std::string& name, const std::string& value) {
    platform_.reportCall("credentials", "set", Table::record({{"name", name}}));
    if (Backend* b = usable(); b && b->set(name, value)) {
        // Without this an older fallback value would hide the one just stored, since `get` reads
        // the map first.
        process_.erase(name);
        return;
    }
    if (backend_ && !backend_->available()) usable();  // a store that just failed: say so once
    process_[name] = value;
}

void CredentialStore::remove(const std::string& name) {
    platform_.reportCall("credentials", "remove", Table::record({{"name", name}}));
    process_.erase(name);
    if (Backend* b = usable(); b && !b->remove(name))
        platform_.console().notice("Credentials: " + name + " could not be deleted from the protected store");
}

}  // namespace kovira::platform
