#pragma once
// Small UTF-8 helpers shared by the parser and the renderers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::exporter::unicode {

// One decoded code point and the number of bytes it took. A malformed or truncated
// sequence decodes as U+FFFD taking one byte, so decoding always advances.
struct Decoded {
    char32_t cp;
    std::size_t len;
};
Decoded decode(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of cp.
void append_utf8(std::string& out, char32_t cp);

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// s without White_Space characters at either end.
std::string_view trim(std::string_view s);

// Words between runs of White_Space; empty pieces are dropped.
std::vector<std::string_view> split_words(std::string_view s);

// Number of code points (malformed bytes count one each).
std::size_t length(std::string_view s);

}  // namespace kavri::exporter::unicode
