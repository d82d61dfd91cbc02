/*
 * Returns a non-empty stored token as it is; otherwise makes a new one and, given a store, writes
 * it, returning it even when the write fails.
 */
#include "token.h"

namespace kavri::bridge {

std::string obtain_token(const TokenStore* store, const std::function<std::string()>& make_token) {
    if (store == nullptr) return make_token();
    if (std::optional<std::string> stored = store->read(); stored && !stored->empty())
        return std::move(*stored);
    std::string token = make_token();
    store->store(token);
    return token;
}

}  // namespace kavri::bridge
