#include "facilities/updater_facility.h"

namespace kavri::platform::facilities {
namespace {

class UpdaterFacility final : public Facility {
public:
    std::string_view name() const override { return "updater"; }
    void handle(std::string_view cmd, ipc::CommandCall call, const Scope&) override {
        if (cmd == "check" || cmd == "download" || cmd == "download_and_install" || cmd == "install") {
            return call.reply.reject_text(kUpdaterUnavailable);
        }
        call.reply.reject_text("Command plugin:updater|" + std::string(cmd) + " not found");
    }
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility() { return std::make_unique<UpdaterFacility>(); }

}  // namespace kavri::platform::facilities
