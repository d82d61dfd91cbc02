/*
 * random_bytes either fills the whole buffer from the system source or ends the process, so
 * callers never see partly filled output. uuid_v4 draws 16 bytes through it and formats them as
 * text.
 */
#include "system/random.h"

#include "system/fatal.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace kavri::platform {

void random_bytes(std::span<std::byte> out) {
#if defined(_WIN32)
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                        static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fatal("the system random source failed");
#else
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom may return fewer bytes than asked, so the loop advances by n until the span is
        // full; EINTR simply retries.
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fatal(std::string("the system random source failed: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
#endif
}

std::string uuid_v4() {
    std::array<std::byte, 16> b{};
    random_bytes(b);
    // These set the version nibble to 4 and the top two variant bits to 10. An all-ones byte
    // becomes 0x4f at index 6 and 0xbf at index 8.
    b[6] = (b[6] & std::byte{0x0f}) | std::byte{0x40};
    b[8] = (b[8] & std::byte{0x3f}) | std::byte{0x80};
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which splits the 32 hex digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        auto v = std::to_integer<unsigned>(b[i]);
        s.push_back(hex[v >> 4]);
        s.push_back(hex[v & 15]);
    }
    return s;
}

}  // namespace kavri::platform
