#pragma once
// Text for the standard PDF fonts under WinAnsiEncoding.

#include <string>
#include <string_view>

namespace kavri::exporter {

// UTF-8 to WinAnsiEncoding bytes. Characters the encoding cannot hold, control
// characters and malformed bytes become "?"; one output byte per code point.
std::string to_win_ansi(std::string_view utf8);

}  // namespace kavri::exporter
