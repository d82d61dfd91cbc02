#pragma once
// The bridge token: read from the credential store, or made anew and stored.

#include <functional>
#include <optional>
#include <string>

namespace kavri::bridge {

// The credential entry of the token, as the token logic sees it.
struct TokenStore {
    // The stored text; nullopt for a missing entry or any read error.
    std::function<std::optional<std::string>()> read;
    // Stores a new token; a failure is the caller's to ignore.
    std::function<void(const std::string&)> store;
};

// Returns the token for this run. `store` is null when the credential entry could not
// be made: the new token is then not stored. A stored non-empty text is used as it is;
// anything else gives a new UUID v4 from `make_token`, which is stored.
std::string obtain_token(const TokenStore* store, const std::function<std::string()>& make_token);

}  // namespace kavri::bridge
