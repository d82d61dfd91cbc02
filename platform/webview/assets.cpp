/*
 * Serves the page's embedded files. A request path is looked up in a list sorted by path, the
 * file's Brotli stream is decompressed in full, and its content type is chosen from the extension.
 * policy_for_page builds the policy text for an HTML page from the configured directives, and adds
 * the global and per-page script hashes to script-src.
 */
#include "webview/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace kavri::platform {

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view request_path) {
    // The query and fragment are dropped, so "/app?x=1#top" looks up "/app".
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    auto lookup = [&](const std::string& p) -> const EmbeddedFile* {
        // lower_bound needs files sorted ascending by path; an unsorted list makes lookups miss.
        auto it = std::lower_bound(files.begin(), files.end(), p,
                                   [](const EmbeddedFile& f, const std::string& key) { return f.path < key; });
        return it != files.end() && it->path == p ? &*it : nullptr;
    };
    std::string base(path);
    if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
    // The candidates are tried in order. For "/docs" they are "/docs", "/docs.html",
    // "/docs/index.html", then "/index.html", so an unknown path gets the index page when it
    // exists.
    for (const std::string& candidate : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        if (const auto* f = lookup(candidate)) return f;
    }
    return nullptr;
}

std::string content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    // No dot gives an empty extension. Matching is case-sensitive, so "A.PNG" is served as
    // application/octet-stream.
    std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "json") return "application/json";
    if (ext == "woff2") return "font/woff2";
    if (ext == "wasm") return "application/wasm";
    return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    const uint8_t* next_in = stream.data();
    size_t avail_in = stream.size();
    // Starting at NEEDS_MORE_OUTPUT enters the loop once, and each pass drains up to 64 KiB. The
    // loop ends on success, on error, or when more input is needed; a truncated stream ends in
    // that last state and returns nullopt.
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buf[65536];
        uint8_t* next_out = buf;
        size_t avail_out = sizeof buf;
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::optional<ServedFile> serve(const HostContext& ctx, std::string_view request_path) {
    const EmbeddedFile* f = find_file(ctx.files, request_path);
    if (!f) return std::nullopt;
    auto body = brotli_decompress(f->brotli);
    if (!body) return std::nullopt;
    ServedFile s;
    s.path = std::string(f->path);
    s.content_type = content_type_for(f->path);
    s.body = std::move(*body);
    // is_html follows from the content type, so both .html and .htm count.
    s.is_html = s.content_type == "text/html";
    return s;
}

std::string policy_for_page(const HostContext& ctx, std::string_view html_path) {
    std::string text;
    for (const auto& d : ctx.csp) {
        if (!text.empty()) text += "; ";
        text += d.name;
        auto add = [&](const std::string& src) {
            text += ' ';
            text += src;
        };
        for (const auto& s : d.sources) add(s);
        if (d.name == "script-src") {
            for (const auto& h : ctx.global_script_hashes) add(h);
            // Per-page hashes are found only under html_path spelled exactly as the map's keys.
            if (auto it = ctx.page_script_hashes.find(std::string(html_path)); it != ctx.page_script_hashes.end())
                for (const auto& h : it->second) add(h);
        }
    }
    // Directives are joined by "; " and sources by one space. img-src with 'self' and data: gives
    // "img-src 'self' data:".
    return text;
}

}  // namespace kavri::platform
