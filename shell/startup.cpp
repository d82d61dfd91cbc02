/*
 * Starts the process and runs the application. process_main prepares the main thread, then goes
 * through call_main to run. run assembles a Builder with the facilities, the setup step and the
 * command handler. It then builds the host context on a separate thread with a large stack and
 * waits for it, builds the application, and runs its loop. Any failure while creating that thread
 * or building the application goes to platform::fatal with a message.
 */
#include "startup.h"

#include "host_config.h"
#include "credentials/secret_store.h"
#include "system/fatal.h"
#include "system/paths.h"
#include "system/thread.h"
#include "webview/host.h"

#include "facilities/dialog_facility.h"
#include "facilities/fs_facility.h"
#include "facilities/http_facility.h"
#include "facilities/opener_facility.h"
#include "facilities/sql_facility.h"
#include "facilities/updater_facility.h"

#include "bridge.h"
#include "dispatcher.h"

#include <optional>

namespace kavri::shell {
namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes, the stack size of the thread that builds the host context.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// The database and the credentials are found under the application's identifier: all
// three places must name the same one, or a change would leave data behind.
static_assert(platform::credentials::kServiceName == config::kIdentifier,
              "the credential service must be the application identifier");

}  // namespace

void process_main() {
    // The overflow handler is installed before any other work, so a stack overflow anywhere after
    // this point is caught.
    platform::install_stack_overflow_handler();
    platform::name_current_thread("main");
    call_main();
}

__attribute__((noinline)) void call_main() { run(); }

platform::Builder make_builder() {
    platform::Builder builder;
    // The SQL facility's folder comes from the same identifier that the static_assert above ties
    // to the credential service.
    builder.register_facility(platform::facilities::make_sql_facility({platform::config_dir(config::kIdentifier)}))
        .register_facility(platform::facilities::make_opener_facility())
        .register_facility(platform::facilities::make_dialog_facility())
        .register_facility(platform::facilities::make_fs_facility())
        .register_facility(platform::facilities::make_updater_facility())
        .register_facility(platform::facilities::make_http_facility());
    builder.set_setup([](std::shared_ptr<platform::AppHandle> app) { bridge::setup_extension_bridge(std::move(app)); });
    builder.set_command_handler([](ipc::CommandCall call) { return invoke_handler(std::move(call)); });
    return builder;
}

void run() {
    platform::Builder builder = make_builder();

    std::optional<platform::HostContext> context;
    // A non-empty result means the thread could not be created, and context is then never set.
    if (auto err = platform::run_on_thread_and_join(kContextStackBytes, "gen-context",
                                                    [&] { context = config::build_app_context(); })) {
        platform::fatal("unable to create thread with 8MiB stack: " + *err);
    }

    // *context is read only after the join, when the thread's assignment has finished.
    auto built = std::move(builder).build(std::move(*context));
    if (auto* err = std::get_if<std::string>(&built)) {
        platform::fatal("error while running kavri application: " + *err);
    }
    std::get<std::unique_ptr<platform::Application>>(built)->run();
}

}  // namespace kavri::shell
