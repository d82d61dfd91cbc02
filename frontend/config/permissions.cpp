/*
 * Holds the fixed grant table and decides, for each "plugin:" command, whether the page may call
 * it and which URL scopes go with it. check_permission finds the identifier by exact match,
 * refuses unless the call comes from the app's own origin in a window matching the grant pattern,
 * then gathers the grant's numbered command scope followed by its facility's facility-wide scope.
 * Both scope maps are built once, on first use, and returned by reference, so the pointers handed
 * out stay valid for the rest of the run.
 */
#include "permissions.h"

#include "facilities/url_pattern.h"
#include "origins.h"

#include <array>
#include <map>

namespace kavri::config {
namespace {

using nlohmann::json;

// Only the five http commands carry a command scope, numbered 1 to 5 to match the keys of
// command_scopes; every other entry's 0 means none. The count of 107 is also stated in the header
// and checked by the tests.
constexpr std::array<Grant, 107> kGrants = {{
    // Core services: the default set of each.
    // app
    {"plugin:app|bundle_type", 0},
    {"plugin:app|identifier", 0},
    {"plugin:app|name", 0},
    {"plugin:app|register_listener", 0},
    {"plugin:app|remove_listener", 0},
    {"plugin:app|version", 0},
    {"plugin:app|shell_version", 0},
    // event
    {"plugin:event|emit", 0},
    {"plugin:event|emit_to", 0},
    {"plugin:event|listen", 0},
    {"plugin:event|unlisten", 0},
    // image
    {"plugin:image|from_bytes", 0},
    {"plugin:image|from_path", 0},
    {"plugin:image|new", 0},
    {"plugin:image|rgba", 0},
    {"plugin:image|size", 0},
    // menu
    {"plugin:menu|append", 0},
    {"plugin:menu|create_default", 0},
    {"plugin:menu|get", 0},
    {"plugin:menu|insert", 0},
    {"plugin:menu|is_checked", 0},
    {"plugin:menu|is_enabled", 0},
    {"plugin:menu|items", 0},
    {"plugin:menu|new", 0},
    {"plugin:menu|popup", 0},
    {"plugin:menu|prepend", 0},
    {"plugin:menu|remove", 0},
    {"plugin:menu|remove_at", 0},
    {"plugin:menu|set_accelerator", 0},
    {"plugin:menu|set_as_app_menu", 0},
    {"plugin:menu|set_as_help_menu_for_nsapp", 0},
    {"plugin:menu|set_as_window_menu", 0},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 0},
    {"plugin:menu|set_checked", 0},
    {"plugin:menu|set_enabled", 0},
    {"plugin:menu|set_icon", 0},
    {"plugin:menu|set_text", 0},
    {"plugin:menu|text", 0},
    // path
    {"plugin:path|basename", 0},
    {"plugin:path|dirname", 0},
    {"plugin:path|extname", 0},
    {"plugin:path|is_absolute", 0},
    {"plugin:path|join", 0},
    {"plugin:path|normalize", 0},
    {"plugin:path|resolve", 0},
    {"plugin:path|resolve_directory", 0},
    // resources
    {"plugin:resources|close", 0},
    // tray
    {"plugin:tray|get_by_id", 0},
    {"plugin:tray|new", 0},
    {"plugin:tray|remove_by_id", 0},
    {"plugin:tray|set_icon", 0},
    {"plugin:tray|set_icon_as_template", 0},
    {"plugin:tray|set_menu", 0},
    {"plugin:tray|set_show_menu_on_left_click", 0},
    {"plugin:tray|set_temp_dir_path", 0},
    {"plugin:tray|set_title", 0},
    {"plugin:tray|set_tooltip", 0},
    {"plugin:tray|set_visible", 0},
    // webview
    {"plugin:webview|get_all_webviews", 0},
    {"plugin:webview|internal_toggle_devtools", 0},
    {"plugin:webview|webview_position", 0},
    {"plugin:webview|webview_size", 0},
    // window
    {"plugin:window|available_monitors", 0},
    {"plugin:window|current_monitor", 0},
    {"plugin:window|cursor_position", 0},
    {"plugin:window|get_all_windows", 0},
    {"plugin:window|inner_position", 0},
    {"plugin:window|inner_size", 0},
    {"plugin:window|internal_toggle_maximize", 0},
    {"plugin:window|is_always_on_top", 0},
    {"plugin:window|is_closable", 0},
    {"plugin:window|is_decorated", 0},
    {"plugin:window|is_enabled", 0},
    {"plugin:window|is_focused", 0},
    {"plugin:window|is_fullscreen", 0},
    {"plugin:window|is_maximizable", 0},
    {"plugin:window|is_maximized", 0},
    {"plugin:window|is_minimizable", 0},
    {"plugin:window|is_minimized", 0},
    {"plugin:window|is_resizable", 0},
    {"plugin:window|is_visible", 0},
    {"plugin:window|monitor_from_point", 0},
    {"plugin:window|outer_position", 0},
    {"plugin:window|outer_size", 0},
    {"plugin:window|primary_monitor", 0},
    {"plugin:window|scale_factor", 0},
    {"plugin:window|theme", 0},
    {"plugin:window|title", 0},
    // The six facilities.
    // dialog
    {"plugin:dialog|open", 0},
    {"plugin:dialog|save", 0},
    // fs
    {"plugin:fs|read_text_file", 0},
    {"plugin:fs|write_text_file", 0},
    // http
    {"plugin:http|fetch", 1},
    {"plugin:http|fetch_cancel", 2},
    {"plugin:http|fetch_send", 3},
    {"plugin:http|fetch_read_body", 4},
    {"plugin:http|fetch_cancel_body", 5},
    // opener
    {"plugin:opener|open_url", 0},
    {"plugin:opener|reveal_item_in_dir", 0},
    // sql
    {"plugin:sql|close", 0},
    {"plugin:sql|execute", 0},
    {"plugin:sql|load", 0},
    {"plugin:sql|select", 0},
    // updater
    {"plugin:updater|check", 0},
    {"plugin:updater|download", 0},
    {"plugin:updater|download_and_install", 0},
    {"plugin:updater|install", 0},
}};

// The maker's web service, every path: the HTTP facility's only destination.
json maker_service_allow() { return json::array({json{{"url", std::string(kMakerOrigin) + "/*"}}}); }

// Keyed by the numbers used in kGrants; the lambda runs once, on the first call, to fill the
// static map.
const std::map<int, platform::Scope>& command_scopes() {
    // One scope per HTTP command (numbers 1 to 5), all alike.
    static const std::map<int, platform::Scope> scopes = [] {
        std::map<int, platform::Scope> m;
        for (int n = 1; n <= 5; ++n) m[n] = platform::Scope{maker_service_allow(), json::array()};
        return m;
    }();
    return scopes;
}

// Only opener has a facility-wide scope, allowing mailto:, tel:, http: and https: URLs;
// std::less<> lets a string_view look up a std::string key without building a string.
const std::map<std::string, platform::Scope, std::less<>>& facility_scopes() {
    static const std::map<std::string, platform::Scope, std::less<>> scopes = {
        {"opener",
         platform::Scope{json::array({json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                                      json{{"url", "https://*"}}}),
                         json::array()}},
    };
    return scopes;
}

// Linear scan with exact, case-sensitive comparison, so "plugin:sql|Load" or "plugin:sql|load "
// with a trailing space finds nothing.
const Grant* find_grant(std::string_view identifier) {
    for (const auto& g : kGrants) {
        if (g.identifier == identifier) return &g;
    }
    return nullptr;
}

// "plugin:FACILITY|COMMAND" -> FACILITY (empty when the identifier has another form).
std::string_view facility_of(std::string_view identifier) {
    // For example "plugin:opener|open_url" gives "opener"; "plugin:sql" (no bar) and "sql|load"
    // (no prefix) give an empty view, which matches no facility scope.
    constexpr std::string_view prefix = "plugin:";
    // substr clamps to the length, so an identifier shorter than the prefix compares unequal
    // instead of throwing.
    if (identifier.substr(0, prefix.size()) != prefix) return {};
    auto rest = identifier.substr(prefix.size());
    auto bar = rest.find('|');
    return bar == std::string_view::npos ? std::string_view() : rest.substr(0, bar);
}

// Copies entries one at a time so a later scope's entries follow the earlier ones instead of
// replacing them.
void append_all(json& to, const json& from) {
    for (const auto& entry : from) to.push_back(entry);
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Grant> grants() { return kGrants; }

// Any number outside 1 to 5, including 0, gives nullptr.
const platform::Scope* command_scope(int number) {
    auto it = command_scopes().find(number);
    return it == command_scopes().end() ? nullptr : &it->second;
}

const platform::Scope* facility_scope(std::string_view facility) {
    auto it = facility_scopes().find(facility);
    return it == facility_scopes().end() ? nullptr : &it->second;
}

// The same text serves every kind of refusal, so the caller cannot tell an ungranted command from
// a wrong window or origin.
std::string acl_refusal(std::string_view identifier) {
    return "Command " + std::string(identifier) + " not allowed by ACL";
}

platform::PermissionDecision check_permission(std::string_view identifier, std::string_view window_label,
                                              bool app_origin) {
    const Grant* grant = find_grant(identifier);
    // Any one of the three conditions refuses, with empty scope lists; the label is matched as a
    // glob against "main", so only a label of exactly "main" passes, while "Main", "main2" and ""
    // fail.
    if (grant == nullptr || !app_origin || !platform::facilities::glob_match(kGrantWindowPattern, window_label)) {
        return platform::PermissionDecision{false, {}, acl_refusal(identifier)};
    }
    platform::PermissionDecision decision{true, {}, {}};
    // Zero means the grant has no command scope, so the lookup is skipped.
    if (grant->command_scope != 0) {
        if (const auto* scope = command_scope(grant->command_scope)) {
            append_all(decision.scope.allow, scope->allow);
            append_all(decision.scope.deny, scope->deny);
        }
    }
    // Facility-wide entries come after the command's own: an opener command gets the four URL
    // patterns, an http command only its command scope, since http has no facility-wide scope.
    if (const auto* scope = facility_scope(facility_of(identifier))) {
        append_all(decision.scope.allow, scope->allow);
        append_all(decision.scope.deny, scope->deny);
    }
    return decision;
}

}  // namespace kavri::config
