/*
 * Makes the run's channel key from 16 random bytes in Z85 and compares received keys with it.
 */
#include "ipc/channel_key.h"

#include "ipc/z85.h"
#include "system/random.h"

#include <array>

namespace kavri::ipc {

std::string new_channel_key() {
    std::array<std::byte, kChannelKeyBytes> raw{};
    platform::random_bytes(raw);
    return z85_encode(raw);
}

bool channel_key_matches(std::string_view expected, std::string_view received) {
    if (expected.size() != received.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ received[i]);
    return diff == 0;
}

}  // namespace kavri::ipc
