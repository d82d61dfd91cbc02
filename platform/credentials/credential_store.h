#pragma once
// Generic credentials in the user's credential store, found by target name alone.
// Windows: the Credential Manager. Elsewhere: the Secret Service (the desktop keyring).
//
// Failures carry an error code in the Windows numbering on every platform, so the
// layer above maps them the same way everywhere. No function here logs anything,
// and none ever puts secret bytes into a failure text.

#include "credentials/secret_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavri::platform::credentials {

inline constexpr std::uint32_t kErrorGenFailure = 31;        // ERROR_GEN_FAILURE
inline constexpr std::uint32_t kErrorNotFound = 1168;        // ERROR_NOT_FOUND
inline constexpr std::uint32_t kErrorNoLogonSession = 1312;  // ERROR_NO_SUCH_LOGON_SESSION: store not reachable

struct Failure {
    std::uint32_t code = kErrorGenFailure;
    // The platform's own description when it has one (the Secret Service does);
    // empty on Windows, where the code says it all.
    std::string detail;
};

// What is written besides the secret bytes.
struct GenericCredential {
    std::string target;   // the lookup key
    std::string user;     // user name shown with the credential
    std::string comment;  // short, fixed; never read back
};

// Creates the credential or replaces the one with the same target name.
std::optional<Failure> write_generic(const GenericCredential& credential, const SecretBytes& blob);
// The stored bytes, or kErrorNotFound when nothing is stored under the target name.
// A credential the store holds but keeps locked is kErrorNoLogonSession, not missing.
std::variant<SecretBytes, Failure> read_generic(std::string_view target);
// Removes the credential; kErrorNotFound when nothing was stored, kErrorNoLogonSession
// when it is locked away and so stays.
std::optional<Failure> delete_generic(std::string_view target);

}  // namespace kavri::platform::credentials
