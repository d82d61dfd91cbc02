#pragma once
// Fail-fast: one line on standard error, then the process ends at once.

#include <string_view>

namespace kavri::platform {

// Writes message and a line feed to standard error and ends the process without
// unwinding anything (abort on Linux, the fail-fast service on Windows).
[[noreturn]] void fatal(std::string_view message);

}  // namespace kavri::platform
