#pragma once
// Standard Base64 (RFC 4648, with "=" padding), for bytes that travel inside JSON.

#include <optional>
#include <string>
#include <string_view>

namespace kavri::platform::facilities {

std::string base64_encode(std::string_view bytes);
// Nothing when text is not canonical padded Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kavri::platform::facilities
