// The Secret Service backend against the real keyring (run under scripts/test-env.sh),
// including items that another tool wrote with libsecret directly.

#include "credentials/credential_store.h"
#include "credentials/secret_store.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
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

// Stores blob under kForeignSchema, with only a target attribute and the label "foreign",
// bypassing write_generic, so tests can plant items the store did not make. A failed store fails
// the test through ASSERT_TRUE, which returns from this helper only; the caller carries on.
void write_foreign(const std::string& target, const std::vector<std::uint8_t>& blob) {
    GError* error = nullptr;
    // The size is passed explicitly, so zero bytes inside blob are kept instead of ending the
    // value.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(blob.data()),
                                          static_cast<gssize>(blob.size()), "application/octet-stream");
    gboolean ok = secret_password_store_binary_sync(&kForeignSchema, SECRET_COLLECTION_DEFAULT, "foreign", value,
                                                    nullptr, &error, "target", target.c_str(), nullptr);
    secret_value_unref(value);
    ASSERT_TRUE(ok) << (error ? error->message : "");
}

// The password scripts/test-env.sh unlocks the test keyring with.
constexpr const char* kKeyringPassword = "kavri-test";

// Locks the default collection for as long as it lives, then unlocks it again with the
// keyring's password (gnome-keyring's own unlock call, which shows no prompt), so that
// the other tests find the keyring as they expect.
class LockedDefaultCollection {
public:
    // Stops at the first object it can't get and records a non-fatal failure, leaving ok_ false.
    // The test's ASSERT_TRUE(lock.ok()) then ends the test.
    LockedDefaultCollection() {
        GError* error = nullptr;
        service_ = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service_) {
            ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "");
            return;
        }
        collection_ = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      nullptr, &error);
        if (!collection_) {
            ADD_FAILURE() << "no default collection: " << (error ? error->message : "");
            return;
        }
        // A one-element GList on the stack names the collection to lock. Only the list returned in
        // locked is owned here and freed.
        GList objects = {collection_, nullptr, nullptr};
        GList* locked = nullptr;
        secret_service_lock_sync(service_, &objects, nullptr, &locked, &error);
        // Success needs both no error and exactly one object reported as locked.
        ok_ = error == nullptr && g_list_length(locked) == 1;
        if (!ok_) ADD_FAILURE() << "could not lock the default collection: " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_list_free_full(locked, g_object_unref);
    }

    // Unlocks whenever the collection was found, even if locking failed, so later tests find the
    // keyring unlocked. The collection is released before the service it came from.
    ~LockedDefaultCollection() {
        if (collection_) {
            unlock();
            g_object_unref(collection_);
        }
        if (service_) g_object_unref(service_);
    }

    bool ok() const { return ok_; }

private:
    // Opens a "plain" session directly over D-Bus. It then calls UnlockWithMasterPassword on the
    // collection's object path with a secret made of the session, empty parameters,
    // kKeyringPassword as the value, and the content type text/plain.
    void unlock() {
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service_));
        GError* error = nullptr;
        GVariant* opened = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!opened) {
            ADD_FAILURE() << "OpenSession: " << error->message;
            g_error_free(error);
            return;
        }
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        // &o borrows the session path from opened, so opened has to stay alive until the unlock
        // call is done; it is unreffed last.
        g_variant_get(opened, "(v&o)", &output, &session);
        // These are floating variants; the @ay arguments to g_variant_new consume them, so they
        // are not unreffed here.
        GVariant* empty = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* password = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword,
                                                       std::strlen(kKeyringPassword), 1);
        GVariant* done = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o(o@ay@ays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection_)), session, empty,
                          password, "text/plain"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (done) {
            g_variant_unref(done);
        } else {
            ADD_FAILURE() << "could not unlock the default collection again: " << error->message;
            g_error_free(error);
        }
        // The value extracted with "v" is a new reference, so it must be released here.
        g_variant_unref(output);
        g_variant_unref(opened);
    }

    SecretService* service_ = nullptr;
    SecretCollection* collection_ = nullptr;
    bool ok_ = false;
};

// Copies the blob into a vector so it can be compared. A Failure adds a non-fatal failure and
// returns an empty vector, which then fails the caller's comparison.
std::vector<std::uint8_t> read_bytes(const std::string& target) {
    auto r = read_generic(target);
    if (auto* f = std::get_if<Failure>(&r)) {
        ADD_FAILURE() << "read failed with code " << f->code << ": " << f->detail;
        return {};
    }
    const auto& b = std::get<SecretBytes>(r);
    return {b.data(), b.data() + b.size()};
}

// Each blob goes to the same target in turn, so each write also replaces the one before it. The
// read after each write must return exactly the written bytes, zero bytes included.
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
    // After one delete the item is gone: both the read and any further delete report
    // kErrorNotFound, not success.
    EXPECT_FALSE(delete_generic("blob.com.kavri.app").has_value());
    auto gone = read_generic("blob.com.kavri.app");
    ASSERT_TRUE(std::holds_alternative<Failure>(gone));
    EXPECT_EQ(std::get<Failure>(gone).code, kErrorNotFound);
    ASSERT_TRUE(delete_generic("blob.com.kavri.app").has_value());
    EXPECT_EQ(delete_generic("blob.com.kavri.app")->code, kErrorNotFound);
}

TEST(SecretServiceCredentials, StoredItemCarriesTargetAndUser) {
    // secret_entry builds the target as the account, a dot, then the service name; the search
    // below looks for that full name.
    auto made = secret_entry("shownKey");
    auto& entry = std::get<SecretEntry>(made);
    ASSERT_FALSE(store_secret(entry, "value").has_value());

    GError* error = nullptr;
    // kAnySchema ignores schema names, so the item is found by its target attribute whatever
    // schema wrote it. SECRET_SEARCH_ALL returns every match, and the test requires exactly one.
    GList* items = secret_password_search_sync(&kAnySchema, SECRET_SEARCH_ALL, nullptr, &error, "target",
                                               "shownKey.com.kavri.app", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(items), 1u);
    auto* item = static_cast<SecretRetrievable*>(items->data);
    // The item must carry both target and user attributes and use the target name as its label.
    // The attribute table is a new reference and is unreffed below.
    GHashTable* attrs = secret_retrievable_get_attributes(item);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "target")), "shownKey.com.kavri.app");
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "user")), "shownKey");
    gchar* label = secret_retrievable_get_label(item);
    EXPECT_STREQ(label, "shownKey.com.kavri.app");
    g_free(label);
    g_hash_table_unref(attrs);
    g_list_free_full(items, g_object_unref);
    EXPECT_FALSE(delete_secret(entry).has_value());
}

// Items that another tool wrote with bytes that are not valid UTF-16LE must read as BadEncoding,
// not as text or as a platform failure.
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
        auto entry = std::get<SecretEntry>(secret_entry(c.account));
        // Written through libsecret directly, so read_secret has to decode bytes it never encoded
        // itself.
        write_foreign(entry.target, c.blob);
        auto r = read_secret(entry);
        ASSERT_TRUE(std::holds_alternative<SecretError>(r));
        EXPECT_EQ(std::get<SecretError>(r).kind, SecretError::Kind::BadEncoding);
        EXPECT_EQ(std::get<SecretError>(r).text, "Data is not UTF-8 encoded");
        // The foreign item is found by its target name alone and can be deleted.
        EXPECT_FALSE(delete_secret(entry).has_value());
    }
}

TEST(SecretServiceCredentials, ForeignUtf16ItemReadsAsText) {
    auto entry = std::get<SecretEntry>(secret_entry("foreign_ok"));
    // UTF-16LE written by another tool must decode to the UTF-8 text expected below.
    write_foreign(entry.target, {'h', 0, 0xE9, 0, 'y', 0});
    auto r = read_secret(entry);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "h\xC3\xA9y");
    EXPECT_FALSE(delete_secret(entry).has_value());
}

TEST(SecretServiceCredentials, StoreReplacesAnItemAnotherToolWrote) {
    auto entry = std::get<SecretEntry>(secret_entry("foreign_replaced"));
    write_foreign(entry.target, {'o', 0, 'l', 0, 'd', 0});
    // Storing must replace the foreign item under the same target; each of the three reads must
    // return the new value, never the old one.
    ASSERT_FALSE(store_secret(entry, "new").has_value());
    for (int i = 0; i < 3; ++i) {
        auto r = read_secret(entry);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_EQ(std::get<std::string>(r), "new");
    }
    EXPECT_FALSE(delete_secret(entry).has_value());
    // After the delete nothing remains under the target, the foreign item included.
    auto gone = read_secret(entry);
    ASSERT_TRUE(std::holds_alternative<SecretError>(gone));
    EXPECT_EQ(std::get<SecretError>(gone).kind, SecretError::Kind::NoEntry);
}

TEST(SecretServiceCredentials, LockedKeyringIsReportedNotTakenForMissing) {
    // A locked collection hides its items from a lookup and from a clear without saying
    // why; the store must neither report the key as absent nor a delete as done.
    auto present = std::get<SecretEntry>(secret_entry("locked_present"));
    auto absent = std::get<SecretEntry>(secret_entry("locked_absent"));
    // Stored before locking, so that a present item exists inside the locked collection.
    ASSERT_FALSE(store_secret(present, "kept").has_value());
    {
        // Scoped, so its destructor unlocks the collection before the final checks after this
        // block.
        LockedDefaultCollection lock;
        ASSERT_TRUE(lock.ok());
        using Kind = SecretError::Kind;
        struct Case {
            const char* what;
            // std::function lets store, read and delete share one table; read is wrapped below so
            // it gives only an error.
            std::function<std::optional<SecretError>()> run;
            Kind kind;
            std::string text;
        };
        const std::string no_access = "Couldn't access platform secure storage: ";
        // Reduces read_secret to its error so it fits the table. Getting a value through a locked
        // collection counts as a failure.
        auto read = [](const SecretEntry& e) -> std::optional<SecretError> {
            auto r = read_secret(e);
            if (auto* err = std::get_if<SecretError>(&r)) return *err;
            ADD_FAILURE() << "read gave a value";
            return std::nullopt;
        };
        const std::vector<Case> cases = {
            {"store", [&] { return store_secret(present, "replaced"); }, Kind::NoStorageAccess,
             no_access + "Cannot create an item in a locked collection"},
            {"read", [&] { return read(present); }, Kind::NoStorageAccess,
             no_access + "Cannot read an item in a locked collection"},
            {"delete", [&] { return delete_secret(present); }, Kind::NoStorageAccess,
             no_access + "Cannot delete an item in a locked collection"},
            // Nothing stored under the name at all: still plainly absent.
            {"read absent", [&] { return read(absent); }, Kind::NoEntry, "No matching entry found in secure storage"},
            {"delete absent", [&] { return delete_secret(absent); }, Kind::NoEntry,
             "No matching entry found in secure storage"},
        };
        // An ASSERT failure returns from the test, but the lock's destructor still runs, so the
        // keyring is unlocked either way.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto error = c.run();
            ASSERT_TRUE(error.has_value()) << "reported success";
            EXPECT_EQ(error->kind, c.kind);
            EXPECT_EQ(error->text, c.text);
        }
    }
    // Unlocked again: the secret is still there and unchanged.
    auto r = read_secret(present);
    // The store attempted under the lock must have left "kept" in place.
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "kept");
    EXPECT_FALSE(delete_secret(present).has_value());
}

}  // namespace
}  // namespace kavri::platform::credentials
