// The host's platform-free part: the checks a build makes, the routing of page calls
// by name through the permission check, and the answer to every record the channel reads.

#include "webview/host_core.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kavri::platform {
namespace {

using nlohmann::json;

// create() only looks the file names up, so a single byte is enough content for every entry.
const unsigned char kPage[] = {0};
const EmbeddedFile kFiles[] = {{"/assets/app.js", kPage}, {"/index.html", kPage}};
// This table lacks /index.html, so it passes the emptiness check and fails the start-page check.
const EmbeddedFile kNoStartPage[] = {{"/assets/app.js", kPage}};

// A facility that remembers what it was handed and answers from the command it got.
class RecordingFacility : public Facility {
public:
    explicit RecordingFacility(std::string name, std::string script = {})
        : name_(std::move(name)), script_(std::move(script)) {}
    std::string_view name() const override { return name_; }
    std::string page_script() const override { return script_; }
    void attach(const FacilityEnvironment& env) override { attached.push_back(env); }
    // The command and scope are recorded before any throw, so tests can see the call reached the
    // facility even when it fails. "throw" raises a std::exception and "throw-other" raises an int
    // to reach answer()'s catch-all. Any other command resolves with "name:cmd", e.g. "rec:a|b".
    void handle(std::string_view cmd, ipc::CommandCall call, const Scope& scope) override {
        commands.emplace_back(cmd);
        scopes.push_back(scope);
        if (cmd == "throw") throw std::runtime_error("disk on fire");
        if (cmd == "throw-other") throw 7;
        call.reply.resolve(name_ + ":" + std::string(cmd));
    }

    std::vector<std::string> commands;
    std::vector<Scope> scopes;
    std::vector<FacilityEnvironment> attached;

private:
    std::string name_;
    std::string script_;
};

// What the permission check was asked, in order.
struct Question {
    std::string command;
    std::string window;
    bool app_origin;
};

struct Answer {
    // count records how many times the reply fired, so tests can check that each call is answered
    // exactly once.
    int count = 0;
    bool ok = false;
    std::string json;
};

ipc::Reply reply_into(Answer& a) {
    // Each reply stores its ok flag and JSON text in the Answer it was made for.
    return ipc::Reply([&a](bool ok, std::string text) {
        ++a.count;
        a.ok = ok;
        a.json = std::move(text);
    });
}

struct Delivered {
    std::string event;
    std::string payload_json;
};

// One host core with a recording facility "rec", a command handler that knows "known"
// (and throws on "explode"), and a permission table that refuses "plugin:rec|forbidden".
struct Host {
    // rec points into the facility the core owns; it stays usable only while core lives.
    RecordingFacility* rec = nullptr;
    std::vector<Question> questions;
    std::vector<std::string> handled;
    std::vector<Delivered> delivered;
    std::unique_ptr<HostCore> core;
    // This lambda captures this, like the permission table and handler below, so each Host's
    // callbacks record into that same object.
    HostCore::Deliver deliver = [this](const std::string& event, std::string payload) {
        delivered.push_back({event, std::move(payload)});
    };

    explicit Host(bool with_handler = true) {
        HostContext ctx;
        ctx.identity = {"Kavri", "2.3.4", "com.kavri.app", ""};
        ctx.window.label = "main";
        ctx.files = kFiles;
        // Every question is recorded before deciding. Only "plugin:rec|forbidden" is refused; all
        // others are allowed with a one-pattern scope that the routing test compares against what
        // the facility got.
        ctx.permissions = [this](std::string_view command, std::string_view window, bool app_origin) {
            questions.push_back({std::string(command), std::string(window), app_origin});
            if (command == "plugin:rec|forbidden")
                return PermissionDecision{false, {}, "Command plugin:rec|forbidden not allowed by ACL"};
            Scope scope;
            scope.allow = json::array({{{"url", "https://kavri.app/*"}}});
            return PermissionDecision{true, scope, {}};
        };
        Builder::State state;
        auto facility = std::make_unique<RecordingFacility>("rec");
        rec = facility.get();
        state.facilities.push_back(std::move(facility));
        if (with_handler) {
            // Every command the handler sees is recorded, including the ones it declines.
            // Returning false for anything but "known" makes dispatch() answer not found, and
            // "explode" throws so that answer() must catch it.
            state.handler = [this](ipc::CommandCall call) {
                handled.push_back(call.command);
                if (call.command == "explode") throw std::logic_error("bad state");
                if (call.command != "known") return false;
                call.reply.resolve("handled");
                return true;
            };
        }
        auto made = HostCore::create(std::move(state), std::move(ctx));
        // A failed build is reported as a test failure and leaves core null.
        if (auto* error = std::get_if<std::string>(&made)) ADD_FAILURE() << *error;
        else core = std::get<std::unique_ptr<HostCore>>(std::move(made));
    }

    // This drives dispatch() directly and skips answer(), so no exception is caught here.
    Answer dispatch(const std::string& command, json args = json::object(), bool app_origin = true) {
        Answer a;
        ipc::CommandCall call;
        call.command = command;
        call.args = std::move(args);
        call.reply = reply_into(a);
        core->dispatch(std::move(call), app_origin, deliver);
        return a;
    }
};

// Replies carry JSON text, so expected strings are encoded the same way: handled becomes "handled"
// with its quotes.
std::string text(const std::string& s) { return json(s).dump(); }

TEST(HostCore, RefusesToBuildFromAnIncompleteContext) {
    struct Case {
        const char* name;
        std::span<const EmbeddedFile> files;
        bool permissions;
        std::vector<std::string> facilities;
        std::optional<std::string> error;  // nothing: it builds
    };
    const std::vector<Case> cases = {
        {"complete", kFiles, true, {"sql", "fs"}, std::nullopt},
        {"no files", {}, true, {"sql"}, "the front-end is not embedded"},
        {"no start page", kNoStartPage, true, {"sql"}, "the embedded front-end has no /index.html"},
        {"no permission table", kFiles, false, {"sql"}, "no permission table"},
        {"a facility twice", kFiles, true, {"sql", "fs", "sql"}, "the facility sql is registered twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostContext ctx;
        ctx.files = c.files;
        // Only whether a permission table is present is checked at build time, so a table that
        // returns the default decision is enough.
        if (c.permissions) ctx.permissions = [](std::string_view, std::string_view, bool) { return PermissionDecision{}; };
        Builder::State state;
        for (const auto& name : c.facilities) state.facilities.push_back(std::make_unique<RecordingFacility>(name));
        auto made = HostCore::create(std::move(state), std::move(ctx));
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<std::string>(made));
            EXPECT_EQ(std::get<std::string>(made), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HostCore>>(made));
            EXPECT_NE(std::get<std::unique_ptr<HostCore>>(made), nullptr);
        }
    }
}

TEST(HostCore, KeepsTheRunsKeyAndTheFacilitiesScriptsInOrder) {
    Builder::State state;
    const std::string key = state.key;
    EXPECT_EQ(key.size(), ipc::kChannelKeyChars);
    // Two States drawn in a row carry different keys.
    EXPECT_NE(key, Builder::State{}.key) << "every run draws its own key";
    state.facilities.push_back(std::make_unique<RecordingFacility>("b", "script of b"));
    state.facilities.push_back(std::make_unique<RecordingFacility>("a"));
    // Facility "a" has no script, so it adds nothing and the scripts stay b then c in registration
    // order.
    state.facilities.push_back(std::make_unique<RecordingFacility>("c", "script of c"));
    HostContext ctx;
    ctx.files = kFiles;
    ctx.permissions = [](std::string_view, std::string_view, bool) { return PermissionDecision{}; };
    auto core = std::get<std::unique_ptr<HostCore>>(HostCore::create(std::move(state), std::move(ctx)));
    EXPECT_EQ(core->key(), key);
    EXPECT_EQ(core->page_scripts(), (std::vector<std::string>{"script of b", "script of c"}));
}

TEST(HostCore, AttachesEveryFacilityWithItsOwnSettings) {
    HostContext ctx;
    ctx.identity.version = "9.8.7";
    ctx.files = kFiles;
    ctx.permissions = [](std::string_view, std::string_view, bool) { return PermissionDecision{}; };
    // Only "updater" has settings, so "sql" must be attached with null settings.
    ctx.plugin_settings = {{"updater", {{"endpoints", {"https://example.com/x"}}}}};
    Builder::State state;
    auto updater = std::make_unique<RecordingFacility>("updater");
    auto sql = std::make_unique<RecordingFacility>("sql");
    auto* u = updater.get();
    auto* s = sql.get();
    state.facilities.push_back(std::move(updater));
    state.facilities.push_back(std::move(sql));
    auto core = std::get<std::unique_ptr<HostCore>>(HostCore::create(std::move(state), std::move(ctx)));
    EXPECT_TRUE(u->attached.empty()) << "nothing is attached before the host asks";

    // The app handle's methods do nothing; the test only checks that each facility receives this
    // same handle.
    struct NoApp : AppHandle {
        void emit(const std::string&, const json&) override {}
        void emit_raw(const std::string&, std::string) override {}
        void show_and_focus(const std::string&) override {}
    };
    auto app = std::make_shared<NoApp>();
    core->attach_facilities(app);
    ASSERT_EQ(u->attached.size(), 1u);
    ASSERT_EQ(s->attached.size(), 1u);
    EXPECT_EQ(u->attached[0].settings, json({{"endpoints", {"https://example.com/x"}}}));
    EXPECT_TRUE(s->attached[0].settings.is_null());
    for (auto* f : {u, s}) {
        EXPECT_EQ(f->attached[0].app_version, "9.8.7");
        EXPECT_EQ(f->attached[0].app, app);
    }
}

TEST(HostCore, RoutesEachCallByItsName) {
    enum class To { Handler, Facility, CoreService, Nobody };
    struct Case {
        std::string command;
        To to;
        // Only names that reach a known facility or core service reach the permission check, so
        // unknown and prefix-less names leave questions empty.
        bool asks_permission;
        bool ok;
        std::string answer;  // the answer's JSON text
        // facility_cmd is everything after the first '|', which may be empty as in "plugin:rec|".
        std::string facility_cmd = {};
    };
    const std::vector<Case> cases = {
        {"known", To::Handler, false, true, text("handled")},
        {"unknown", To::Handler, false, false, text("Command unknown not found")},
        {"plugin:rec|do", To::Facility, true, true, text("rec:do"), "do"},
        {"plugin:rec|a|b", To::Facility, true, true, text("rec:a|b"), "a|b"},
        {"plugin:rec|", To::Facility, true, true, text("rec:"), ""},
        {"plugin:rec|forbidden", To::Nobody, true, false, text("Command plugin:rec|forbidden not allowed by ACL")},
        {"plugin:rec", To::Nobody, false, false, text("Command plugin:rec not found")},
        {"plugin:nothing|do", To::Nobody, false, false, text("Command plugin:nothing|do not found")},
        {"plugin:|do", To::Nobody, false, false, text("Command plugin:|do not found")},
        {"plugin:", To::Nobody, false, false, text("Command plugin: not found")},
        {"Plugin:rec|do", To::Handler, false, false, text("Command Plugin:rec|do not found")},
        {"plugin:app|name", To::CoreService, true, true, text("Kavri")},
        {"plugin:app|version", To::CoreService, true, true, text("2.3.4")},
        {"plugin:window|title", To::CoreService, true, false, text("Command plugin:window|title not found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Host host;
        const Answer a = host.dispatch(c.command);
        EXPECT_EQ(a.count, 1);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.json, c.answer);
        // Only calls routed to the handler appear in handled; plugin calls never reach it.
        EXPECT_EQ(host.handled, c.to == To::Handler ? std::vector<std::string>{c.command} : std::vector<std::string>{});
        if (c.to == To::Facility) {
            EXPECT_EQ(host.rec->commands, std::vector<std::string>{c.facility_cmd});
            ASSERT_EQ(host.rec->scopes.size(), 1u);
            EXPECT_EQ(host.rec->scopes[0].allow, json::array({{{"url", "https://kavri.app/*"}}}));
        } else {
            EXPECT_TRUE(host.rec->commands.empty());
        }
        if (c.asks_permission) {
            ASSERT_EQ(host.questions.size(), 1u);
            EXPECT_EQ(host.questions[0].command, c.command);
            EXPECT_EQ(host.questions[0].window, "main");
            EXPECT_TRUE(host.questions[0].app_origin);
        } else {
            EXPECT_TRUE(host.questions.empty());
        }
        // None of these calls raise an event.
        EXPECT_TRUE(host.delivered.empty());
    }
}

// With no handler set, every name without the prefix is answered not found rather than left
// unanswered.
TEST(HostCore, WithoutACommandHandlerTheAppsOwnCommandsAreNotFound) {
    Host host(false);
    const Answer a = host.dispatch("get_platform");
    EXPECT_EQ(a.count, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, text("Command get_platform not found"));
}

TEST(HostCore, ThePermissionCheckLearnsWhetherThePageIsTheAppsOwn) {
    for (bool app_origin : {true, false}) {
        Host host;
        host.dispatch("plugin:rec|do", json::object(), app_origin);
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0].app_origin, app_origin);
    }
}

TEST(HostCore, EventsACoreServiceRaisesAreDeliveredToThePage) {
    Host host;
    const Answer a = host.dispatch("plugin:event|emit", {{"event", "kavri://extract"}, {"payload", {{"html", "<p>"}}}});
    EXPECT_TRUE(a.ok);
    // The emit itself is answered with JSON null, and the payload reaches deliver as compact JSON
    // text.
    EXPECT_EQ(a.json, "null");
    ASSERT_EQ(host.delivered.size(), 1u);
    EXPECT_EQ(host.delivered[0].event, "kavri://extract");
    EXPECT_EQ(host.delivered[0].payload_json, R"({"html":"<p>"})");

    // A refused emit is answered with an error and delivers no event.
    const Answer refused = host.dispatch("plugin:event|emit", {{"event", "bad name"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(host.delivered.size(), 1u) << "a refused emit delivers nothing";
}

TEST(HostCore, AnswersEveryRecordItIsHandedExactlyOnce) {
    struct Case {
        const char* name;
        // Each record is written as JSON and read back by ipc::read_call_record with the core's
        // key, so the reader decides whether it is a call, a rejection or dropped.
        json record;  // the key is laid over it
        bool right_key;
        int answers;
        bool ok;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"a call", {{"cmd", "plugin:rec|do"}, {"args", json::object()}}, true, 1, true, text("rec:do")},
        {"the app's own command", {{"cmd", "known"}, {"args", json::object()}}, true, 1, true, text("handled")},
        {"a wrong key", {{"cmd", "plugin:rec|do"}, {"args", json::object()}}, false, 0, false, ""},
        {"arguments that are no object", {{"cmd", "plugin:rec|do"}, {"args", 5}}, true, 1, false, ""},
        {"no command name", {{"args", json::object()}}, true, 1, false, ""},
        {"a facility that throws", {{"cmd", "plugin:rec|throw"}, {"args", json::object()}}, true, 1, false,
         text("command plugin:rec|throw failed: disk on fire")},
        {"a facility that throws no exception", {{"cmd", "plugin:rec|throw-other"}, {"args", json::object()}}, true, 1,
         false, text("command plugin:rec|throw-other failed")},
        {"a handler that throws", {{"cmd", "explode"}, {"args", json::object()}}, true, 1, false,
         text("command explode failed: bad state")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        json record = c.record;
        // The wrong key has the right length, so the record differs from a good one only in the
        // key's characters and is dropped without an answer.
        record["key"] = c.right_key ? host.core->key() : std::string(ipc::kChannelKeyChars, 'x');
        ipc::CallRecord read = ipc::read_call_record(record.dump(), host.core->key());
        const std::string error = read.error;
        Answer a;
        host.core->answer(std::move(read), reply_into(a), true, host.deliver);
        EXPECT_EQ(a.count, c.answers);
        if (c.answers == 0) continue;
        EXPECT_EQ(a.ok, c.ok);
        // A malformed record is answered with the reader's own error.
        EXPECT_EQ(a.json, c.answer.empty() ? text(error) : c.answer);
        // An empty expected answer combined with an empty reader error would let the comparison
        // above pass vacuously, so that combination must not occur.
        EXPECT_FALSE(error.empty() && c.answer.empty());
    }
}

TEST(HostCore, CallsComeFromTheContextsWindow) {
    Host host;
    ipc::CallRecord record;
    record.kind = ipc::CallRecord::Kind::Call;
    record.call.command = "plugin:rec|do";
    record.call.args = json::object();
    // The record names another window, but answer() replaces it with the context's "main" before
    // the permission check is asked.
    record.call.window_label = "somewhere else";
    Answer a;
    host.core->answer(std::move(record), reply_into(a), true, host.deliver);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].window, "main");
    EXPECT_TRUE(a.ok);
}

}  // namespace
}  // namespace kavri::platform
