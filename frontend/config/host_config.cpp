/*
 * Assembles the compiled-in host record in one call: identity strings, the main window's fixed
 * geometry and start page, the content-security policy, the embedded front-end files with their
 * script hashes, per-facility settings and the permission check. The policy is built by a local
 * helper from the shared origin constants, so the hosts in connect-src are the same ones the rest
 * of the configuration names.
 */
#include "host_config.h"

#include "embedded_files.h"
#include "origins.h"
#include "permissions.h"

#include <string>

namespace kavri::config {
namespace {

// Directive order here is the order of the policy text; connect-src admits the IPC bridge, the
// three provider origins, the maker's service, the local model server and a development server on
// port 1420.
std::vector<platform::CspDirective> content_security_policy() {
    const std::string s(kMakerOrigin);
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "https:"}},
        {"connect-src",
         {"'self'", "ipc:", "http://ipc.localhost", std::string(kAnthropicOrigin), std::string(kOpenAiOrigin),
          std::string(kGoogleOrigin), std::string(kMakerOrigin), std::string(kLocalModelOrigin),
          "ws://localhost:1420", "http://localhost:1420"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
    };
}

}  // namespace

platform::HostContext build_app_context() {
    platform::HostContext ctx;
    ctx.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier),
                    std::string(kDescription)};
    ctx.window.label = "main";
    ctx.window.title = "Kavri";
    ctx.window.width = 1280;
    ctx.window.height = 860;
    ctx.window.focus_on_create = false;
    ctx.window.start_page = "index.html";
    ctx.csp = content_security_policy();
    ctx.files = embedded_files();
    ctx.global_script_hashes = global_script_hashes();
    ctx.page_script_hashes = page_script_hashes();
    // The sql facility gets an empty settings object rather than no entry, so its key is still
    // present.
    ctx.plugin_settings["sql"] = nlohmann::json::object();
    ctx.plugin_settings["updater"] = {
        {"endpoints", nlohmann::json::array({std::string(kMakerOrigin) + std::string(kUpdatePath)})},
        {"pubkey", std::string(kUpdaterPublicKey)}};
    // Stored as a function, not called here; the host runs it before each "plugin:" command.
    ctx.permissions = check_permission;
    return ctx;
}

}  // namespace kavri::config
