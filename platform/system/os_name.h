#pragma once
// The operating system's name as the page learns it: the command channel's `os` and
// the answer to get_platform.

#include <string_view>

namespace kavri::platform {

#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kOsName = "macos";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

}  // namespace kavri::platform
