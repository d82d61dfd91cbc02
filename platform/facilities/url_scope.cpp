#include "facilities/url_scope.h"

#include "url_pattern.h"

namespace kavri::platform::facilities {

bool url_allowed(const Scope& scope, std::string_view url) { return config::scope_allows_url(scope, url); }

}  // namespace kavri::platform::facilities
