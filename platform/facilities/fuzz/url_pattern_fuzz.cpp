// Whatever the URL, the maker-service pattern only lets through URLs that plainly
// name that host on the default port, with no user information.

#include "facilities/url_pattern.h"

#include <cstdlib>
#include <string>

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The simple reading of "https://kavri.app/*": the prefix, then an optional ":" with
// an empty or default port, then the end or one of "/?#".
bool plainly_maker_service(std::string_view url) {
    std::string l = lower(url);
    const std::string prefix = "https://kavri.app";
    if (l.compare(0, prefix.size(), prefix) != 0) return false;
    std::string_view rest = std::string_view(l).substr(prefix.size());
    if (!rest.empty() && rest[0] == ':') {
        auto end = rest.find_first_of("/?#");
        std::string_view port = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        if (!port.empty()) {
            while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
            if (port != "443") return false;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return false;
    for (char c : l)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace facilities = kavri::platform::facilities;
    std::string_view url(reinterpret_cast<const char*>(data), size);
    bool matched = facilities::url_matches("https://kavri.app/*", url);
    if (matched != plainly_maker_service(url)) std::abort();
    // The opener's scheme patterns never let a URL of another scheme through.
    if (facilities::url_matches("https://*", url) && lower(url).rfind("https://", 0) != 0) std::abort();
    if (facilities::url_matches("mailto:*", url) && lower(url).rfind("mailto:", 0) != 0) std::abort();
    return 0;
}
