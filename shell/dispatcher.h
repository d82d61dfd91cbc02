#pragma once
// The application's own commands: every page call whose name has no "plugin:" prefix.

#include "ipc/call.h"

#include <string_view>

namespace kavri::shell {

// What get_platform answers.
#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kPlatformName = "macos";
#else
inline constexpr std::string_view kPlatformName = "linux";
#endif

// Runs the named command synchronously and answers call.reply exactly once
// (export_pdf answers it itself). Returns false, answering nothing, when the name
// is not one of get_platform, set_secret, get_secret, delete_secret, export_pdf,
// export_docx; the host then rejects with "Command {command} not found".
bool invoke_handler(ipc::CommandCall call);

// The host's one-time calling form of the same handler.
bool invoke_handler_once(ipc::CommandCall call);

}  // namespace kavri::shell
