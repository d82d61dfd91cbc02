#pragma once
// The update service's release description:
//   {"version": "1.0.10", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}, ...}}
// where "signature" is the Base64 of the whole minisign signature file of the package.

#include "facilities/semver.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavri::platform::facilities {

// The key of this build's package in "platforms".
std::string_view update_platform_key();

struct UpdatePackage {
    std::string url;             // https only
    std::string signature_file;  // the decoded .minisig text
};

struct Release {
    std::string version;
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    nlohmann::json raw;  // the description as sent
};

// Reads the description; the error text when it is not a valid one.
std::variant<Release, std::string> parse_release(std::string_view body);

// This platform's package of a release; the error text when it has none or a bad one.
std::variant<UpdatePackage, std::string> release_package(const Release& release, std::string_view platform_key);

// True when url is an absolute https URL.
bool is_https_url(std::string_view url);

}  // namespace kavri::platform::facilities
