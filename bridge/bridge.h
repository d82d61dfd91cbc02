#pragma once
// The browser-extension bridge: a loopback HTTP server through which the companion
// extension fetches the access token and delivers captured pages to the window.

#include "app_handle.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kavri::bridge {

// The port the extension knows; only the IPv4 loopback address is served.
inline constexpr std::uint16_t kBridgePort = 11420;
// Credential account under which the token is kept between runs.
inline constexpr const char* kTokenAccount = "extension_token";

// What every request handler receives. Never changes once made.
struct BridgeState {
    std::shared_ptr<kavri::platform::AppHandle> app;  // shows the window, emits events
    std::string token;                                // the bridge token of this run
};

// The setup step: reads or creates the token (credential account "extension_token") and
// starts the server as a detached task. Always returns.
void setup_extension_bridge(std::shared_ptr<kavri::platform::AppHandle> app);

}  // namespace kavri::bridge
