/*
 * Turns credential-store Failures into SecretError kinds and texts, and builds the fixed texts for
 * too-long and badly encoded input. secret_error_from picks the kind from the code alone. It
 * builds the message from the platform's own detail when there is one, and otherwise from
 * windows_error_text.
 */
#include "credentials/secret_errors.h"

namespace kavri::platform::credentials {

std::string windows_error_text(std::uint32_t code) {
    switch (code) {
        case 87: return "Windows ERROR_INVALID_PARAMETER";
        case 1004: return "Windows ERROR_INVALID_FLAGS";
        case 1312: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
        case 2202: return "Windows ERROR_BAD_USERNAME";
        default: return "Windows error code " + std::to_string(code);
    }
}

SecretError secret_error_from(const Failure& failure) {
    // Not-found is checked before the detail is looked at, so a not-found Failure with any detail
    // gives the same fixed text.
    if (failure.code == kErrorNotFound) {
        return {SecretError::Kind::NoEntry, "No matching entry found in secure storage"};
    }
    std::string cause = failure.detail.empty() ? windows_error_text(failure.code) : failure.detail;
    // Only kErrorNoLogonSession counts as unreachable storage; every other code falls through to
    // PlatformFailure.
    if (failure.code == kErrorNoLogonSession) {
        return {SecretError::Kind::NoStorageAccess, "Couldn't access platform secure storage: " + cause};
    }
    return {SecretError::Kind::PlatformFailure, "Platform secure storage failure: " + cause};
}

SecretError too_long_error(std::string_view name, std::size_t limit) {
    return {SecretError::Kind::TooLong, "Attribute '" + std::string(name) + "' is longer than platform limit of " +
                                            std::to_string(limit) + " chars"};
}

SecretError bad_encoding_error() { return {SecretError::Kind::BadEncoding, "Data is not UTF-8 encoded"}; }

}  // namespace kavri::platform::credentials
