#pragma once
// ExtractPayload: one captured page, as the extension posts it and as the front-end receives it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavri::bridge {

struct ExtractPayload {
    std::string html;                         // the page's HTML
    std::optional<std::string> source_url;    // the page's address, or none
    std::optional<std::string> source_title;  // the page's title, or none
};

// Why a body is not an ExtractPayload. Syntax faults answer 400, data faults 422.
struct PayloadFault {
    enum class Kind { Syntax, Data };
    Kind kind;
    // "[path: ]message at line L column C", e.g.
    // "html: invalid type: integer `5`, expected a string at line 1 column 10".
    std::string description;
};

// Deepest nesting of arrays and objects the reader follows (the payload itself counts).
inline constexpr int kMaxJsonDepth = 127;

// Reads one JSON value from the start of the body: an object {html, source_url,
// source_title} (other members ignored) or an array of exactly those three values.
std::variant<ExtractPayload, PayloadFault> parse_extract_payload(std::string_view body);

// One compact JSON object with exactly "html", "source_url", "source_title", in this
// order; none is written as null.
std::string write_payload_json(const ExtractPayload& payload);

}  // namespace kavri::bridge
