#pragma once
// The part of the host no window system touches: what the builder collects, the checks
// a build makes, and the routing of every page call (the "plugin:" names, the permission
// check, the core services, the facilities, the application's own commands). Each
// window system's host (gtk_host.cpp) adds the window, the custom scheme and the script
// messages around it.

#include "app_handle.h"
#include "facility.h"
#include "ipc/call.h"
#include "ipc/call_record.h"
#include "ipc/channel_key.h"
#include "webview/context.h"
#include "webview/core_services.h"
#include "webview/host.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kavri::platform {

// What the builder collects before the application is built.
struct Builder::State {
    std::string key = ipc::new_channel_key();           // the run's channel key
    std::vector<std::unique_ptr<Facility>> facilities;  // in registration order
    SetupStep setup;
    CommandHandler handler;
};

// The platform-free part of the running application; the window system's host owns it
// and calls it from its main thread.
class HostCore {
public:
    // Delivers one event to the page; the payload is JSON text.
    using Deliver = std::function<void(const std::string& event, std::string payload_json)>;

    // Takes the context and what the builder collected, or says why no application can be
    // built from them: no embedded front-end, no /index.html, no permission table, or a
    // facility registered twice.
    static std::variant<std::unique_ptr<HostCore>, std::string> create(Builder::State state, HostContext ctx);

    // Hands every facility its settings, the application's version and the handle to the
    // running app. Once, before the first call.
    void attach_facilities(const std::shared_ptr<AppHandle>& app);

    // The application's context: identity, window, policy, files, permissions.
    const HostContext& context() const { return ctx_; }
    // The run's channel key, which the channel script holds and every record must carry.
    const std::string& key() const { return key_; }
    // The facilities' page scripts, in registration order.
    const std::vector<std::string>& page_scripts() const { return page_scripts_; }
    // Runs once on the main thread, right after the main window exists (may be empty).
    const Builder::SetupStep& setup() const { return setup_; }

    // Answers one record the channel read through `reply`: a malformed record with its
    // error, a call by dispatch() as coming from the context's window; a dropped record
    // (not this run's) is never answered. Nothing escapes: a command that throws is
    // answered "command {name} failed: ...". app_origin: whether the sending page is the
    // app's own.
    void answer(ipc::CallRecord record, ipc::Reply reply, bool app_origin, const Deliver& deliver);

    // Routes one call: a name without "plugin:" to the command handler; "plugin:NAME|cmd"
    // to the core service or facility NAME once the permission check allows it. Unknown
    // names answer "Command {name} not found"; events a core service raises go to `deliver`.
    void dispatch(ipc::CommandCall call, bool app_origin, const Deliver& deliver);

private:
    HostCore(HostContext ctx, std::string key, Builder::SetupStep setup, Builder::CommandHandler handler);

    HostContext ctx_;
    std::string key_;
    std::map<std::string, std::unique_ptr<Facility>, std::less<>> facilities_;
    std::vector<std::string> page_scripts_;
    Builder::SetupStep setup_;
    Builder::CommandHandler handler_;
    CoreServices core_;
};

}  // namespace kavri::platform
