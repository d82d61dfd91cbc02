#include "facilities/url_pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavri::platform::facilities {
namespace {

struct Case {
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(UrlPattern, MakerServicePattern) {
    const char* p = "https://kavri.app/*";
    const std::vector<Case> cases = {
        {p, "https://kavri.app/", true},
        {p, "https://kavri.app", true},
        {p, "https://kavri.app/api/kavri/update-check", true},
        {p, "https://kavri.app/a?b=c#d", true},
        {p, "https://kavri.app?x=1", true},
        {p, "https://KAVRI.App/x", true},
        {p, "HTTPS://kavri.app/x", true},
        {p, "https://kavri.app:443/x", true},
        {p, "https://kavri.app:/x", true},
        // Other hosts that merely start or end like it.
        {p, "https://kavri.app.evil.com/", false},
        {p, "https://evil.com/kavri.app/", false},
        {p, "https://evilkavri.app/", false},
        {p, "https://www.kavri.app/", false},
        {p, "https://kavri.app./", false},
        {p, "https://kavri%2eapp/", false},
        // User information, in any position.
        {p, "https://user@kavri.app/", false},
        {p, "https://user:pw@kavri.app/", false},
        {p, "https://kavri.app@evil.com/", false},
        {p, "https://kavri.app:443@evil.com/", false},
        {p, "https://kavri.app\\@evil.com/", false},
        // Other ports and schemes.
        {p, "https://kavri.app:8443/", false},
        {p, "https://kavri.app:80/", false},
        {p, "https://kavri.app:99999/", false},
        {p, "https://kavri.app:44a/", false},
        {p, "http://kavri.app/", false},
        {p, "wss://kavri.app/", false},
        // Malformed or tricky forms.
        {p, "https:kavri.app/x", false},
        {p, "https:///kavri.app/", false},
        {p, "https://kavri.app /", false},
        {p, "https://kavri.app/\n", false},
        {p, "https://", false},
        {p, "kavri.app/", false},
        {p, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << testing::PrintToString(c.url);
    }
}

TEST(UrlPattern, SchemePatternsOfTheOpener) {
    const std::vector<Case> cases = {
        {"mailto:*", "mailto:someone@example.com", true},
        {"mailto:*", "MAILTO:a@b.c", true},
        {"mailto:*", "mailto:", true},
        {"tel:*", "tel:+49301234567", true},
        {"https://*", "https://example.com/path?q=1", true},
        {"https://*", "https://user@example.com/", true},
        {"http://*", "http://localhost:8080/", true},
        {"http://*", "https://example.com/", false},
        {"https://*", "http://example.com/", false},
        {"https://*", "https:example.com", false},
        {"mailto:*", "file:///etc/passwd", false},
        {"https://*", "file:///etc/passwd", false},
        {"https://*", "javascript:alert(1)", false},
        {"https://*", "myapp://open", false},
        {"tel:*", "telnet://host", false},
        {"mailto:*", "not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, PathsAndPorts) {
    const std::vector<Case> cases = {
        {"https://kavri.app/api/*", "https://kavri.app/api/x", true},
        {"https://kavri.app/api/*", "https://kavri.app/apix", false},
        {"https://kavri.app/api/update", "https://kavri.app/api/update?v=1", true},
        {"https://kavri.app/api/update", "https://kavri.app/api/update/x", false},
        {"http://localhost:11434/*", "http://localhost:11434/v1/chat", true},
        {"http://localhost:11434/*", "http://localhost/v1/chat", false},
        {"http://localhost/*", "http://localhost:80/x", true},
        {"https://*.kavri.app/*", "https://cdn.kavri.app/x", true},
        {"https://*.kavri.app/*", "https://kavri.app.evil.com/x", false},
        {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
        {"http://[::1]:8080/*", "http://[::1]/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, Glob) {
    const std::vector<Case> cases = {
        {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
        {"*", "", true},          {"*", "anything/at all", true}, {"a*b", "ab", true}, {"a*b", "axxb", true},
        {"a*b", "axxbc", false},  {"*a*b*", "xxaxbxx", true}, {"a**", "a", true},  {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

TEST(UrlPattern, ScopeAllowAndDeny) {
    Scope scope;
    scope.allow = {{{"url", "https://kavri.app/*"}}, {{"path", "/tmp/*"}}, {{"url", 5}}, "junk"};
    scope.deny = {{{"url", "https://kavri.app/private/*"}}};
    EXPECT_TRUE(scope_allows_url(scope, "https://kavri.app/api"));
    EXPECT_FALSE(scope_allows_url(scope, "https://kavri.app/private/x"));
    EXPECT_FALSE(scope_allows_url(scope, "https://example.com/"));
    EXPECT_FALSE(scope_allows_url(Scope{}, "https://kavri.app/"));
}

}  // namespace
}  // namespace kavri::platform::facilities
