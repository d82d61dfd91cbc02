/*
 * Routes one request in two steps. begin checks the Host first (421 otherwise) and answers OPTIONS
 * with a preflight. It then dispatches /token and /extract, answering 405 with an allow header for
 * wrong methods and 404 for other paths. It returns nullopt only for POST /extract whose
 * content-type passes; the transport then reads the body and calls finish, which authenticates and
 * delivers the page. Every reply except the preflight gets add_cors_headers last.
 */
#include "router.h"

#include "cors.h"

namespace kavri::bridge {

namespace {

constexpr std::string_view kTokenPath = "/token";
constexpr std::string_view kExtractPath = "/extract";
constexpr std::string_view kTokenAllow = "GET,HEAD";
constexpr std::string_view kExtractAllow = "POST";

Response empty_reply(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

// Only `a` is folded to lower case, so `b` must already be lower case, as "localhost" is.
// "LocalHost" matches "localhost", but nothing would match "LOCALHOST".
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

Router::Router(BridgeState state, std::uint16_t port) : state_(std::move(state)), port_(port) {}

// Exactly one Host is required. The text after the last colon must equal the bound port in
// decimal, so "localhost:080" fails for port 80 and a Host without a port is refused. An IPv6 form
// such as "[::1]:port" is refused too.
bool Router::host_allowed(const RequestHead& head) const {
    if (head.host_count != 1) return false;
    std::string_view host = head.authority;
    auto colon = host.rfind(':');
    if (colon == std::string_view::npos) return false;
    if (host.substr(colon + 1) != std::to_string(port_)) return false;
    std::string_view name = host.substr(0, colon);
    return name == "127.0.0.1" || iequals_ascii(name, "localhost");
}

std::optional<Response> Router::begin(const RequestHead& head) const {
    // 421 comes before any routing, so a refused host learns nothing about which paths exist.
    if (!host_allowed(head)) {
        Response r = empty_reply(421);
        add_cors_headers(head, r);
        return r;
    }
    std::string_view path = target_path(head.target);
    if (head.method == "OPTIONS") {
        // An unknown path still gets a preflight reply, with an empty allow list.
        std::string_view allow = path == kTokenPath ? kTokenAllow : path == kExtractPath ? kExtractAllow : "";
        return preflight_response(head, allow);
    }
    Response r;
    if (path == kTokenPath) {
        if (head.method == "GET" || head.method == "HEAD") {
            r = token_handler(state_);
            // HEAD builds the full GET reply; omit_body leaves it to the transport to drop the
            // body.
            r.omit_body = head.method == "HEAD";
        } else {
            r = empty_reply(405);
            r.headers.push_back({"allow", std::string(kTokenAllow)});
        }
    } else if (path == kExtractPath) {
        if (head.method == "POST") {
            auto refusal = check_json_content_type(head.headers);
            // A JSON content-type means the body must be read, so no reply yet.
            if (!refusal) return std::nullopt;
            r = std::move(*refusal);
        } else {
            r = empty_reply(405);
            r.headers.push_back({"allow", std::string(kExtractAllow)});
        }
    } else {
        r = empty_reply(404);
    }
    add_cors_headers(head, r);
    return r;
}

// A read or parse refusal becomes the reply as is. Otherwise extract_handler's status becomes an
// empty reply.
Response Router::finish(const RequestHead& head, const BodyOutcome& body) const {
    auto read = read_extract_payload(body);
    Response r;
    if (auto* refusal = std::get_if<Response>(&read))
        r = std::move(*refusal);
    else
        r = empty_reply(extract_handler(state_, head.headers, std::move(std::get<ExtractPayload>(read))));
    add_cors_headers(head, r);
    return r;
}

}  // namespace kavri::bridge
