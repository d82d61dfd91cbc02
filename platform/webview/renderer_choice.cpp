#include "webview/renderer_choice.h"

namespace kavri::platform {

std::vector<std::string> device_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

bool has_render_node(const std::vector<std::string>& devices) {
    for (const auto& name : devices)
        if (name.rfind("renderD", 0) == 0) return true;
    return false;
}

// Without a GPU device WebKit's accelerated renderer composites and draws with
// software GL (llvmpipe): there a map of 5,000 cards zoomed out to the far view and
// back took more than twice the processor time, and frames one and a half to two
// times as long, as with WebKit's renderer without acceleration, which is what such
// a machine gets here. Whoever starts the program with WEBKIT_DISABLE_DMABUF_RENDERER
// set (either way) has chosen WebKit's renderer themselves, and keeps it.
bool draw_without_acceleration(const char* user_choice, const std::vector<std::string>& devices) {
    return user_choice == nullptr && !has_render_node(devices);
}

}  // namespace kavri::platform
