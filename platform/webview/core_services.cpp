/*
 * Answers the core "app" and "event" commands once the permission check has passed. "app" returns
 * fields of the Identity given at construction. "event" checks event names, echoes listener ids
 * and queues emits in Effects for the caller to deliver. Every other service or command, including
 * services that knows() accepts, falls through to one "not found" rejection.
 */
#include "webview/core_services.h"

#include <array>

namespace kavri::platform {

namespace {
// The names that knows() accepts; handle implements only app and event, so commands for the others
// reach the not-found rejection.
constexpr std::array<std::string_view, 9> kServices = {"app",  "event",     "image", "menu",  "path",
                                                       "resources", "tray", "webview", "window"};

bool valid_event_name(const std::string& name) {
    // Letters, digits and "-/:_" as event names allow; never empty. A plain loop: the
    // standard regex recurses once per character and overflows the stack on long names.
    if (name.empty()) return false;
    // The check goes byte by byte, so a non-ASCII letter such as é, whose UTF-8 bytes fall outside
    // these ranges, is refused.
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}
}  // namespace

CoreServices::CoreServices(Identity identity) : identity_(std::move(identity)) {}

bool CoreServices::knows(std::string_view service) const {
    for (auto s : kServices)
        if (s == service) return true;
    return false;
}

void CoreServices::handle(std::string_view service, std::string_view cmd, ipc::CommandCall call, Effects& effects) {
    const auto& args = call.args;
    if (service == "app") {
        // Returning at once means the not-found rejection at the end never sends a second answer
        // for the same call.
        if (cmd == "name") return call.reply.resolve(identity_.product_name);
        if (cmd == "version") return call.reply.resolve(identity_.version);
        if (cmd == "identifier") return call.reply.resolve(identity_.identifier);
    } else if (service == "event") {
        // Missing args, non-object args or a non-string event all yield an empty name, which the
        // check below rejects for the four named commands.
        auto event = args.is_object() && args.contains("event") && args["event"].is_string()
                         ? args["event"].get<std::string>()
                         : std::string();
        if (cmd == "listen" || cmd == "unlisten" || cmd == "emit" || cmd == "emit_to") {
            if (!valid_event_name(event))
                return call.reply.reject_text(
                    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        }
        if (cmd == "listen") {
            // Listeners live in the page; the host answers the id the page chose.
            return call.reply.resolve(args.value("handler", nlohmann::json(nullptr)));
        }
        // The host holds no listener state, so unlisten has nothing to remove and just resolves.
        if (cmd == "unlisten") return call.reply.resolve(nullptr);
        if (cmd == "emit" || cmd == "emit_to") {
            // The payload is serialised here, and a missing payload becomes the JSON text null;
            // the event is only queued, and the caller delivers it.
            effects.emits.push_back({event, args.value("payload", nlohmann::json(nullptr)).dump()});
            return call.reply.resolve(nullptr);
        }
    }
    // This is reached for unknown services, for unknown app and event commands, and for every
    // command of the other known services; the text carries the full command name.
    call.reply.reject_text("Command " + call.command + " not found");
}

}  // namespace kavri::platform
