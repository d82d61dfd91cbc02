#pragma once
// The two routes: GET /token hands out the token, POST /extract takes a captured page.

#include "bridge.h"
#include "http_message.h"
#include "payload.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavri::bridge {

// Largest request body read for /extract, in bytes.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;
inline constexpr const char* kExtractEvent = "kavri://extract";

// How reading a request body ended.
struct BodyOutcome {
    enum class Kind { Complete, TooLarge, Failed };
    Kind kind = Kind::Complete;
    std::string bytes;  // the whole body when complete
    std::string cause;  // why it could not be read, when failed
};

// 200 with the token as text/plain (HEAD leaves the body out; the transport decides).
Response token_handler(const BridgeState& state);

// The content-type check of /extract: 415 unless the first content-type is a JSON media
// type (application/json or application/*+json, any case, parameters allowed).
std::optional<Response> check_json_content_type(const std::vector<Header>& headers);
bool is_json_media_type(std::string_view value);

// The body reader of /extract: the payload, or the refusal to send (413, 400, 422).
std::variant<ExtractPayload, Response> read_extract_payload(const BodyOutcome& body);

// Checks the bearer credential against the token (401), then brings the window "main"
// forward and emits the page as "kavri://extract" (200). Returns the status.
unsigned extract_handler(const BridgeState& state, const std::vector<Header>& headers, ExtractPayload payload);

// Whether an authorization value is "Bearer " followed by exactly the token.
bool bearer_matches(std::string_view authorization, std::string_view token);

}  // namespace kavri::bridge
