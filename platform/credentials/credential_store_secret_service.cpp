// Generic credentials in the Secret Service (GNOME Keyring, KWallet and the like).
//
// Each credential is one item in the default collection. Its attributes are
// "target" (the target name, the only attribute a lookup uses) and "user"; the
// item's label is the target name. The secret is the caller's bytes unchanged
// (content type application/octet-stream), so a blob reads back exactly as it was
// written, as with the Windows Credential Manager.

#include "credentials/credential_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

namespace kavri::platform::credentials {
namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

const SecretSchema* schema() {
    // DONT_MATCH_NAME: a credential is found by its target name alone, whatever
    // schema name the tool that wrote it used.
    static const SecretSchema kSchema = {
        "com.kavri.app.GenericCredential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Maps a failed Secret Service call onto the shared numbering.
Failure failure_from(const GError* error) {
    std::uint32_t code = kErrorGenFailure;
    if (error->domain == G_DBUS_ERROR || g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // No service on the bus, a locked keyring, or an unlock prompt dismissed.
        code = kErrorNoLogonSession;
    }
    return Failure{code, error->message ? error->message : ""};
}

// The shared connection to the service, with a session for passing secrets.
std::variant<ServicePtr, Failure> connect() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (service == nullptr) {
        ErrorPtr error(raw);
        Failure f{kErrorNoLogonSession, error && error->message ? error->message : "Secret Service not available"};
        return f;
    }
    return ServicePtr(service);
}

// Attributes that point at strings the caller keeps alive.
TablePtr attributes(const std::string& target, const std::string* user) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    if (user) g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user->c_str()));
    return table;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void wipe_and_free(gpointer data) {
    // Only used for buffers made in write_generic, which records their size first.
    auto* block = static_cast<std::size_t*>(data) - 1;
    wipe(block, *block + sizeof(std::size_t));
    g_free(block);
}

// One target name holds one credential, as in the Windows Credential Manager: after a
// store, items under the same target that another tool wrote (other attributes) are
// removed, so a later read cannot find them instead. Best effort: the store itself
// has already succeeded.
void remove_other_items(SecretService* service, const std::string& target, const std::string& user) {
    TablePtr attrs = attributes(target, nullptr);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
    ErrorPtr error(raw);
    for (GList* at = items; at != nullptr; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        TablePtr found(secret_item_get_attributes(item));
        auto value = [&](const char* name) {
            auto* v = static_cast<const char*>(g_hash_table_lookup(found.get(), name));
            return std::string_view(v ? v : "");
        };
        bool ours = g_hash_table_size(found.get()) == 3 && value("xdg:schema") == schema()->name &&
                    value("target") == target && value("user") == user;
        if (!ours) {
            GError* ignored = nullptr;
            secret_item_delete_sync(item, nullptr, &ignored);
            if (ignored) g_error_free(ignored);
        }
    }
    g_list_free_full(items, g_object_unref);
}

// A lookup or clear passes over items in a locked collection without an error, as if they
// were not there. Whether such an item exists is asked without unlocking anything (so no
// prompt): when one does, the store is unreachable for it rather than the credential missing.
// If the search itself fails, the caller's own answer stands.
std::optional<Failure> locked_match(SecretService* service, const std::string& target, const char* action) {
    TablePtr attrs = attributes(target, nullptr);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) {
        g_list_free_full(items, g_object_unref);
        return std::nullopt;
    }
    bool locked = false;
    for (GList* at = items; at != nullptr && !locked; at = at->next)
        locked = secret_item_get_locked(static_cast<SecretItem*>(at->data));
    g_list_free_full(items, g_object_unref);
    if (!locked) return std::nullopt;
    return Failure{kErrorNoLogonSession, std::string("Cannot ") + action + " an item in a locked collection"};
}

}  // namespace

std::optional<Failure> write_generic(const GenericCredential& credential, const SecretBytes& blob) {
    if (has_nul(credential.target) || has_nul(credential.user)) return Failure{kErrorInvalidParameter, {}};
    auto connected = connect();
    if (auto* f = std::get_if<Failure>(&connected)) return std::move(*f);
    auto& service = std::get<ServicePtr>(connected);

    // The value owns a copy of the bytes and wipes it when it is released.
    auto* block = static_cast<std::size_t*>(g_malloc(sizeof(std::size_t) + blob.size() + 1));
    *block = blob.size();
    auto* bytes = reinterpret_cast<std::uint8_t*>(block + 1);
    if (blob.size()) std::memcpy(bytes, blob.data(), blob.size());
    bytes[blob.size()] = 0;
    ValuePtr value(secret_value_new_full(reinterpret_cast<gchar*>(bytes), static_cast<gssize>(blob.size()),
                                         "application/octet-stream", wipe_and_free));

    TablePtr attrs = attributes(credential.target, &credential.user);
    GError* raw = nullptr;
    gboolean ok = secret_service_store_sync(service.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            credential.target.c_str(), value.get(), nullptr, &raw);
    if (!ok) {
        ErrorPtr error(raw);
        return error ? failure_from(error.get()) : Failure{};
    }
    remove_other_items(service.get(), credential.target, credential.user);
    return std::nullopt;
}

std::variant<SecretBytes, Failure> read_generic(std::string_view target_view) {
    if (has_nul(target_view)) return Failure{kErrorInvalidParameter, {}};
    std::string target(target_view);
    auto connected = connect();
    if (auto* f = std::get_if<Failure>(&connected)) return std::move(*f);
    auto& service = std::get<ServicePtr>(connected);

    TablePtr attrs = attributes(target, nullptr);
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_sync(service.get(), schema(), attrs.get(), nullptr, &raw));
    if (raw != nullptr) {
        ErrorPtr error(raw);
        return failure_from(error.get());
    }
    if (!value) {
        if (auto locked = locked_match(service.get(), target, "read")) return std::move(*locked);
        return Failure{kErrorNotFound, {}};
    }

    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    SecretBytes out(data, length);
    // The value is ours alone here; clear its copy before it is released.
    wipe(const_cast<gchar*>(data), length);
    return out;
}

std::optional<Failure> delete_generic(std::string_view target_view) {
    if (has_nul(target_view)) return Failure{kErrorInvalidParameter, {}};
    std::string target(target_view);
    auto connected = connect();
    if (auto* f = std::get_if<Failure>(&connected)) return std::move(*f);
    auto& service = std::get<ServicePtr>(connected);

    TablePtr attrs = attributes(target, nullptr);
    GError* raw = nullptr;
    gboolean removed = secret_service_clear_sync(service.get(), schema(), attrs.get(), nullptr, &raw);
    if (raw != nullptr) {
        ErrorPtr error(raw);
        return failure_from(error.get());
    }
    // Items in a locked collection are left by the clear: the credential is not gone.
    if (auto locked = locked_match(service.get(), target, "delete")) return locked;
    if (!removed) return Failure{kErrorNotFound, {}};
    return std::nullopt;
}

}  // namespace kavri::platform::credentials
