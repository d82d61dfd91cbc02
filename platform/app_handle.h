#pragma once
// What native code outside the host (e.g. the extension bridge) may ask of the running app.

#include <nlohmann/json.hpp>

#include <string>

namespace kavri::platform {

// Every method is safe to call from any thread; work is carried to the main loop.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Emits an event to every page; the page's listeners get payload as JSON.
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
    // Emits an event whose payload is already serialised JSON text (keeps member order).
    virtual void emit_raw(const std::string& event, std::string payload_json) = 0;
    // Shows the window with that label, brings it to the front and gives it the focus.
    virtual void show_and_focus(const std::string& label) = 0;
};

}  // namespace kavri::platform
