#pragma once
// The compiled-in host configuration: identity, the main window, the content-security
// policy, facility settings, permissions and the embedded front-end.

#include "app_version.h"
#include "webview/context.h"

#include <string_view>

namespace kavri::config {

inline constexpr std::string_view kProductName = "Kavri";
inline constexpr std::string_view kIdentifier = "com.kavri.app";
inline constexpr std::string_view kDescription = "Kavri \u2014 interface layer between human and AI";
// The maker's update-signing public key: Base64 of the two-line minisign key text.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzhBNEZFNkVERkQyRTU1RQpSV1JlNWRMZmJ2Nmt5R0tPYVFJNkNl"
    "cmhnV2xPZksvODdpY1BuT25NcCtUdmxzSHZqbHdXRTB0VAo=";
inline constexpr std::string_view kUpdatePath = "/api/kavri/update-check";

// Builds the whole record. Pure: the same record on every run.
platform::HostContext build_app_context();

}  // namespace kavri::config
