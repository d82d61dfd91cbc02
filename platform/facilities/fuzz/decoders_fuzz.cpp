// Checks the facilities' text decoders and address checks on arbitrary input:
// UTF-8 repair, Base64, connection strings, and that an address the HTTP scope lets
// through is, as libcurl reads it, really on the maker's host. The scope is the one the
// permission table grants the HTTP facility (its tests hold it to this pattern).
#include "facilities/base64.h"
#include "facilities/http_transfer.h"
#include "facilities/sql_facility.h"
#include "facilities/url_pattern.h"
#include "facilities/utf8.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace f = kavri::platform::facilities;

static const std::string kMakerHost = "kavri.app";

static kavri::platform::Scope http_scope() {
    kavri::platform::Scope scope;
    scope.allow = nlohmann::json::array({{{"url", "https://" + kMakerHost + "/*"}}});
    return scope;
}

static std::string curl_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* v = nullptr;
    std::string out;
    if (curl_url_get(u, part, &v, flags) == CURLUE_OK && v) out = v;
    curl_free(v);
    return out;
}

static std::string lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    const std::string fixed = f::to_valid_utf8(in);
    if (!f::is_valid_utf8(fixed)) std::abort();
    if (f::is_valid_utf8(in) && fixed != in) std::abort();

    if (f::base64_decode(f::base64_encode(in)) != in) std::abort();
    (void)f::base64_decode(in);

    if (auto name = f::sqlite_file_name(in)) {
        if (name->find('/') != std::string::npos || name->find("..") != std::string::npos ||
            name->find(':') != std::string::npos || name->empty()) {
            std::abort();
        }
    }

    if (auto url = f::normalize_http_url(in)) {
        static const kavri::platform::Scope scope = http_scope();
        if (f::scope_allows_url(scope, *url)) {
            CURLU* u = curl_url();
            if (curl_url_set(u, CURLUPART_URL, url->c_str(), 0) != CURLUE_OK) std::abort();
            const bool on_host = curl_part(u, CURLUPART_SCHEME) == "https" &&
                                 lower(curl_part(u, CURLUPART_HOST)) == kMakerHost &&
                                 curl_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT) == "443" &&
                                 curl_part(u, CURLUPART_USER).empty() && curl_part(u, CURLUPART_PASSWORD).empty();
            curl_url_cleanup(u);
            if (!on_host) std::abort();
        }
    }
    return 0;
}
