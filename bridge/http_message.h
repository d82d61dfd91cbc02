#pragma once
// Requests and replies as the routes see them, whichever HTTP version carried them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::bridge {

struct Header {
    std::string name;   // as received; replies use lower case
    std::string value;  // raw bytes
};

struct RequestHead {
    std::string method;     // "GET", "POST", ... (case-sensitive)
    std::string target;     // request target or :path, e.g. "/token?x=1"
    std::string authority;  // Host, or HTTP/2's :authority
    int host_count = 1;     // how many Host values the request carried (HTTP/1.1)
    std::vector<Header> headers;
};

struct Response {
    unsigned status = 200;
    std::vector<Header> headers;  // without content-length; the transport adds it
    std::string body;
    bool omit_body = false;  // HEAD: headers as for GET, content-length of the body, no body
};

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name);

// The path of a request target: the part before '?', with an absolute form's scheme
// and authority removed.
std::string_view target_path(std::string_view target);

// Reason phrase for a status line.
const char* reason_phrase(unsigned status);

}  // namespace kavri::bridge
