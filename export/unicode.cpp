/*
 * Decodes UTF-8 one code point at a time, and builds whitespace trimming, word splitting and
 * code-point counting on that; append_utf8 encodes the other way. Every scanner advances by the
 * decoded length, which is at least one, so malformed input is still walked to its end.
 */
#include "unicode.h"

namespace kavri::exporter::unicode {

// pos must be below s.size(). Lead bytes C0, C1 and F5 or above are rejected, the min check
// rejects overlong forms, and surrogates are refused. For C3 A9, cp starts at 0x03 and becomes
// (0x03 << 6) | 0x29 = 0xE9, with length 2.
Decoded decode(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1};
    std::size_t need;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {U'\uFFFD', 1};
    }
    // The last continuation byte sits at pos + need, which must lie inside s.
    if (pos + need >= s.size()) return {U'\uFFFD', 1};
    for (std::size_t i = 1; i <= need; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {U'\uFFFD', 1};
    return {cp, need + 1};
}

// Picks the one- to four-byte form from the value's range, so 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Leading whitespace is skipped one character at a time. end then tracks the byte after the last
// non-whitespace character, so input that is all whitespace gives an empty view.
std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto d = decode(s, begin);
        if (!is_white_space(d.cp)) break;
        begin += d.len;
    }
    // Scan forward so multi-byte characters are decoded from their first byte.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < s.size();) {
        const auto d = decode(s, pos);
        pos += d.len;
        if (!is_white_space(d.cp)) end = pos;
    }
    return s.substr(begin, end - begin);
}

// The views point into s, and an empty or all-whitespace string gives no words.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto d = decode(s, pos);
        if (is_white_space(d.cp)) {
            if (in_word) words.push_back(s.substr(start, pos - start));
            in_word = false;
        } else if (!in_word) {
            start = pos;
            in_word = true;
        }
        pos += d.len;
    }
    if (in_word) words.push_back(s.substr(start));
    return words;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) pos += decode(s, pos).len;
    return n;
}

}  // namespace kavri::exporter::unicode
