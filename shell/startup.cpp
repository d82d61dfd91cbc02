#include "startup.h"

#include "host_config.h"
#include "system/fatal.h"
#include "system/thread.h"
#include "webview/host.h"

#include "facilities/fs_facility.h"
#include "facilities/opener_facility.h"
#include "facilities/sql_facility.h"

#if KAVRI_HAVE_DISPATCHER
#include "dispatcher.h"
#endif
#if KAVRI_HAVE_BRIDGE
#include "bridge.h"
#endif

#include <optional>

namespace kavri::shell {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// A facility whose commands are not built yet: every command says so.
class UnavailableFacility : public platform::Facility {
public:
    explicit UnavailableFacility(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    void handle(std::string_view cmd, ipc::CommandCall call, const platform::Scope&) override {
        call.reply.reject_text("Command plugin:" + name_ + "|" + std::string(cmd) + " not found");
    }

private:
    std::string name_;
};

}  // namespace

void process_main() {
    platform::install_stack_overflow_handler();
    platform::name_current_thread("main");
    call_main();
}

__attribute__((noinline)) void call_main() { run(); }

void run() {
    platform::Builder builder;
    builder.register_facility(platform::facilities::make_sql_facility())
        .register_facility(platform::facilities::make_opener_facility())
        .register_facility(std::make_unique<UnavailableFacility>("dialog"))
        .register_facility(platform::facilities::make_fs_facility())
        .register_facility(std::make_unique<UnavailableFacility>("updater"))
        .register_facility(std::make_unique<UnavailableFacility>("http"));
#if KAVRI_HAVE_BRIDGE
    builder.set_setup([](std::shared_ptr<platform::AppHandle> app) { bridge::setup_extension_bridge(std::move(app)); });
#else
    builder.set_setup([](std::shared_ptr<platform::AppHandle>) {});
#endif
#if KAVRI_HAVE_DISPATCHER
    builder.set_command_handler([](ipc::CommandCall call) { return invoke_handler(std::move(call)); });
#else
    builder.set_command_handler([](ipc::CommandCall) { return false; });
#endif

    std::optional<platform::HostContext> context;
    if (auto err = platform::run_on_thread_and_join(kContextStackBytes, "gen-context",
                                                    [&] { context = config::build_app_context(); })) {
        platform::fatal("unable to create thread with 8MiB stack: " + *err);
    }

    auto built = std::move(builder).build(std::move(*context));
    if (auto* err = std::get_if<std::string>(&built)) {
        platform::fatal("error while running kavri application: " + *err);
    }
    std::get<std::unique_ptr<platform::Application>>(built)->run();
}

}  // namespace kavri::shell
