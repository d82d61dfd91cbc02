#pragma once
// The operating system's random source.

#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace kavri::platform {

// Fills out with random bytes (getrandom on Linux, ProcessPrng on Windows).
// A failing source is fatal: nothing sensible can run without it.
void random_bytes(std::span<std::byte> out);

// A version-4 UUID: 36 characters, lower-case hex in groups 8-4-4-4-12.
std::string uuid_v4();

}  // namespace kavri::platform
