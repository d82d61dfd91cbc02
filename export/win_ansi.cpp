/*
 * Converts UTF-8 text to WinAnsiEncoding bytes, one byte per decoded code point, with '?' for any
 * character the encoding lacks.
 */
#include "win_ansi.h"

#include "unicode.h"

namespace kavri::exporter {
namespace {

// The characters WinAnsiEncoding places at 0x80 to 0x9F (0 where it has none).
constexpr char32_t kHighTable[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Printable ASCII and U+00A0 to U+00FF keep their values, so U+00E9 becomes 0xE9. Other characters
// are searched for in the 0x80 to 0x9F table, and control characters such as tab become '?'.
char encode(char32_t cp) {
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] != 0 && kHighTable[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string to_win_ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto d = unicode::decode(utf8, pos);
        out += encode(d.cp);
        pos += d.len;
    }
    return out;
}

}  // namespace kavri::exporter
