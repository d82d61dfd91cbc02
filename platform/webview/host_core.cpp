/*
 * Implements the builder's collecting calls and the platform-free core that a build produces.
 * create() checks the context, then moves the builder's key, setup step, handler and facilities
 * into a HostCore. attach_facilities() hands each facility its environment once the app handle
 * exists. Each record the channel reads goes through answer(), which fixes the window label,
 * answers malformed records and shields the host from exceptions. It then hands the call to
 * dispatch(), which splits the name, asks the permission table, and routes to a core service, a
 * facility or the application's handler.
 */
#include "webview/host_core.h"

#include "webview/assets.h"

#include <exception>
#include <string_view>
#include <utility>

namespace kavri::platform {

// Making the State draws a fresh channel key through its member initialiser, so every Builder
// carries its own key.
Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Duplicate names are not checked here; create() finds them when the application is built.
Builder& Builder::register_facility(std::unique_ptr<Facility> facility) {
    state_->facilities.push_back(std::move(facility));
    return *this;
}
Builder& Builder::set_setup(SetupStep step) {
    state_->setup = std::move(step);
    return *this;
}
Builder& Builder::set_command_handler(CommandHandler handler) {
    state_->handler = std::move(handler);
    return *this;
}
std::vector<std::string> Builder::facility_names() const {
    std::vector<std::string> names;
    for (const auto& f : state_->facilities) names.emplace_back(f->name());
    return names;
}

HostCore::HostCore(HostContext ctx, std::string key, Builder::SetupStep setup, Builder::CommandHandler handler)
    : ctx_(std::move(ctx)),
      key_(std::move(key)),
      setup_(std::move(setup)),
      handler_(std::move(handler)),
      core_(ctx_.identity) {}

// The checks run in this order, so a context with no files and no permission table is reported
// only as "the front-end is not embedded".
std::variant<std::unique_ptr<HostCore>, std::string> HostCore::create(Builder::State state, HostContext ctx) {
    if (ctx.files.empty()) return std::string("the front-end is not embedded");
    if (!find_file(ctx.files, "/index.html")) return std::string("the embedded front-end has no /index.html");
    if (!ctx.permissions) return std::string("no permission table");

    std::unique_ptr<HostCore> core(
        new HostCore(std::move(ctx), std::move(state.key), std::move(state.setup), std::move(state.handler)));
    for (auto& f : state.facilities) {
        // The name is copied into a string before the emplace moves f, so the map key and the
        // error text don't rest on the moved facility. Empty page scripts are skipped, so only
        // facilities with a script add one.
        std::string name(f->name());
        if (auto script = f->page_script(); !script.empty()) core->page_scripts_.push_back(std::move(script));
        // On a duplicate the partly filled core is discarded with everything already moved into
        // it.
        if (!core->facilities_.emplace(name, std::move(f)).second)
            return "the facility " + name + " is registered twice";
    }
    return core;
}

void HostCore::attach_facilities(const std::shared_ptr<AppHandle>& app) {
    // The map orders by name, so facilities are attached alphabetically, not in registration
    // order. A facility with no entry in plugin_settings keeps the environment's default settings.
    for (auto& [name, f] : facilities_) {
        FacilityEnvironment env;
        if (auto s = ctx_.plugin_settings.find(name); s != ctx_.plugin_settings.end()) env.settings = s->second;
        env.app_version = ctx_.identity.version;
        env.app = app;
        f->attach(env);
    }
}

void HostCore::answer(ipc::CallRecord record, ipc::Reply reply, bool app_origin, const Deliver& deliver) {
    // A Dropped record returns without touching reply, so that caller is never answered.
    if (record.kind == ipc::CallRecord::Kind::Dropped) return;  // not this run's: never answered
    ipc::CommandCall call = std::move(record.call);
    // Whatever window the record named is replaced by the context's window, so the permission
    // check always sees that label.
    call.window_label = ctx_.window.label;
    call.reply = std::move(reply);
    if (record.kind == ipc::CallRecord::Kind::Rejected) {
        call.reply.reject_text(record.error);
        return;
    }
    // The host calls this from its message handler: nothing may escape it. A command that
    // fails unexpectedly is answered with the failure, and the program runs on.
    const ipc::Reply answer = call.reply;
    const std::string command = call.command;
    try {
        dispatch(std::move(call), app_origin, deliver);
    } catch (const std::exception& e) {
        answer.reject_text("command " + command + " failed: " + e.what());
    } catch (...) {
        answer.reject_text("command " + command + " failed");
    }
}

void HostCore::dispatch(ipc::CommandCall call, bool app_origin, const Deliver& deliver) {
    const std::string command = call.command;
    ipc::Reply reply = call.reply;
    constexpr std::string_view prefix = "plugin:";
    // The prefix test is case-sensitive: "Plugin:rec|do" goes to the handler, and with no handler
    // it is answered not found.
    if (command.compare(0, prefix.size(), prefix) != 0) {
        bool handled = handler_ && handler_(std::move(call));
        if (!handled) reply.reject_text("Command " + command + " not found");
        return;
    }

    // Only the first '|' after the prefix splits the name. For example, "plugin:rec|a|b" gives
    // facility "rec" and cmd "a|b", while "plugin:rec" has no bar and is answered not found.
    auto bar = command.find('|', prefix.size());
    std::string facility = command.substr(prefix.size(), bar == std::string::npos ? std::string::npos : bar - prefix.size());
    std::string cmd = bar == std::string::npos ? std::string() : command.substr(bar + 1);
    auto it = facilities_.find(facility);
    bool core_service = core_.knows(facility);
    // Unknown names are refused before the permission table is consulted, so the table is only
    // asked about names that can be served.
    if (bar == std::string::npos || (it == facilities_.end() && !core_service)) {
        reply.reject_text("Command " + command + " not found");
        return;
    }
    PermissionDecision decision = ctx_.permissions(command, call.window_label, app_origin);
    if (!decision.allowed) {
        reply.reject_text(decision.refusal);
        return;
    }
    // Core services are tried before facilities, so a core service name wins over a facility of
    // the same name. Events the service raises are delivered only after handle() returns, and the
    // permission scope is not passed to it.
    if (core_service) {
        CoreServices::Effects effects;
        core_.handle(facility, cmd, std::move(call), effects);
        for (auto& e : effects.emits) deliver(e.event, std::move(e.payload_json));
        return;
    }
    // Only facilities receive the scope the permission table granted.
    it->second->handle(cmd, std::move(call), decision.scope);
}

}  // namespace kavri::platform
