#pragma once
// UTF-8 checks for text that crosses to the page as JSON.

#include <string>
#include <string_view>

namespace kavri::platform::facilities {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// text with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart,
// as the WHATWG decoder does).
std::string to_valid_utf8(std::string_view text);

}  // namespace kavri::platform::facilities
