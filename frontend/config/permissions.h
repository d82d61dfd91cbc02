#pragma once
// Which facility commands ("plugin:FACILITY|COMMAND") the page may call, from where,
// and with which scopes. Fixed at build time; nothing is added while the program runs.
// The application's own commands (no "plugin:" prefix) are not governed by this table.

#include "facility.h"
#include "webview/context.h"

#include <span>
#include <string>
#include <string_view>

namespace kavri::config {

// Every grant applies only to pages served from the app's own origin, only in windows
// whose label matches this glob (so exactly the main window), in any of its web views.
inline constexpr std::string_view kGrantWindowPattern = "main";

struct Grant {
    std::string_view identifier;  // e.g. "plugin:sql|load"
    int command_scope = 0;        // number of its command scope; 0 for none
};

// The 107 grants: the core services' default sets (88), then the six facilities (19).
std::span<const Grant> grants();

// A numbered command scope, or nullptr for an unknown number.
const platform::Scope* command_scope(int number);
// The facility-wide scope of a facility ("opener"), or nullptr when it has none.
const platform::Scope* facility_scope(std::string_view facility);

// "Command {identifier} not allowed by ACL".
std::string acl_refusal(std::string_view identifier);

// The check the host runs before any "plugin:" command: allowed with the lists to hand
// to the facility (its command scope, then its facility-wide scope), or refused with
// the ACL text. A facility or command the host does not know at all is the host's
// "Command {name} not found", decided before this check.
platform::PermissionDecision check_permission(std::string_view identifier, std::string_view window_label,
                                              bool app_origin);

}  // namespace kavri::config
