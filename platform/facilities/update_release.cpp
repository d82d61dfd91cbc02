/*
 * Turns the update service's JSON release description into a Release, picks one platform's package
 * out of it, and supplies the build's platform key and the https address check used by the
 * updater. parse_release checks the version, the optional text fields and that a "platforms"
 * object exists, then keeps the whole document in raw. release_package reads raw's "platforms"
 * later with at(), so it relies on parse_release having already confirmed that object. Each
 * failure is returned as error text in the variant rather than thrown.
 */
#include "facilities/update_release.h"

#include "facilities/base64.h"

#include <cctype>

namespace kavri::platform::facilities {

// The key is fixed at compile time from OS and architecture macros, and every non-Windows build
// gets a linux key; an aarch64 Linux build answers "linux-aarch64".
std::string_view update_platform_key() {
#if defined(_WIN32)
#if defined(__aarch64__) || defined(_M_ARM64)
    return "windows-aarch64";
#else
    return "windows-x86_64";
#endif
#else
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
#endif
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    // A host must follow, and nothing in the address may be a control character or blank.
    if (url[scheme.size()] == '/' || url[scheme.size()] == '?' || url[scheme.size()] == '#') return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

std::variant<Release, std::string> parse_release(std::string_view body) {
    // With exceptions turned off, malformed text yields a discarded value instead of throwing,
    // which the next line turns into an error.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::string("the release description is not a JSON object");
    Release r;
    auto v = json.find("version");
    if (v == json.end() || !v->is_string()) return std::string("the release description has no version");
    r.version = v->get<std::string>();
    auto semver = parse_semver(r.version);
    if (!semver) return "the release version is not a semantic version: " + r.version;
    r.semver = *semver;
    // An absent or null field leaves the optional empty and counts as success; only a present
    // non-string value fails.
    auto optional_text = [&](const char* name, std::optional<std::string>& out) -> bool {
        auto it = json.find(name);
        if (it == json.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!optional_text("notes", r.notes)) return std::string("the release notes are not text");
    if (!optional_text("pub_date", r.pub_date)) return std::string("the release date is not text");
    auto p = json.find("platforms");
    if (p == json.end() || !p->is_object()) return std::string("the release description has no platforms");
    // raw is set only after every check has passed, which is what lets release_package call
    // at("platforms") without a guard.
    r.raw = std::move(json);
    return r;
}

std::variant<UpdatePackage, std::string> release_package(const Release& release, std::string_view platform_key) {
    const auto& platforms = release.raw.at("platforms");
    auto it = platforms.find(std::string(platform_key));
    if (it == platforms.end() || !it->is_object())
        return "the release has no package for " + std::string(platform_key);
    auto url = it->find("url");
    auto sig = it->find("signature");
    if (url == it->end() || !url->is_string() || sig == it->end() || !sig->is_string())
        return "the release's package needs a url and a signature";
    UpdatePackage pkg;
    pkg.url = url->get<std::string>();
    // The address's scheme is checked by the download itself, which takes https only.
    auto decoded = base64_decode(sig->get<std::string>());
    if (!decoded) return std::string("the package signature is not Base64");
    pkg.signature_file = std::move(*decoded);
    return pkg;
}

}  // namespace kavri::platform::facilities
