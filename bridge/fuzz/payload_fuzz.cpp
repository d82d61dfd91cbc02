// The payload reader on arbitrary bytes: it never crashes, every refusal says where, and
// whatever it accepts is written as JSON that reads back to the same payload.

#include "payload.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kavri::bridge;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto r = parse_extract_payload(body);
    if (auto* fault = std::get_if<PayloadFault>(&r)) {
        if (fault->description.find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    const auto& p = std::get<ExtractPayload>(r);
    auto back = parse_extract_payload(write_payload_json(p));
    const auto* again = std::get_if<ExtractPayload>(&back);
    if (again == nullptr || again->html != p.html || again->source_url != p.source_url ||
        again->source_title != p.source_title)
        std::abort();
    return 0;
}
