#pragma once
// What the host needs to know about the application, fixed when the program is built.

#include "facility.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::platform {

// One front-end file: its path ("/index.html") and its bytes as a brotli stream.
struct EmbeddedFile {
    std::string_view path;
    std::span<const unsigned char> brotli;
};

struct WindowSettings {
    std::string label = "main";
    std::string title;
    int width = 800;
    int height = 600;
    bool focus_on_create = true;
    std::string start_page = "index.html";
};

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
};

// The outcome of the permission check for one "plugin:" command.
struct PermissionDecision {
    bool allowed = false;
    Scope scope;          // lists to hand to the facility when allowed
    std::string refusal;  // the rejection text when refused
};
// (command identifier, window label, whether the page is the app's own origin) -> decision
using PermissionCheck = std::function<PermissionDecision(std::string_view, std::string_view, bool)>;

// One directive of the content-security policy: its name and its sources in order.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct HostContext {
    Identity identity;
    WindowSettings window;
    std::vector<CspDirective> csp;               // the policy without the script hashes
    std::vector<std::string> global_script_hashes;
    std::map<std::string, std::vector<std::string>> page_script_hashes;
    std::span<const EmbeddedFile> files;         // sorted by path
    std::map<std::string, nlohmann::json> plugin_settings;
    std::span<const unsigned char> window_icon_rgba;  // 32 x 32 RGBA, or empty
    PermissionCheck permissions;
};

}  // namespace kavri::platform
