#pragma once
// The host's own services the page reaches as "plugin:event|..." and "plugin:app|...".

#include "ipc/call.h"
#include "webview/context.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavri::platform {

class CoreServices {
public:
    // Events the host must deliver to the page after a call.
    struct Effects {
        struct Emit {
            std::string event;
            std::string payload_json;
        };
        std::vector<Emit> emits;
    };

    explicit CoreServices(Identity identity);

    // True for the names of the core services (app, event, window, webview, path, ...).
    bool knows(std::string_view service) const;
    // Answers one permitted core command; commands not built here answer "not found".
    void handle(std::string_view service, std::string_view cmd, ipc::CommandCall call, Effects& effects);

private:
    Identity identity_;
};

}  // namespace kavri::platform
