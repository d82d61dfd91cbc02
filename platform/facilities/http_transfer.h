#pragma once
// One HTTP exchange through libcurl, following redirects itself so that every hop's
// address is checked against the scope before any connection to it is made.

#include "facility.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kavri::platform::facilities {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::string body;
    long timeout_ms = 0;         // whole exchange; 0 = no limit beyond the connect timeout
    int max_redirects = 20;      // 0 = hand a redirect back as the response
    std::size_t max_body = 64u << 20;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    std::string url;  // of the last hop
    HeaderList headers;
    std::string body;
};

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The URL as libcurl will use it (parsed and written back), or nothing when it does not
// parse as an absolute http or https URL.
std::optional<std::string> normalize_http_url(const std::string& url);

// "url not allowed on the configured scope: " + url
std::string scope_refusal(const std::string& url);

// Carries out request. Throws HttpError with the rejection text: the scope refusal for a
// first address or redirect outside scope, "request cancelled" once cancelled is set, or
// the transfer error.
HttpResponse perform_http(HttpRequest request, const Scope& scope, const std::atomic<bool>& cancelled);

}  // namespace kavri::platform::facilities
