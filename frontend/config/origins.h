#pragma once
// Hosts the front-end talks to. One place, shared by the content-security policy,
// the HTTP facility's scope and the updater.

#include <string_view>

namespace kavri::config {

// The maker's web service (update checks and the HTTP facility's only target).
inline constexpr std::string_view kMakerOrigin = "https://kavri.app";
// The three providers' public API origins.
inline constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAiOrigin = "https://api.openai.com";
inline constexpr std::string_view kGoogleOrigin = "https://generativelanguage.googleapis.com";
// The local model server, written by name as the front-end writes its base URL.
inline constexpr std::string_view kLocalModelOrigin = "http://localhost:11434";

}  // namespace kavri::config
