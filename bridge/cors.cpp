/*
 * Answers cross-origin requests for the bridge: the Origin is echoed only for extension origins,
 * "vary" is always added so caches keep replies apart by origin, and preflights get a fixed method
 * list.
 */
#include "cors.h"

namespace kavri::bridge {

namespace {

constexpr std::string_view kAllowedMethods = "GET,POST,OPTIONS";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

bool is_extension_origin(std::string_view origin, const RequestHead& /*head*/) {
    // substr on an Origin shorter than the prefix returns the whole Origin, which then cannot
    // match, so short or empty values are refused.
    return origin.substr(0, 19) == "chrome-extension://" || origin.substr(0, 16) == "moz-extension://";
}

void add_cors_headers(const RequestHead& head, Response& response) {
    // Any other Origin gets no allow-origin header, so a browser withholds the reply from that
    // page.
    if (auto origin = find_header(head.headers, "origin"); origin && is_extension_origin(*origin, head))
        response.headers.push_back({"access-control-allow-origin", std::string(*origin)});
    response.headers.push_back({"vary", std::string(kVary)});
}

Response preflight_response(const RequestHead& head, std::string_view allow) {
    Response r;
    r.status = 200;
    if (!allow.empty()) r.headers.push_back({"allow", std::string(allow)});
    r.headers.push_back({"access-control-allow-methods", std::string(kAllowedMethods)});
    r.headers.push_back({"access-control-allow-headers", "*"});
    add_cors_headers(head, r);
    return r;
}

}  // namespace kavri::bridge
