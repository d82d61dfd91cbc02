/*
 * Helpers that let routes read a request head and build a status line. find_header scans a header
 * list in order using an ASCII-only case-insensitive comparison, and the first match wins.
 * target_path reduces an origin-form or absolute-form target to a bare path. reason_phrase maps a
 * status number to its text.
 */
#include "http_message.h"

namespace kavri::bridge {

namespace {

// Only 'A' to 'Z' are folded, so bytes outside ASCII must match exactly; strings of different
// lengths never match.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::string_view target_path(std::string_view target) {
    if (auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
        target.remove_prefix(scheme + 3);
        auto slash = target.find_first_of("/?");
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        if (!target.empty() && target.front() == '?') return "/";
    }
    return target.substr(0, target.find('?'));
}

const char* reason_phrase(unsigned status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        // Any status not listed here, including other valid codes, gets "Unknown".
        default: return "Unknown";
    }
}

}  // namespace kavri::bridge
