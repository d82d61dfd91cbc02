/*
 * Tests the opener facility through the shared call helper. A Recorder stands in for the launcher:
 * it keeps each URI it is handed and answers with a preset error, so every test can check both the
 * facility's answer and exactly what reached the launcher. URLs are run against the opener scope
 * from the permission table to see which pass, how deny overrides allow, and how mailto links are
 * cut down to their address, subject and body. The last test uses the real launcher, with a
 * private desktop configuration that points https at a shell script which records its arguments.
 */
#include "facilities/opener_facility.h"

#include "facilities/facility_test_support.h"
#include "facilities/page_scripts.h"
#include "permissions.h"
#include "system/opened_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace kavri::platform::facilities {
namespace {

using testing::call;
using testing::TempDir;
namespace fs = std::filesystem;

// The opener's facility-wide scope from the permission table.
Scope opener_scope() {
    // Looks up the facility-wide scope under "opener". The checks fail the test when the table
    // lacks it or its allow list is not exactly the four URL patterns, so a change to the table
    // shows up here before any case below.
    const Scope* s = config::facility_scope("opener");
    EXPECT_NE(s, nullptr);
    if (s) {
        EXPECT_EQ(s->allow, nlohmann::json::array({{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                                   {{"url", "https://*"}}}));
    }
    // Falling back to an empty Scope lets the remaining checks run after a failed lookup. An empty
    // scope allows nothing, as AnEmptyScopeAllowsNothingAndDenyWins shows.
    return s ? *s : Scope{};
}

// Test launcher. uris collects every URI handed on, in order. error is what each launch answers:
// empty for success, or a message the facility must report as a launch failure.
struct Recorder {
    std::vector<std::string> uris;
    std::optional<std::string> error;
    OpenerOptions options() {
        // The handler writes into this Recorder through the captured pointer, so the Recorder has
        // to stay alive for as long as the facility may call the handler.
        return {[this](const std::string& uri) {
            uris.push_back(uri);
            return error;
        }};
    }
};

// Allowed URLs reach the handler exactly as given, including an upper-case scheme and shell syntax
// in the query. Refused ones never reach it: other schemes, "https:" without slashes, a relative
// path, the empty string, an embedded newline and a leading dash.
TEST(OpenerScope, OnlyWebMailAndPhoneUrlsReachTheHandler) {
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://example.com/page?q=1#top", true},
        {"http://example.com", true},
        {"HTTPS://Example.COM/x", true},
        {"mailto:someone@example.com?subject=Hi%20there", true},
        {"tel:+39-06-123456", true},
        {"https://example.com/a?x=$(touch /tmp/pwn)&y=`id`", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kavri://extract", false},
        {"ftp://example.com/file", false},
        {"https:example.com", false},
        {"data:text/html,<b>x</b>", false},
        {"/relative/path", false},
        {"", false},
        {"https://example.com/\nnext", false},
        {"-https://example.com", false},
    };
    for (const auto& c : cases) {
        // A fresh Recorder and facility for each case keeps one case's recorded URIs out of the
        // next case's check.
        Recorder rec;
        auto opener = make_opener_facility(rec.options());
        auto a = call(*opener, "open_url", {{"url", c.url}}, opener_scope());
        if (c.allowed) {
            EXPECT_TRUE(a.ok) << c.url << ": " << a.json;
            EXPECT_EQ(rec.uris, std::vector<std::string>{c.url});
        } else {
            // ASSERT stops the whole test at the first refused URL that was accepted, since the
            // handler check after it would only repeat the failure.
            ASSERT_FALSE(a.ok) << c.url;
            // The refusal quotes the URL as the page sent it.
            EXPECT_EQ(a.text(), "Not allowed to open url " + c.url);
            EXPECT_TRUE(rec.uris.empty()) << c.url;
        }
    }
}

// A mail link from a captured page reaches the mail program with its addresses, subject
// and body only: fields that attach files or add recipients never reach it.
TEST(OpenerMail, MailLinksKeepOnlyTheirSubjectAndBody) {
    struct Case {
        std::string url;
        std::string handed_on;
    };
    // Trace of the second case: subject and body are kept in their order and attach is dropped,
    // giving "mailto:x@y?subject=Hi%20there&body=Line%0Atwo". Field names match regardless of case
    // and after percent-decoding ("%73ubject" is kept as "subject"), and kept names are written in
    // lower case. Empty pieces between "&" and a "body" without "=" vanish, an empty "?" and the
    // fragment are dropped, and a value may itself hold "=". Non-mailto links pass through
    // untouched.
    const std::vector<Case> cases = {
        {"mailto:x@y?attach=/home/u/.ssh/id_rsa", "mailto:x@y"},
        {"mailto:x@y?subject=Hi%20there&attach=/etc/passwd&body=Line%0Atwo", "mailto:x@y?subject=Hi%20there&body=Line%0Atwo"},
        {"mailto:x@y?Attach=a&ATTACHMENT=b&x-attach=c&%61ttach=d", "mailto:x@y"},
        {"MAILTO:x@y?Subject=A&BODY=b", "MAILTO:x@y?subject=A&body=b"},
        {"mailto:x@y?%73ubject=Hi", "mailto:x@y?subject=Hi"},
        {"mailto:x@y,z@w?cc=a@b&bcc=c@d&to=e@f&in-reply-to=x", "mailto:x@y,z@w"},
        {"mailto:x@y?subject=a=b&body=", "mailto:x@y?subject=a=b&body="},
        {"mailto:x@y?&&subject=A&body", "mailto:x@y?subject=A"},
        {"mailto:x@y?", "mailto:x@y"},
        {"mailto:?body=text", "mailto:?body=text"},
        {"mailto:x@y?subject=A#attach=/etc/passwd", "mailto:x@y?subject=A"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https://example.com/page?attach=/etc/passwd#x", "https://example.com/page?attach=/etc/passwd#x"},
        {"tel:+39-06-123456?attach=x", "tel:+39-06-123456?attach=x"},
    };
    for (const auto& c : cases) {
        Recorder rec;
        auto opener = make_opener_facility(rec.options());
        auto a = call(*opener, "open_url", {{"url", c.url}}, opener_scope());
        EXPECT_TRUE(a.ok) << c.url << ": " << a.json;
        EXPECT_EQ(rec.uris, std::vector<std::string>{c.handed_on}) << c.url;
    }
    // A failure names the link that was handed on.
    Recorder rec;
    // With a launcher error, the message names the reduced link that was handed on, so the dropped
    // attach field does not appear in it.
    rec.error = "no mail program";
    auto opener = make_opener_facility(rec.options());
    EXPECT_EQ(call(*opener, "open_url", {{"url", "mailto:x@y?attach=/etc/passwd"}}, opener_scope()).text(),
              "failed to open url mailto:x@y: no mail program");
}

// An empty Scope refuses even an allowed scheme. Adding a deny pattern to the opener scope blocks
// the matching URL while another https URL still passes, and only that one reaches the handler.
TEST(OpenerScope, AnEmptyScopeAllowsNothingAndDenyWins) {
    Recorder rec;
    auto opener = make_opener_facility(rec.options());
    EXPECT_EQ(call(*opener, "open_url", {{"url", "https://example.com"}}, Scope{}).text(),
              "Not allowed to open url https://example.com");
    Scope s = opener_scope();
    s.deny = nlohmann::json::array({{{"url", "https://blocked.example/*"}}});
    EXPECT_FALSE(call(*opener, "open_url", {{"url", "https://blocked.example/x"}}, s).ok);
    EXPECT_TRUE(call(*opener, "open_url", {{"url", "https://fine.example/x"}}, s).ok);
    EXPECT_EQ(rec.uris, std::vector<std::string>{"https://fine.example/x"});
}

// A launcher error becomes "failed to open url <url>: <message>", and the call is rejected.
TEST(Opener, LaunchFailureIsReported) {
    Recorder rec;
    rec.error = "no application for https";
    auto opener = make_opener_facility(rec.options());
    EXPECT_EQ(call(*opener, "open_url", {{"url", "https://example.com"}}, opener_scope()).text(),
              "failed to open url https://example.com: no application for https");
}

TEST(Opener, RevealOpensTheFolderOfAPickedFileOnly) {
    // opened_paths holds state shared across tests. Clearing it before and after this test keeps
    // any other test from seeing this file as picked.
    opened_paths::clear_for_tests();
    TempDir dir;
    const fs::path file = dir.path() / "my notes.kavri.json";
    std::ofstream(file) << "{}";
    Recorder rec;
    auto opener = make_opener_facility(rec.options());
    // The path has not been picked yet, so the call is refused and nothing reaches the launcher.
    auto refused = call(*opener, "reveal_item_in_dir", {{"path", file.string()}});
    EXPECT_EQ(refused.text(), "Not allowed to open path " + file.string());
    EXPECT_TRUE(rec.uris.empty());
    opened_paths::add(file.string(), opened_paths::Picked::Open);
    auto a = call(*opener, "reveal_item_in_dir", {{"path", file.string()}});
    ASSERT_TRUE(a.ok) << a.json;
    ASSERT_EQ(rec.uris.size(), 1u);
    EXPECT_EQ(rec.uris[0], "file://" + dir.path().string());
    opened_paths::clear_for_tests();
}

TEST(Opener, UnknownCommandAndPageScript) {
    auto opener = make_opener_facility(Recorder{}.options());
    // A command the facility does not handle is rejected with its plugin-qualified name.
    EXPECT_EQ(call(*opener, "open_path", {{"path", "/"}}).text(), "Command plugin:opener|open_path not found");
    // The facility's page script is the one from page_scripts.h, and it invokes open_url.
    EXPECT_EQ(opener->page_script(), std::string(opener_page_script()));
    EXPECT_NE(opener->page_script().find("plugin:opener|open_url"), std::string::npos);
}

// The real launcher: a handler registered for https in a private desktop configuration
// receives the URL as exactly one argument, and nothing in it reaches a shell.
TEST(OpenerLaunch, DefaultHandlerGetsTheUrlAsOneArgument) {
    TempDir dir;
    // The XDG data and config homes inside the temp directory hold the only desktop entry and
    // default-application list this lookup is meant to see.
    const fs::path data = dir.path() / "data", config = dir.path() / "config", out = dir.path() / "args.txt";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const fs::path handler = dir.path() / "handler.sh";
    // The script writes its argument count and then each argument, each followed by "|", into a
    // temp file and renames it. The polling below therefore never reads a half-written file. For a
    // single argument the file reads "1|<url>|".
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp' && mv '"
                           << out.string() << ".tmp' '" << out.string() << "'\n";
    ::chmod(handler.c_str(), 0755);
    // The Exec line passes %u, one URL, and the entry declares itself a handler for the https
    // scheme. mimeapps.list then makes it the default for that scheme.
    std::ofstream(data / "applications" / "kavri-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=kavri-test-browser.desktop\n";
    // GLib reads these once, at its first look-up, which this test is the first to make.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // The URL carries command substitution, backticks, a semicolon and both kinds of quote. If a
    // shell read any of it, the recorded arguments would differ or /tmp/kavri-pwn would be
    // created.
    const std::string url = "https://example.com/a?x=$(touch%20/tmp/kavri-pwn)&y=`id`;echo 'z' \"q\"";
    // Built without options, so the facility launches through its default launcher rather than a
    // Recorder.
    auto opener = make_opener_facility();
    auto a = call(*opener, "open_url", {{"url", url}}, opener_scope());
    ASSERT_TRUE(a.ok) << a.json;
    // The launch does not wait for the handler. The loop polls for its output file for at most 400
    // × 50 ms = 20 s.
    for (int i = 0; i < 400 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "1|" + url + "|");
    // Checks that nothing in the URL was run as a command.
    EXPECT_FALSE(fs::exists("/tmp/kavri-pwn"));
}

}  // namespace
}  // namespace kavri::platform::facilities
