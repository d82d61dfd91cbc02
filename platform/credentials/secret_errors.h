#pragma once
// The secret store's error values and their texts.

#include "credentials/secret_store.h"

#include "credentials/credential_store.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavri::platform::credentials {

// "Windows ERROR_..." for the codes the credential store is known to report,
// otherwise "Windows error code {code}".
std::string windows_error_text(std::uint32_t code);

// The error for a failed credential-store call: not found, store not reachable,
// or any other failure, with the platform's own text when it gave one.
SecretError secret_error_from(const Failure& failure);

// "Attribute '{name}' is longer than platform limit of {limit} chars".
SecretError too_long_error(std::string_view name, std::size_t limit);

// The stored bytes (or a text handed in) are not a valid encoding of text.
SecretError bad_encoding_error();

}  // namespace kavri::platform::credentials
