/*
 * Pins the grant table and the permission decisions: grant counts per facility, which identifiers
 * pass and which near misses fail, the window and origin conditions, and the exact scope lists
 * handed to http and opener commands. The tests use only the public functions, so they check the
 * same path the host takes.
 */
#include "permissions.h"

#include "facilities/url_pattern.h"
#include "origins.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kavri::config {
namespace {

using nlohmann::json;
using platform::facilities::scope_allows_url;

// Assumes the "plugin:" prefix is present; a missing bar makes the whole rest the facility name.
std::string facility_of(std::string_view id) {
    auto rest = id.substr(std::string_view("plugin:").size());
    return std::string(rest.substr(0, rest.find('|')));
}

TEST(Permissions, GrantCounts) {
    auto all = grants();
    EXPECT_EQ(all.size(), 107u);
    std::set<std::string_view> unique;
    // The nine core services, whose counts must add up to 88, leaving 19 for the six facilities.
    const std::set<std::string> core = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
    std::map<std::string, int> per_facility;
    for (const auto& g : all) {
        // insert reports false on a repeat, which flags any identifier listed twice.
        EXPECT_TRUE(unique.insert(g.identifier).second) << "duplicate " << g.identifier;
        EXPECT_EQ(g.identifier.substr(0, 7), "plugin:") << g.identifier;
        per_facility[facility_of(g.identifier)]++;
    }
    int core_count = 0;
    for (const auto& name : core) core_count += per_facility[name];
    EXPECT_EQ(core_count, 88);
    // Core services sum to 7+4+5+22+8+1+11+4+26 = 88 and the facilities to 2+2+5+2+4+4 = 19,
    // together 107.
    const std::map<std::string, int> expected = {
        {"app", 7},  {"event", 4}, {"image", 5},  {"menu", 22},   {"path", 8},   {"resources", 1},
        {"tray", 11}, {"webview", 4}, {"window", 26}, {"dialog", 2}, {"fs", 2},    {"http", 5},
        {"opener", 2}, {"sql", 4},  {"updater", 4},
    };
    EXPECT_EQ(per_facility, expected);
}

TEST(Permissions, AllowedAndRefusedIdentifiers) {
    struct Case {
        std::string id;
        bool allowed;
    };
    // Every case is checked from the main window on the app's origin, so only the identifier
    // varies.
    const std::vector<Case> cases = {
        {"plugin:fs|read_text_file", true},
        {"plugin:fs|write_text_file", true},
        {"plugin:dialog|open", true},
        {"plugin:dialog|save", true},
        {"plugin:sql|load", true},
        {"plugin:sql|execute", true},
        {"plugin:sql|select", true},
        {"plugin:sql|close", true},
        {"plugin:opener|open_url", true},
        {"plugin:opener|reveal_item_in_dir", true},
        {"plugin:http|fetch", true},
        {"plugin:http|fetch_cancel_body", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:event|listen", true},
        {"plugin:event|emit_to", true},
        {"plugin:window|title", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:app|version", true},
        {"plugin:menu|set_as_windows_menu_for_nsapp", true},
        {"plugin:resources|close", true},
        {"plugin:path|resolve_directory", true},
        // Exist in their facilities but are not granted.
        {"plugin:dialog|message", false},
        {"plugin:dialog|ask", false},
        {"plugin:dialog|confirm", false},
        {"plugin:window|set_title", false},
        {"plugin:window|close", false},
        {"plugin:window|set_size", false},
        {"plugin:window|set_focus", false},
        {"plugin:window|set_position", false},
        {"plugin:opener|open_path", false},
        {"plugin:fs|read_file", false},
        {"plugin:fs|remove", false},
        {"plugin:webview|set_webview_size", false},
        {"plugin:app|app_hide", false},
        // Near misses of granted identifiers.
        {"plugin:sql|Load", false},
        {"plugin:sql|load ", false},
        {"plugin:SQL|load", false},
        {"plugin:sql|", false},
        {"plugin:sql", false},
        {"sql|load", false},
        // The application's own commands are not in this table at all.
        {"get_secret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto d = check_permission(c.id, "main", true);
        EXPECT_EQ(d.allowed, c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(d.refusal.empty());
        } else {
            // A refusal must carry the ACL text built from the identifier and no allow entries.
            EXPECT_EQ(d.refusal, "Command " + c.id + " not allowed by ACL");
            EXPECT_TRUE(d.scope.allow.empty());
        }
    }
}

TEST(Permissions, OnlyTheMainWindowAndTheAppsOwnPages) {
    const std::string id = "plugin:fs|read_text_file";
    const std::string refusal = "Command plugin:fs|read_text_file not allowed by ACL";
    EXPECT_TRUE(check_permission(id, "main", true).allowed);
    // Labels are matched as a glob against "main": a change of case, an extra character, a shorter
    // prefix, the empty label and a literal "*" all fail.
    for (const char* label : {"Main", "main2", "", "other", "mai", "*"}) {
        auto d = check_permission(id, label, true);
        EXPECT_FALSE(d.allowed) << label;
        EXPECT_EQ(d.refusal, refusal);
    }
    // A page not from the app's origin is refused with the same text even in the main window.
    auto remote = check_permission(id, "main", false);
    EXPECT_FALSE(remote.allowed);
    EXPECT_EQ(remote.refusal, refusal);
}

TEST(Permissions, HttpCommandsCarryTheMakerServiceScope) {
    const json expected_allow = json::array({json{{"url", std::string(kMakerOrigin) + "/*"}}});
    EXPECT_EQ(expected_allow, json::parse(R"([{"url":"https://kavri.app/*"}])"));
    // The five commands are looped in the same order as their scope numbers, so number follows
    // them from 1 to 5.
    int number = 1;
    for (const char* cmd : {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}) {
        std::string id = std::string("plugin:http|") + cmd;
        SCOPED_TRACE(id);
        const Grant* grant = nullptr;
        for (const auto& g : grants())
            if (g.identifier == id) grant = &g;
        ASSERT_NE(grant, nullptr);
        EXPECT_EQ(grant->command_scope, number);
        ASSERT_NE(command_scope(number), nullptr);
        EXPECT_EQ(command_scope(number)->allow, expected_allow);
        EXPECT_EQ(command_scope(number)->deny, json::array());
        ++number;

        auto d = check_permission(id, "main", true);
        ASSERT_TRUE(d.allowed);
        EXPECT_EQ(d.scope.allow, expected_allow);
        EXPECT_EQ(d.scope.deny, json::array());
        // A path on the maker's host passes; another host fails, and so does one whose name only
        // begins with the maker's domain.
        EXPECT_TRUE(scope_allows_url(d.scope, "https://kavri.app/api/x"));
        EXPECT_FALSE(scope_allows_url(d.scope, "https://api.openai.com/v1/models"));
        EXPECT_FALSE(scope_allows_url(d.scope, "https://kavri.app.evil.com/"));
    }
    // 0 means no scope and 6 is past the five, so neither has an entry.
    EXPECT_EQ(command_scope(0), nullptr);
    EXPECT_EQ(command_scope(6), nullptr);
}

TEST(Permissions, OpenerCarriesItsFacilityWideScope) {
    const json expected = json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    ASSERT_NE(facility_scope("opener"), nullptr);
    EXPECT_EQ(facility_scope("opener")->allow, expected);
    for (const char* id : {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
        auto d = check_permission(id, "main", true);
        ASSERT_TRUE(d.allowed) << id;
        EXPECT_EQ(d.scope.allow, expected) << id;
        EXPECT_EQ(d.scope.deny, json::array()) << id;
    }
    // Both opener commands got the same lists above, so URL checks on one stand for both; file:
    // and a custom scheme fall outside the four patterns.
    auto d = check_permission("plugin:opener|open_url", "main", true);
    EXPECT_TRUE(scope_allows_url(d.scope, "mailto:a@b.c"));
    EXPECT_TRUE(scope_allows_url(d.scope, "https://example.com/"));
    EXPECT_FALSE(scope_allows_url(d.scope, "file:///etc/passwd"));
    EXPECT_FALSE(scope_allows_url(d.scope, "myscheme:payload"));
}

// Grants with no command scope, in facilities with no facility-wide scope, must hand over empty
// arrays for both lists.
TEST(Permissions, UnscopedGrantsCarryEmptyLists) {
    for (const char* id : {"plugin:fs|read_text_file", "plugin:sql|execute", "plugin:dialog|save",
                           "plugin:updater|check", "plugin:window|title"}) {
        auto d = check_permission(id, "main", true);
        ASSERT_TRUE(d.allowed) << id;
        EXPECT_EQ(d.scope.allow, json::array()) << id;
        EXPECT_EQ(d.scope.deny, json::array()) << id;
    }
    // Of all facilities only opener has a facility-wide scope, so each of these names, core
    // service window included, must give nullptr.
    for (const char* f : {"fs", "sql", "http", "dialog", "updater", "window"}) EXPECT_EQ(facility_scope(f), nullptr) << f;
}

}  // namespace
}  // namespace kavri::config
