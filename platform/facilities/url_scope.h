#pragma once
// The one place the facilities ask whether a scope lets a URL through.

#include "facility.h"

#include <string_view>

namespace kavri::platform::facilities {

// True when url matches an entry of scope.allow and none of scope.deny ({"url": pattern}).
bool url_allowed(const Scope& scope, std::string_view url);

}  // namespace kavri::platform::facilities
