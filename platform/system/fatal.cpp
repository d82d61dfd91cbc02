#include "system/fatal.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kavri::platform {

[[noreturn]] void fatal(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
#if defined(_WIN32)
    __fastfail(7);  // FAST_FAIL_FATAL_APP_EXIT
#endif
    std::abort();
}

}  // namespace kavri::platform
