/*
 * Gets the bridge token from the platform credential store, or makes a new UUID v4 one, and starts
 * the extension bridge server with it. load_bridge_token wraps the credential entry in a
 * TokenStore whose read and store callbacks capture that entry by reference, so they are only used
 * while obtain_token runs inside that call. setup_extension_bridge catches every exception and
 * only prints it.
 */
#include "bridge.h"

#include "credential_token.h"
#include "credentials/secret_store.h"
#include "system/random.h"
#include "system/thread.h"
#include "server.h"
#include "token.h"

#include <cstdio>
#include <exception>
#include <variant>

namespace kavri::bridge {

namespace cred = kavri::platform::credentials;

std::string load_bridge_token() {
    auto entry = cred::secret_entry(kTokenAccount);
    if (std::holds_alternative<cred::SecretError>(entry))
        return obtain_token(nullptr, kavri::platform::uuid_v4);
    const auto& e = std::get<cred::SecretEntry>(entry);
    TokenStore store{
        [&e]() -> std::optional<std::string> {
            auto r = cred::read_secret(e);
            if (auto* text = std::get_if<std::string>(&r)) return std::move(*text);
            return std::nullopt;
        },
        [&e](const std::string& token) { (void)cred::store_secret(e, token); },
    };
    return obtain_token(&store, kavri::platform::uuid_v4);
}

void setup_extension_bridge(std::shared_ptr<kavri::platform::AppHandle> app) {
    // The setup step always succeeds: whatever fails here leaves one line and no bridge.
    try {
        BridgeState state{std::move(app), load_bridge_token()};
        // The server task lives until the process ends; nothing waits for it.
        spawn_bridge_task(std::move(state), kBridgePort);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[kavri] failed to start the bridge: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[kavri] failed to start the bridge\n");
    }
}

}  // namespace kavri::bridge
