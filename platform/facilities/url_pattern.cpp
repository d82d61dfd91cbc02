#include "facilities/url_pattern.h"

#include <optional>
#include <string>

namespace kavri::platform::facilities {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

bool valid_scheme(std::string_view s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

struct Split {
    std::string scheme;     // lower case
    std::string_view rest;  // after the colon
};

std::optional<Split> split_scheme(std::string_view s) {
    auto colon = s.find(':');
    if (colon == std::string_view::npos || !valid_scheme(s.substr(0, colon))) return std::nullopt;
    return Split{lowered(s.substr(0, colon)), s.substr(colon + 1)};
}

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80u;
    if (scheme == "https" || scheme == "wss") return 443u;
    if (scheme == "ftp") return 21u;
    return std::nullopt;
}

struct Authority {
    std::string_view host;
    std::optional<unsigned> port;  // nullopt when not written (or written empty)
};

// Parses "host[:port]" (host may be a bracketed IPv6 literal). Refuses user information.
std::optional<Authority> parse_authority(std::string_view a) {
    if (a.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = a, port;
    if (!a.empty() && a[0] == '[') {
        auto close = a.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = a.substr(0, close + 1);
        auto tail = a.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':') return std::nullopt;
            port = tail.substr(1);
        }
    } else if (auto colon = a.find(':'); colon != std::string_view::npos) {
        host = a.substr(0, colon);
        port = a.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    Authority out{host, std::nullopt};
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        out.port = static_cast<unsigned>(value);
    }
    return out;
}

bool has_unsafe_characters(std::string_view url) {
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\') return true;
    }
    return false;
}

bool authority_matches(const std::string& scheme, std::string_view pattern_rest, std::string_view url_rest) {
    // Both start after "scheme://".
    auto p_end = pattern_rest.find('/');
    std::string_view p_auth = pattern_rest.substr(0, p_end);
    std::string_view p_path = p_end == std::string_view::npos ? std::string_view("/") : pattern_rest.substr(p_end);

    auto u_end = url_rest.find_first_of("/?#");
    std::string_view u_auth = url_rest.substr(0, u_end);
    std::string_view u_tail = u_end == std::string_view::npos ? std::string_view() : url_rest.substr(u_end);
    std::string_view u_path = u_tail.substr(0, u_tail.find_first_of("?#"));
    if (u_path.empty()) u_path = "/";

    auto pa = parse_authority(p_auth);
    auto ua = parse_authority(u_auth);
    if (!pa || !ua) return false;
    if (!glob_match(lowered(pa->host), lowered(ua->host))) return false;
    auto dflt = default_port(scheme);
    auto effective = [&](std::optional<unsigned> p) { return p ? p : dflt; };
    if (effective(pa->port) != effective(ua->port)) return false;
    return glob_match(p_path, u_path);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match with backtracking to the last '*'.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool url_matches(std::string_view pattern, std::string_view url) {
    auto ps = split_scheme(pattern);
    auto us = split_scheme(url);
    if (!ps || !us || ps->scheme != us->scheme) return false;
    if (ps->rest.substr(0, 2) != "//") return glob_match(ps->rest, us->rest);
    if (us->rest.substr(0, 2) != "//") return false;
    std::string_view p_rest = ps->rest.substr(2);
    std::string_view u_rest = us->rest.substr(2);
    if (p_rest == "*") return true;
    if (has_unsafe_characters(url)) return false;
    return authority_matches(ps->scheme, p_rest, u_rest);
}

bool scope_allows_url(const Scope& scope, std::string_view url) {
    auto any_match = [&](const nlohmann::json& list) {
        if (!list.is_array()) return false;
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            auto it = entry.find("url");
            if (it == entry.end() || !it->is_string()) continue;
            if (url_matches(it->get_ref<const std::string&>(), url)) return true;
        }
        return false;
    };
    return any_match(scope.allow) && !any_match(scope.deny);
}

}  // namespace kavri::platform::facilities
