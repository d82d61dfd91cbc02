/*
 * Implements the "opener" facility, which passes URLs and folders to a launcher function, by
 * default GIO's default handler. open_url rejects URLs that have control characters, are not valid
 * UTF-8 or fall outside the scope. It then narrows mailto links to their addresses, subject and
 * body before launching. reveal_item_in_dir accepts only paths that opened_paths::find knows, and
 * opens the folder that holds the file.
 */
#include "facilities/opener_facility.h"

#include "facilities/page_scripts.h"
#include "facilities/url_pattern.h"
#include "facilities/utf8.h"
#include "system/opened_paths.h"

#include <gio/gio.h>

#include <filesystem>
#include <string_view>

namespace kavri::platform::facilities {

// Returns nothing on success, otherwise the GIO error message made valid UTF-8, or "no handler"
// when no error was set.
std::optional<std::string> launch_default_handler(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return to_valid_utf8(text);
}

namespace {

// Bytes 0x80 and above pass here; open_url checks UTF-8 validity separately.
bool has_control_characters(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A header field's name as a mail program reads it: percent escapes decoded, case folded.
std::string field_name(std::string_view raw) {
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two hex digits after '%': "%53ubject" decodes to "subject", while a lone
        // "%5" at the end stays literal.
        if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            name += lower(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
            i += 2;
        } else {
            name += lower(raw[i]);
        }
    }
    return name;
}

// A mail link's header fields reach the mail program as they are, and some programs honour
// fields that attach local files ("attach=/home/u/.ssh/id_rsa") or add recipients. Links
// come from captured pages, so a mail link keeps its addresses and only its "subject" and
// "body" fields (in their order, values as written); the rest, and any fragment, is dropped.
std::string mail_link_for_handler(const std::string& url) {
    static constexpr std::string_view scheme = "mailto:";
    // The scheme is compared case-folded, so "MAILTO:" counts too; any other URL is returned
    // unchanged, fragment included.
    if (url.size() < scheme.size() || field_name(std::string_view(url).substr(0, scheme.size())) != scheme) {
        return url;
    }
    const std::string_view link = std::string_view(url).substr(0, url.find('#'));
    const std::size_t question = link.find('?');
    std::string kept(link.substr(0, question));
    if (question == std::string_view::npos) return kept;
    std::string_view fields = link.substr(question + 1);
    char separator = '?';
    while (!fields.empty()) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        const std::size_t eq = field.find('=');
        // A field without '=' is dropped. With "mailto:a@b?cc=c@d&Subject=Hi&attach=/x#f" only
        // "subject=Hi" is kept, giving "mailto:a@b?subject=Hi".
        if (eq == std::string_view::npos) continue;
        const std::string name = field_name(field.substr(0, eq));
        if (name != "subject" && name != "body") continue;
        kept += separator;
        kept += name;
        // The name is written in its decoded, lower-case form and the value from '=' onward
        // exactly as given.
        kept += field.substr(eq);
        separator = '&';
    }
    return kept;
}

class OpenerFacility final : public Facility {
public:
    explicit OpenerFacility(OpenerOptions options) : options_(std::move(options)) {
        // An empty launch option falls back to the GIO launcher, so options_.launch is always
        // callable.
        if (!options_.launch) options_.launch = launch_default_handler;
    }

    std::string_view name() const override { return "opener"; }
    std::string page_script() const override { return std::string(opener_page_script()); }

    void handle(std::string_view cmd, ipc::CommandCall call, const Scope& scope) override {
        if (cmd == "open_url") return open_url(std::move(call), scope);
        if (cmd == "reveal_item_in_dir") return reveal(std::move(call));
        // Unknown commands are rejected with this text instead of being ignored.
        call.reply.reject_text("Command plugin:opener|" + std::string(cmd) + " not found");
    }

private:
    void open_url(ipc::CommandCall call, const Scope& scope) {
        auto url = ipc::string_arg("open_url", "url", call);
        if (!url.value) return call.reply.reject_text(url.error);
        // The scope is checked on the URL as given, before mail fields are removed.
        if (has_control_characters(*url.value) || !is_valid_utf8(*url.value) || !scope_allows_url(scope, *url.value)) {
            return call.reply.reject_text("Not allowed to open url " + to_valid_utf8(*url.value));
        }
        const std::string to_open = mail_link_for_handler(*url.value);
        if (auto err = options_.launch(to_open)) {
            return call.reply.reject_text("failed to open url " + to_open + ": " + *err);
        }
        call.reply.resolve(nullptr);
    }

    void reveal(ipc::CommandCall call) {
        auto path = ipc::string_arg("reveal_item_in_dir", "path", call);
        if (!path.value) return call.reply.reject_text(path.error);
        // Only paths that opened_paths::find recognises are revealed; its answer, not the caller's
        // text, picks the folder.
        const std::optional<std::string> picked = opened_paths::find(*path.value);
        if (!picked) return call.reply.reject_text("Not allowed to open path " + to_valid_utf8(*path.value));
        std::filesystem::path folder = std::filesystem::path(*picked).parent_path();
        // A bare file name has an empty parent, which falls back to the root folder.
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
