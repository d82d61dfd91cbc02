// UTF-8 -> UTF-16LE -> UTF-8 gives back the input, and decoded UTF-16 re-encodes to
// the same bytes; malformed input is refused, never crashes.

#include "credentials/utf16_codec.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kavri::platform::credentials;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto encoded = utf8_to_utf16le(text)) {
        if (utf16_length(text) != encoded->size() / 2) std::abort();
        auto decoded = utf16le_to_utf8(encoded->data(), encoded->size());
        if (!decoded || *decoded != text) std::abort();
    } else if (utf16_length(text)) {
        std::abort();
    }
    if (auto decoded = utf16le_to_utf8(data, size)) {
        auto again = utf8_to_utf16le(*decoded);
        if (!again || again->size() != size || (size && std::memcmp(again->data(), data, size) != 0)) std::abort();
    }
    return 0;
}
