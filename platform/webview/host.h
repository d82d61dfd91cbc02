#pragma once
// The web-view host: one window showing the embedded front-end, the command
// channel, the facilities and the events. GTK and WebKit stay inside the .cpp.

#include "app_handle.h"
#include "facility.h"
#include "ipc/call.h"
#include "webview/context.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kavri::platform {

class Application;

// Collects what the application is made of, then builds it.
class Builder {
public:
    using SetupStep = std::function<void(std::shared_ptr<AppHandle>)>;
    using CommandHandler = std::function<bool(ipc::CommandCall)>;

    // Draws the run's channel key and prepares the channel's initialisation script.
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    // Calls named "plugin:" + facility.name() + "|" + cmd go to this facility.
    Builder& register_facility(std::unique_ptr<Facility> facility);
    // Runs once on the main thread, right after the main window exists.
    Builder& set_setup(SetupStep step);
    // Receives every call whose name does not begin with "plugin:"; false = not handled.
    Builder& set_command_handler(CommandHandler handler);

    // Names of the registered facilities, in registration order.
    std::vector<std::string> facility_names() const;

    // Builds the application, or describes why it cannot be built.
    std::variant<std::unique_ptr<Application>, std::string> build(HostContext ctx) &&;

    struct State;

private:
    std::unique_ptr<State> state_;
};

class Application {
public:
    ~Application();
    // Runs the window event loop on the calling thread; when it ends, the process
    // ends with the loop's exit code. Never returns.
    [[noreturn]] void run();

    struct Impl;
    explicit Application(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Test builds only: remembers whether the program was started for WebDriver.
void set_automation_requested(bool requested);

}  // namespace kavri::platform
