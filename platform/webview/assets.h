#pragma once
// Serving the embedded front-end: lookup order, content types, the policy header.

#include "webview/context.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavri::platform {

struct ServedFile {
    std::string path;          // the table entry that answered
    std::string content_type;
    std::string body;          // plain bytes
    bool is_html = false;
};

// Looks a request path up: the path itself, path + ".html", path + "/index.html",
// and finally "/index.html". A query or fragment is ignored.
const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view request_path);

// The content type of a file by its extension.
std::string content_type_for(std::string_view path);

// Decompresses one brotli stream; nullopt if it is damaged.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

// Answers a request path from the table (nullopt only when the table has no start page).
std::optional<ServedFile> serve(const HostContext& ctx, std::string_view request_path);

// The policy text: directives joined by "; ", script-src extended by the global
// script hashes and the page's own hashes.
std::string policy_for_page(const HostContext& ctx, std::string_view html_path);

}  // namespace kavri::platform
