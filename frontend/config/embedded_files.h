#pragma once
// The front-end build, embedded when the program is built (see embed.mjs).

#include "webview/context.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace kavri::config {

// Every file of the build, sorted by path.
std::span<const platform::EmbeddedFile> embedded_files();
// One hash source per script file, in the order of their paths.
std::vector<std::string> global_script_hashes();
// The inline-script hashes of each HTML page.
std::map<std::string, std::vector<std::string>> page_script_hashes();

}  // namespace kavri::config
