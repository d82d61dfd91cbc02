#pragma once
// Which WebKit renderer the window asks for, decided from what the machine shows:
// the names in its DRM device folder and the user's own choice, if any.

#include <filesystem>
#include <string>
#include <vector>

namespace kavri::platform {

// The names of the entries of a device folder; none when it is missing or unreadable.
std::vector<std::string> device_names(const std::filesystem::path& folder);

// Whether the devices include a DRM render node (a "renderD..." entry): a GPU that
// WebKit's accelerated renderer can draw with.
bool has_render_node(const std::vector<std::string>& devices);

// Whether the window draws with WebKit's renderer without acceleration. `user_choice`
// is the value of WEBKIT_DISABLE_DMABUF_RENDERER, null when it is not set.
bool draw_without_acceleration(const char* user_choice, const std::vector<std::string>& devices);

}  // namespace kavri::platform
