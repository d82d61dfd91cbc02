#include "ipc/json_text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavri::ipc {

namespace {

// The code unit of a \uXXXX escape starting at text[i], if there is one.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

bool is_high(std::uint32_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool is_low(std::uint32_t u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string text) {
    // Backslashes occur only inside strings in well-formed JSON; each starts one escape.
    std::size_t i = text.find('\\');
    if (i == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            ++i;
            continue;
        }
        auto unit = escape_at(text, i);
        if (!unit || !(is_high(*unit) || is_low(*unit))) {
            i += 2;  // any other escape, including an escaped backslash
            continue;
        }
        if (is_high(*unit)) {
            auto next = escape_at(text, i + 6);
            if (next && is_low(*next)) {
                i += 12;  // a pair: one character
                continue;
            }
        }
        out.append(text, copied, i - copied);
        out += "\\ufffd";
        i += 6;
        copied = i;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace kavri::ipc
