// The store when the credential service cannot be reached at all (Linux: no
// session bus). Its own program, so no earlier test has connected already.

#include "credentials/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavri::platform::credentials {
namespace {

TEST(SecretStoreUnreachable, EveryOperationReportsNoStorageAccess) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavri-test-bus", 1);
    const std::string prefix = "Couldn't access platform secure storage: ";
    auto entry = std::get<SecretEntry>(secret_entry("unreachable"));

    auto stored = store_secret(entry, "secret value");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind, SecretError::Kind::NoStorageAccess);
    EXPECT_EQ(stored->text.rfind(prefix, 0), 0u) << stored->text;
    EXPECT_GT(stored->text.size(), prefix.size());
    EXPECT_EQ(stored->text.find("secret value"), std::string::npos);

    auto read = read_secret(entry);
    ASSERT_TRUE(std::holds_alternative<SecretError>(read));
    EXPECT_EQ(std::get<SecretError>(read).kind, SecretError::Kind::NoStorageAccess);

    auto deleted = delete_secret(entry);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->kind, SecretError::Kind::NoStorageAccess);
}

}  // namespace
}  // namespace kavri::platform::credentials
