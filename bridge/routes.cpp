/*
 * Holds the /token and /extract handlers and the checks they rely on. text_reply builds every text
 * answer: the token, the 415 and the body refusals. Header values pass visible_text before any
 * parsing, so control bytes and bytes above 0x7E refuse the value at once. read_extract_payload
 * maps each body outcome and parse fault to 413, 400 or 422. extract_handler compares the bearer
 * token in constant time before it touches the app.
 */
#include "routes.h"

#include <sodium.h>

namespace kavri::bridge {

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";

Response text_reply(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.headers.push_back({"content-type", kTextPlain});
    r.body = std::move(body);
    return r;
}

// Bytes 0x20 to 0x7E and the tab: what a header value must be to be read as text.
bool visible_text(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Folds ASCII only. is_json_media_type calls it after visible_text, so it never sees bytes above
// 0x7E.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Returns i itself when s[i] is not a token character, and callers treat an unmoved index as an
// empty token.
std::size_t token_end(std::string_view s, std::size_t i) {
    while (i < s.size() && is_tchar(s[i])) ++i;
    return i;
}

std::size_t skip_ows(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

}  // namespace

Response token_handler(const BridgeState& state) { return text_reply(200, state.token); }

// Example "application/vnd.api+JSON; x=1": the type token is "application", then '/', then the
// subtype "vnd.api+JSON", lowercased to "vnd.api+json". Next come OWS, ';', OWS, the name "x", '='
// and the token "1", which ends the value; the subtype ends with "+json", so the result is true. A
// leading space fails because the first token is empty. Parameters are checked for form only,
// never for meaning.
bool is_json_media_type(std::string_view v) {
    if (!visible_text(v)) return false;
    // type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
    std::size_t i = token_end(v, 0);
    if (i == 0 || i >= v.size() || v[i] != '/') return false;
    std::string type = lower(v.substr(0, i));
    std::size_t sub_start = i + 1;
    i = token_end(v, sub_start);
    if (i == sub_start) return false;
    std::string subtype = lower(v.substr(sub_start, i - sub_start));
    for (;;) {
        i = skip_ows(v, i);
        // Trailing whitespace, or a final ';' with nothing after it, ends the value and is
        // accepted.
        if (i == v.size()) break;
        if (v[i] != ';') return false;
        i = skip_ows(v, i + 1);
        if (i == v.size()) break;
        std::size_t name_end = token_end(v, i);
        if (name_end == i || name_end >= v.size() || v[name_end] != '=') return false;
        i = name_end + 1;
        // Inside a quoted string a backslash skips the next character, so \" does not end it. An
        // unterminated string refuses the whole value.
        if (i < v.size() && v[i] == '"') {
            ++i;
            while (i < v.size() && v[i] != '"') i += (v[i] == '\\' && i + 1 < v.size()) ? 2 : 1;
            if (i >= v.size()) return false;
            ++i;
        } else {
            std::size_t value_end = token_end(v, i);
            if (value_end == i) return false;
            i = value_end;
        }
    }
    // The type is tested only after the whole value has parsed, so a malformed parameter refuses
    // even application/json.
    if (type != "application") return false;
    return subtype == "json" || subtype.ends_with("+json");
}

// A missing content-type is refused with 415, just as a non-JSON one is.
std::optional<Response> check_json_content_type(const std::vector<Header>& headers) {
    auto ct = find_header(headers, "content-type");
    if (ct && is_json_media_type(*ct)) return std::nullopt;
    return text_reply(415, "Expected request with `Content-Type: application/json`");
}

// Body outcomes other than Complete are refused before any parsing: TooLarge gets 413 and Failed
// gets 400 with its cause.
std::variant<ExtractPayload, Response> read_extract_payload(const BodyOutcome& body) {
    switch (body.kind) {
        case BodyOutcome::Kind::TooLarge:
            return text_reply(413, "Failed to buffer the request body: length limit exceeded");
        case BodyOutcome::Kind::Failed:
            return text_reply(400, "Failed to buffer the request body: " + body.cause);
        case BodyOutcome::Kind::Complete: break;
    }
    auto parsed = parse_extract_payload(body.bytes);
    if (auto* payload = std::get_if<ExtractPayload>(&parsed)) return std::move(*payload);
    const auto& fault = std::get<PayloadFault>(parsed);
    // JSON that cannot be parsed gets 400; well-formed JSON that is not an ExtractPayload gets
    // 422. Both replies carry the fault's description.
    if (fault.kind == PayloadFault::Kind::Syntax)
        return text_reply(400, "Failed to parse the request body as JSON: " + fault.description);
    return text_reply(422, "Failed to deserialize the JSON body into the target type: " + fault.description);
}

// The scheme must be "Bearer" with a capital B followed by exactly one space. Lengths are compared
// first because sodium_memcmp compares a fixed length of bytes, so only a length mismatch returns
// early.
bool bearer_matches(std::string_view authorization, std::string_view token) {
    if (!visible_text(authorization)) return false;
    constexpr std::string_view kScheme = "Bearer ";
    if (authorization.size() < kScheme.size() || authorization.substr(0, kScheme.size()) != kScheme) return false;
    std::string_view presented = authorization.substr(kScheme.size());
    if (presented.size() != token.size()) return false;
    // Constant time over the bytes, so the reply's timing tells nothing about the token.
    return sodium_memcmp(presented.data(), token.data(), token.size()) == 0;
}

// 401 is returned before any app call. Without an app the request still gets 200 but nothing is
// shown or emitted. The window is brought forward before the page is emitted, and each step has
// its own try, so a failing first step does not stop the second.
unsigned extract_handler(const BridgeState& state, const std::vector<Header>& headers, ExtractPayload payload) {
    auto authorization = find_header(headers, "authorization");
    if (!authorization || !bearer_matches(*authorization, state.token)) return 401;
    if (state.app) {
        try {
            state.app->show_and_focus("main");
        } catch (...) {
            // Bringing the window forward is best-effort.
        }
        try {
            state.app->emit_raw(kExtractEvent, write_payload_json(payload));
        } catch (...) {
            // A page that cannot be delivered is lost; the extension still gets 200.
        }
    }
    return 200;
}

}  // namespace kavri::bridge
