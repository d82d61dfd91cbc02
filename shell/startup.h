#pragma once
// Process entry and start-up: builds the application and runs its event loop.

#include "webview/host.h"

namespace kavri::shell {

// The application's parts: the six facilities in their order, the setup step and
// the command handler.
platform::Builder make_builder();

// The process entry: prepares the main thread, then runs start-up. Never returns.
[[noreturn]] void process_main();

// Marks where the program's own frames begin in stack traces; calls run().
[[noreturn]] void call_main();

// Start-up: assembles the application (channel, facilities, setup step, command
// handler), builds the host configuration on its own thread, and runs the window
// event loop. Ends the process with the loop's exit code.
[[noreturn]] void run();

}  // namespace kavri::shell
