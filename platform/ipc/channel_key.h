#pragma once
// The command channel's key: 16 fresh random bytes per run, written in Z85.

#include <string>
#include <string_view>

namespace kavri::ipc {

inline constexpr std::size_t kChannelKeyBytes = 16;
inline constexpr std::size_t kChannelKeyChars = 20;

// Draws a new key from the system's random source.
std::string new_channel_key();

// Compares a received key with the run's key in constant time.
bool channel_key_matches(std::string_view expected, std::string_view received);

}  // namespace kavri::ipc
