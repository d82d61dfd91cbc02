#pragma once
// The cross-origin policy: only browser-extension origins may read the bridge's replies.

#include "http_message.h"

#include <string_view>

namespace kavri::bridge {

// Holds for Origin values that begin with "chrome-extension://" or "moz-extension://"
// (bytes, case-sensitive). The request head is not consulted.
bool is_extension_origin(std::string_view origin, const RequestHead& head);

// Adds "access-control-allow-origin" (an allowed Origin, echoed) and the "vary" value.
void add_cors_headers(const RequestHead& head, Response& response);

// The policy's own answer to OPTIONS on any path; `allow` is the path's allow header
// value, or empty for a path the router does not serve.
Response preflight_response(const RequestHead& head, std::string_view allow);

}  // namespace kavri::bridge
