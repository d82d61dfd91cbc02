// The Secret Service backend against the real keyring (run under scripts/test-env.sh),
// including items that another tool wrote with libsecret directly.

#include "credentials/credential_store.h"
#include "secret_store.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <vector>

namespace kavri::platform::credentials {
namespace {

// How another program would write an item under one of our target names.
const SecretSchema kForeignSchema = {
    "org.example.OtherTool",
    SECRET_SCHEMA_NONE,
    {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// Finds items by target name whatever schema wrote them.
const SecretSchema kAnySchema = {
    "any",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

void write_foreign(const std::string& target, const std::vector<std::uint8_t>& blob) {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(blob.data()),
                                          static_cast<gssize>(blob.size()), "application/octet-stream");
    gboolean ok = secret_password_store_binary_sync(&kForeignSchema, SECRET_COLLECTION_DEFAULT, "foreign", value,
                                                    nullptr, &error, "target", target.c_str(), nullptr);
    secret_value_unref(value);
    ASSERT_TRUE(ok) << (error ? error->message : "");
}

std::vector<std::uint8_t> read_bytes(const std::string& target) {
    auto r = read_generic(target);
    if (auto* f = std::get_if<Failure>(&r)) {
        ADD_FAILURE() << "read failed with code " << f->code << ": " << f->detail;
        return {};
    }
    const auto& b = std::get<SecretBytes>(r);
    return {b.data(), b.data() + b.size()};
}

TEST(SecretServiceCredentials, BlobRoundTripsUnchanged) {
    const std::vector<std::vector<std::uint8_t>> blobs = {
        {'a', 0, 'b', 0},
        {0, 0, 0xFF, 0xFE, 0x00, 0xD8},  // zero bytes and non-text bytes survive
        {1, 2, 3},
    };
    for (const auto& blob : blobs) {
        SCOPED_TRACE(testing::PrintToString(blob));
        SecretBytes bytes(blob.data(), blob.size());
        auto w = write_generic({"blob.com.kavri.app", "blob", "test"}, bytes);
        ASSERT_FALSE(w.has_value()) << w->detail;
        EXPECT_EQ(read_bytes("blob.com.kavri.app"), blob);
    }
    EXPECT_FALSE(delete_generic("blob.com.kavri.app").has_value());
    auto gone = read_generic("blob.com.kavri.app");
    ASSERT_TRUE(std::holds_alternative<Failure>(gone));
    EXPECT_EQ(std::get<Failure>(gone).code, kErrorNotFound);
    ASSERT_TRUE(delete_generic("blob.com.kavri.app").has_value());
    EXPECT_EQ(delete_generic("blob.com.kavri.app")->code, kErrorNotFound);
}

TEST(SecretServiceCredentials, StoredItemCarriesTargetAndUser) {
    auto made = shell::secret_entry("shownKey");
    auto& entry = std::get<shell::SecretEntry>(made);
    ASSERT_FALSE(shell::store_secret(entry, "value").has_value());

    GError* error = nullptr;
    GList* items = secret_password_search_sync(&kAnySchema, SECRET_SEARCH_ALL, nullptr, &error, "target",
                                               "shownKey.com.kavri.app", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(items), 1u);
    auto* item = static_cast<SecretRetrievable*>(items->data);
    GHashTable* attrs = secret_retrievable_get_attributes(item);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "target")), "shownKey.com.kavri.app");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "user")), "shownKey");
    gchar* label = secret_retrievable_get_label(item);
    EXPECT_STREQ(label, "shownKey.com.kavri.app");
    g_free(label);
    g_hash_table_unref(attrs);
    g_list_free_full(items, g_object_unref);
    EXPECT_FALSE(shell::delete_secret(entry).has_value());
}

TEST(SecretServiceCredentials, BlobsThatAreNotUtf16ReadAsBadEncoding) {
    struct Case {
        const char* account;
        std::vector<std::uint8_t> blob;
    };
    const std::vector<Case> cases = {
        {"odd_size", {'a', 0, 'b'}},
        {"one_byte", {'x'}},
        {"lone_surrogate", {'a', 0, 0x3D, 0xD8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto entry = std::get<shell::SecretEntry>(shell::secret_entry(c.account));
        write_foreign(entry.target, c.blob);
        auto r = shell::read_secret(entry);
        ASSERT_TRUE(std::holds_alternative<shell::SecretError>(r));
        EXPECT_EQ(std::get<shell::SecretError>(r).kind, shell::SecretError::Kind::BadEncoding);
        EXPECT_EQ(std::get<shell::SecretError>(r).text, "Data is not UTF-8 encoded");
        // The foreign item is found by its target name alone and can be deleted.
        EXPECT_FALSE(shell::delete_secret(entry).has_value());
    }
}

TEST(SecretServiceCredentials, ForeignUtf16ItemReadsAsText) {
    auto entry = std::get<shell::SecretEntry>(shell::secret_entry("foreign_ok"));
    write_foreign(entry.target, {'h', 0, 0xE9, 0, 'y', 0});
    auto r = shell::read_secret(entry);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "h\xC3\xA9y");
    EXPECT_FALSE(shell::delete_secret(entry).has_value());
}

TEST(SecretServiceCredentials, StoreReplacesAnItemAnotherToolWrote) {
    auto entry = std::get<shell::SecretEntry>(shell::secret_entry("foreign_replaced"));
    write_foreign(entry.target, {'o', 0, 'l', 0, 'd', 0});
    ASSERT_FALSE(shell::store_secret(entry, "new").has_value());
    for (int i = 0; i < 3; ++i) {
        auto r = shell::read_secret(entry);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_EQ(std::get<std::string>(r), "new");
    }
    EXPECT_FALSE(shell::delete_secret(entry).has_value());
    auto gone = shell::read_secret(entry);
    ASSERT_TRUE(std::holds_alternative<shell::SecretError>(gone));
    EXPECT_EQ(std::get<shell::SecretError>(gone).kind, shell::SecretError::Kind::NoEntry);
}

}  // namespace
}  // namespace kavri::platform::credentials
