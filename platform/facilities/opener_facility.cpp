#include "facilities/opener_facility.h"

#include "facilities/page_scripts.h"
#include "facilities/url_pattern.h"
#include "facilities/utf8.h"
#include "system/opened_paths.h"

#include <gio/gio.h>

#include <filesystem>

namespace kavri::platform::facilities {

std::optional<std::string> launch_default_handler(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return to_valid_utf8(text);
}

namespace {

bool has_control_characters(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

class OpenerFacility final : public Facility {
public:
    explicit OpenerFacility(OpenerOptions options) : options_(std::move(options)) {
        if (!options_.launch) options_.launch = launch_default_handler;
    }

    std::string_view name() const override { return "opener"; }
    std::string page_script() const override { return std::string(opener_page_script()); }

    void handle(std::string_view cmd, ipc::CommandCall call, const Scope& scope) override {
        if (cmd == "open_url") return open_url(std::move(call), scope);
        if (cmd == "reveal_item_in_dir") return reveal(std::move(call));
        call.reply.reject_text("Command plugin:opener|" + std::string(cmd) + " not found");
    }

private:
    void open_url(ipc::CommandCall call, const Scope& scope) {
        auto url = ipc::string_arg("open_url", "url", call);
        if (!url.value) return call.reply.reject_text(url.error);
        if (has_control_characters(*url.value) || !is_valid_utf8(*url.value) || !scope_allows_url(scope, *url.value)) {
            return call.reply.reject_text("Not allowed to open url " + to_valid_utf8(*url.value));
        }
        if (auto err = options_.launch(*url.value)) {
            return call.reply.reject_text("failed to open url " + *url.value + ": " + *err);
        }
        call.reply.resolve(nullptr);
    }

    void reveal(ipc::CommandCall call) {
        auto path = ipc::string_arg("reveal_item_in_dir", "path", call);
        if (!path.value) return call.reply.reject_text(path.error);
        const std::optional<std::string> picked = opened_paths::find(*path.value);
        if (!picked) return call.reply.reject_text("Not allowed to open path " + to_valid_utf8(*path.value));
        std::filesystem::path folder = std::filesystem::path(*picked).parent_path();
        if (folder.empty()) folder = "/";
        GFile* file = g_file_new_for_path(folder.c_str());
        char* uri = g_file_get_uri(file);
        std::string folder_uri = uri ? uri : "";
        g_free(uri);
        g_object_unref(file);
        if (auto err = options_.launch(folder_uri)) {
            return call.reply.reject_text("failed to open folder " + to_valid_utf8(folder.string()) + ": " + *err);
        }
        call.reply.resolve(nullptr);
    }

    OpenerOptions options_;
};

}  // namespace

std::unique_ptr<Facility> make_opener_facility(OpenerOptions options) {
    return std::make_unique<OpenerFacility>(std::move(options));
}

}  // namespace kavri::platform::facilities
