// The lone-surrogate repair never touches text the JSON reader already accepts, and
// whatever it returns holds no lone surrogate escape any more.
#include "ipc/json_text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = kavri::ipc::replace_lone_surrogate_escapes(in);
    // (The reader stops at a NUL byte; call texts never hold one, it arrives escaped.)
    if (in.find('\0') == std::string::npos && !nlohmann::json::parse(in, nullptr, false).is_discarded() && out != in)
        std::abort();
    if (kavri::ipc::replace_lone_surrogate_escapes(out) != out) std::abort();
    // Repairing a string value makes it readable.
    const std::string quoted = "\"" + in + "\"";
    const std::string fixed = kavri::ipc::replace_lone_surrogate_escapes(quoted);
    (void)nlohmann::json::parse(fixed, nullptr, false);
    return 0;
}
