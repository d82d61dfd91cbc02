#pragma once
// Z85: 4 bytes as 5 printable characters (ZeroMQ's base-85 alphabet).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavri::ipc {

// Encodes data whose size is a multiple of 4; each group is read big-endian.
std::string z85_encode(std::span<const std::byte> data);
// Decodes text whose size is a multiple of 5; nullopt on a bad size or character.
std::optional<std::vector<std::byte>> z85_decode(std::string_view text);

}  // namespace kavri::ipc
