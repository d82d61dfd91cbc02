#pragma once
// UTF-8 <-> UTF-16 little-endian for secrets kept in the credential store.
// Outputs are sized exactly up front, so no partial copies of a secret are left
// behind by a growing buffer.

#include "credentials/secret_bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::platform::credentials {

// Number of UTF-16 code units the text needs; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// The text as UTF-16 code units, each little-endian, no terminating zero;
// nullopt when it is not valid UTF-8.
std::optional<SecretBytes> utf8_to_utf16le(std::string_view utf8);

// Decodes UTF-16 little-endian bytes; nullopt when the size is odd or a surrogate is unpaired.
std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t size);

}  // namespace kavri::platform::credentials
