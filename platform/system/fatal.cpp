/*
 * Builds the message plus a line feed in one buffer and writes it to descriptor 2 in a loop,
 * because write may accept only part of it. A failed or zero-length write stops the loop. It then
 * ends the process through the fail-fast path on Windows, or through abort elsewhere.
 */
#include "system/fatal.h"

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#include <io.h>
#include <windows.h>
#define write _write
#else
#include <unistd.h>
#endif

namespace kavri::platform {

[[noreturn]] void fatal(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const auto n = write(2, p, static_cast<unsigned>(left));
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
#if defined(_MSC_VER)
    __fastfail(7);  // FAST_FAIL_FATAL_APP_EXIT
#elif defined(_WIN32)
    __asm__ volatile("int $0x29" ::"c"(7));  // the fail-fast interrupt, reason FAST_FAIL_FATAL_APP_EXIT
#endif
    std::abort();
}

}  // namespace kavri::platform
