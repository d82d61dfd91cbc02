#pragma once
// Short secret texts in the user's credential store, under the service "com.kavri.app".
// Nothing is cached: every operation goes to the store. No secret is ever logged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavri::platform::credentials {

inline constexpr std::string_view kServiceName = "com.kavri.app";
// Longest account, in bytes of UTF-8.
inline constexpr std::size_t kMaxAccountBytes = 513;
// Longest secret, in UTF-16 code units (stored as twice as many bytes).
inline constexpr std::size_t kMaxSecretUnits = 1280;

struct SecretError {
    enum class Kind { NoEntry, NoStorageAccess, PlatformFailure, BadEncoding, TooLong };
    Kind kind;
    std::string text;  // what callers pass on, e.g. "No matching entry found in secure storage"
};

// Names one credential: account, target name "<account>.com.kavri.app".
struct SecretEntry {
    std::string account;
    std::string target;
};

// Makes the entry for an account, or the too-long error (accounts up to 513 bytes);
// an account that is not valid UTF-8 gets the bad-encoding error.
std::variant<SecretEntry, SecretError> secret_entry(std::string_view account);

// Stores (creates or replaces) the secret. Secrets up to 1,280 UTF-16 code units.
// A failed store leaves the previous secret as it was.
std::optional<SecretError> store_secret(const SecretEntry& entry, std::string_view secret);
// Reads the secret; SecretError::Kind::NoEntry when nothing is stored.
std::variant<std::string, SecretError> read_secret(const SecretEntry& entry);
// Deletes the secret; SecretError::Kind::NoEntry when nothing was stored.
std::optional<SecretError> delete_secret(const SecretEntry& entry);

}  // namespace kavri::platform::credentials
