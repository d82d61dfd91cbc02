#pragma once
// The URL patterns of the facility scopes ({"url": pattern} entries) and the glob
// that window patterns use.

#include "facility.h"

#include <string_view>

namespace kavri::platform::facilities {

// '*' matches any run of characters (none included, '/' included); every other
// character matches only itself. Case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether url matches one scope pattern. Three forms:
//  - "scheme:REST" (no "//"), e.g. "mailto:*": the URL's scheme equals scheme and
//    what follows its colon matches the glob REST.
//  - "scheme://*", e.g. "https://*": the URL's scheme equals scheme and it has an
//    authority ("//" after the colon).
//  - "scheme://host[:port]/PATH", e.g. "https://kavri.app/*": the URL has no user
//    information, its host equals host (ASCII case ignored; '*' in the pattern's host
//    is a glob), its port equals port or, when the pattern names none, is absent or
//    the scheme's default; its path (without query and fragment) matches the glob
//    PATH, an empty path counting as "/". URLs holding blanks, control characters or
//    backslashes never match this form.
// Schemes compare without regard to ASCII case. A malformed URL matches nothing.
bool url_matches(std::string_view pattern, std::string_view url);

// Whether the scope lets url through: it matches a "url" entry of the allow list and
// none of the deny list. Entries without a string "url" member are skipped. The one
// place the facilities ask whether a scope lets a URL through.
bool scope_allows_url(const Scope& scope, std::string_view url);

}  // namespace kavri::platform::facilities
