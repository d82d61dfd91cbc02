#include "credentials/utf16_codec.h"

namespace kavri::platform::credentials {
namespace {

// Calls emit(code_point) for each character of valid UTF-8 and returns true, or
// returns false at the first malformed sequence (overlong forms, encoded
// surrogates and values above U+10FFFF included).
template <typename Emit>
bool for_each_code_point(std::string_view s, Emit&& emit) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t len;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            len = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        emit(cp);
        i += len;
    }
    return true;
}

std::size_t utf8_size(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Walks UTF-16LE bytes, calling emit(code_point); false on odd size or an unpaired surrogate.
template <typename Emit>
bool for_each_utf16_code_point(const std::uint8_t* bytes, std::size_t size, Emit&& emit) {
    if (size % 2 != 0) return false;
    std::size_t units = size / 2;
    auto unit = [&](std::size_t k) { return static_cast<std::uint32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units) return false;
            std::uint32_t lo = unit(k + 1);
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            emit(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            ++k;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else {
            emit(u);
        }
    }
    return true;
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    if (!for_each_code_point(utf8, [&](std::uint32_t cp) { units += cp >= 0x10000 ? 2 : 1; })) return std::nullopt;
    return units;
}

std::optional<SecretBytes> utf8_to_utf16le(std::string_view utf8) {
    auto units = utf16_length(utf8);
    if (!units) return std::nullopt;
    SecretBytes out(*units * 2);
    std::size_t at = 0;
    auto put = [&](std::uint32_t u) {
        out.data()[at++] = static_cast<std::uint8_t>(u & 0xFF);
        out.data()[at++] = static_cast<std::uint8_t>(u >> 8);
    };
    for_each_code_point(utf8, [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    });
    return out;
}

std::optional<std::string> utf16le_to_utf8(const std::uint8_t* bytes, std::size_t size) {
    std::size_t length = 0;
    if (!for_each_utf16_code_point(bytes, size, [&](std::uint32_t cp) { length += utf8_size(cp); })) {
        return std::nullopt;
    }
    std::string out(length, '\0');
    std::size_t at = 0;
    for_each_utf16_code_point(bytes, size, [&](std::uint32_t cp) {
        if (cp < 0x80) {
            out[at++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            out[at++] = static_cast<char>(0xC0 | (cp >> 6));
            out[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[at++] = static_cast<char>(0xE0 | (cp >> 12));
            out[at++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out[at++] = static_cast<char>(0xF0 | (cp >> 18));
            out[at++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[at++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    });
    return out;
}

}  // namespace kavri::platform::credentials
