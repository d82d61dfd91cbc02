/*
 * Parses semantic version text and ranks two versions by precedence. parse_semver takes the text
 * apart from the right: first the build metadata after the first "+", then the pre-release
 * identifiers after the first "-" of what is left, then exactly three dot-separated core numbers.
 * compare_semver compares the core numbers, then the pre-release identifiers one by one, and never
 * looks at build metadata.
 */
#include "facilities/semver.h"

#include <algorithm>
#include <cctype>

namespace kavri::platform::facilities {
namespace {

// True only for a non-empty run of ASCII digits.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Non-empty, with only ASCII letters, digits and "-". The unsigned char cast keeps a byte above
// 0x7F from reaching isalnum as a negative value.
bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

std::optional<std::uint64_t> number(std::string_view s) {
    // Refuses leading zeros ("01"), but not "0" itself, and anything longer than 19 digits. Every
    // accepted value is therefore below 10^19, which fits in uint64 (at most about 1.8×10^19), so
    // the loop below cannot overflow.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

// Always yields at least one piece: "" gives {""} and "1..2" gives {"1", "", "2"}. Empty
// identifiers therefore reach the callers' checks and are refused.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // Build metadata is split off first, so in "1.0.0+b-1" the "-" belongs to the build and does
    // not start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto id : split_dots(build))
            if (!identifier_chars(id)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split_dots(text.substr(dash + 1))) {
            if (!identifier_chars(id)) return std::nullopt;
            // A numeric identifier may not have a leading zero ("01"), but an alphanumeric one may
            // ("0a").
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
    if (!ma || !mi || !pa) return std::nullopt;
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release ranks above any of its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Compare numerically without overflow: longer (no leading zeros) is larger.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // When all shared identifiers are equal, the version with more identifiers ranks higher:
    // 1.0.0-a < 1.0.0-a.1.
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace kavri::platform::facilities
