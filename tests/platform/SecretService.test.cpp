// The credential store's Secret Service back end against a real keyring. It runs only
// inside tests/support/with-keyring.sh (a private session bus and a scratch, unlocked
// keyring), never against the keyring of the developer's own session.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/CredentialStore.hpp"

namespace {

bool inScratchKeyring() {
    const char* flag = std::getenv("KOVIRA_TEST_KEYRING");
    return flag && std::string(flag) == "1";
}

const SecretSchema earlier = {
    "org.kovira.Credentials",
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

std::optional<std::string> lookupEarlier(const char* name) {
    gchar* v = secret_password_lookup_sync(&earlier, nullptr, nullptr, "name", name, nullptr);
    if (!v) return std::nullopt;
    std::string out = v;
    secret_password_free(v);
    return out;
}

}  // namespace

TEST(SecretService, AValueStoredByAnEarlierVersionIsReadThenMovedToTheCurrentSchema) {
    if (!inScratchKeyring()) GTEST_SKIP() << "needs the scratch keyring of tests/support/with-keyring.sh";
    ASSERT_TRUE(secret_password_store_sync(&earlier, SECRET_COLLECTION_DEFAULT, "Kovira token", "old-token",
                                           nullptr, nullptr, "name", "token", nullptr));
    auto store = kovira::platform::CredentialStore::secretService();
    ASSERT_TRUE(store->available());
    EXPECT_EQ(store->get("token"), std::optional<std::string>("old-token"));
    EXPECT_EQ(store->get("other"), std::nullopt);

    ASSERT_TRUE(store->set("token", "new-token"));
    EXPECT_EQ(store->get("token"), std::optional<std::string>("new-token"));
    // The earlier copy is gone, so it can never come back as a stale value.
    EXPECT_EQ(lookupEarlier("token"), std::nullopt);
    // A new value never lands under the earlier schema.
    ASSERT_TRUE(store->set("second", "v"));
    EXPECT_EQ(lookupEarlier("second"), std::nullopt);
    EXPECT_EQ(store->get("second"), std::optional<std::string>("v"));
}

TEST(SecretService, ARemovedValueIsGoneUnderBothSchemas) {
    if (!inScratchKeyring()) GTEST_SKIP() << "needs the scratch keyring of tests/support/with-keyring.sh";
    auto store = kovira::platform::CredentialStore::secretService();
    ASSERT_TRUE(store->available());
    ASSERT_TRUE(store->set("kept", "kept-value"));
    ASSERT_TRUE(store->set("gone", "new-gone"));
    // And a copy an earlier version left under its schema beside the current one.
    ASSERT_TRUE(secret_password_store_sync(&earlier, SECRET_COLLECTION_DEFAULT, "Kovira gone", "old-gone",
                                           nullptr, nullptr, "name", "gone", nullptr));
    ASSERT_TRUE(store->remove("gone"));
    EXPECT_EQ(store->get("gone"), std::nullopt);
    EXPECT_EQ(lookupEarlier("gone"), std::nullopt);
    EXPECT_TRUE(store->remove("never-kept")) << "nothing kept is no failure";
    EXPECT_EQ(store->get("kept"), std::optional<std::string>("kept-value"));
}
