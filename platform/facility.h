#pragma once
// A facility the page reaches as "plugin:NAME|cmd".

#include "app_handle.h"
#include "ipc/call.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace kavri::platform {

// The allow and deny lists a grant attaches to a call (each a JSON array of objects).
struct Scope {
    nlohmann::json allow = nlohmann::json::array();
    nlohmann::json deny = nlohmann::json::array();
};

// What the host hands every facility once the application is built.
struct FacilityEnvironment {
    nlohmann::json settings;         // the host configuration's settings for this facility (null: none)
    std::string app_version;         // the application's version
    std::shared_ptr<AppHandle> app;  // emits events to the pages
};

class Facility {
public:
    virtual ~Facility() = default;
    // The name the page uses, e.g. "sql".
    virtual std::string_view name() const = 0;
    // Runs one permitted command. Must answer call.reply exactly once, now or later,
    // from any thread. An unknown command answers "Command {cmd} not found" style text.
    virtual void handle(std::string_view cmd, ipc::CommandCall call, const Scope& scope) = 0;
    // A script the host injects into the app's pages before their own scripts (may be empty).
    virtual std::string page_script() const { return {}; }
    // Called once, before the first command, with the facility's settings and the app.
    virtual void attach(const FacilityEnvironment&) {}
};

}  // namespace kavri::platform
