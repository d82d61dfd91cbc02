#pragma once
// The bridge token kept in the user's credential store under "extension_token".

#include <string>

namespace kavri::bridge {

// Reads the stored token, or makes a new UUID v4 and stores it. A store that cannot be
// reached gives a fresh token for this run only. Never fails, never logs.
std::string load_bridge_token();

}  // namespace kavri::bridge
