/*
 * Serves read_text_file and write_text_file for the page. A call passes only if its path is in
 * opened_paths; the path that lookup returns, not the one the page sent, goes with the contents
 * and the reply to one serial worker, which does the file work and answers.
 */
#include "facilities/fs_facility.h"

#include "facilities/serial_worker.h"
#include "facilities/text_file.h"
#include "facilities/utf8.h"
#include "system/opened_paths.h"

namespace kavri::platform::facilities {
namespace {

class FsFacility final : public Facility {
public:
    std::string_view name() const override { return "fs"; }

    void handle(std::string_view cmd, ipc::CommandCall call, const Scope&) override {
        const bool read = cmd == "read_text_file";
        if (!read && cmd != "write_text_file") {
            return call.reply.reject_text("Command plugin:fs|" + std::string(cmd) + " not found");
        }
        const std::string command(cmd);
        auto path = ipc::string_arg(command, "path", call);
        if (!path.value) return call.reply.reject_text(path.error);
        // find maps a page name to the file picked, such as a U+FFFD name back to its raw bytes;
        // the rejection converts the name to valid UTF-8 for the page.
        const std::optional<std::string> file = opened_paths::find(*path.value);
        if (!file) return call.reply.reject_text("forbidden path: " + to_valid_utf8(*path.value));
        std::string contents;
        if (!read) {
            auto arg = ipc::string_arg(command, "contents", call);
            if (!arg.value) return call.reply.reject_text(arg.error);
            contents = std::move(*arg.value);
        }
        // File work leaves the calling (main) thread; one worker keeps reads and writes in order.
        worker_.post([read, path = *file, contents = std::move(contents), reply = call.reply] {
            // Read and write failures throw; their message becomes the rejection text.
            try {
                if (read) {
                    reply.resolve(read_text_file(path));
                } else {
                    write_text_file(path, contents);
                    reply.resolve(nullptr);
                }
            } catch (const std::exception& e) {
                reply.reject_text(e.what());
            }
        });
    }

private:
    SerialWorker worker_{"fs"};
};

}  // namespace

std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<FsFacility>(); }

}  // namespace kavri::platform::facilities
