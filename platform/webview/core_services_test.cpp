/*
 * Exercises CoreServices directly, with no webview. Each test builds a CommandCall whose reply
 * writes into an Answer, calls handle, and then checks the JSON text of the answer and any queued
 * emits.
 */
#include "webview/core_services.h"

#include <gtest/gtest.h>

using namespace kavri::platform;

namespace {
// count records how many times the reply fired, so a second answer to the same call would show up.
struct Answer {
    bool ok = false;
    std::string json;
    int count = 0;
};

kavri::ipc::CommandCall call(const std::string& name, nlohmann::json args, Answer& a) {
    kavri::ipc::CommandCall c;
    c.command = name;
    c.args = std::move(args);
    // The lambda captures a by reference, so the Answer must outlive every use of this reply.
    c.reply = kavri::ipc::Reply([&a](bool ok, std::string json) {
        a.ok = ok;
        a.json = std::move(json);
        a.count++;
    });
    return c;
}
}  // namespace

TEST(CoreServices, AppIdentity) {
    CoreServices core({"Kavri", "1.0.7", "com.kavri.app", ""});
    const std::pair<const char*, const char*> cases[] = {
        {"name", "\"Kavri\""}, {"version", "\"1.0.7\""}, {"identifier", "\"com.kavri.app\""}};
    for (auto [cmd, want] : cases) {
        Answer a;
        CoreServices::Effects fx;
        core.handle("app", cmd, call(std::string("plugin:app|") + cmd, {}, a), fx);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.json, want);
    }
}

TEST(CoreServices, EmitQueuesDeliveryAndValidatesNames) {
    CoreServices core({"Kavri", "1.0.7", "com.kavri.app", ""});
    Answer a;
    CoreServices::Effects fx;
    core.handle("event", "emit", call("plugin:event|emit", {{"event", "kavri://extract"}, {"payload", {{"a", 1}}}}, a), fx);
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(fx.emits.size(), 1u);
    EXPECT_EQ(fx.emits[0].event, "kavri://extract");
    // The payload object is serialised compactly, with no spaces.
    EXPECT_EQ(fx.emits[0].payload_json, R"({"a":1})");

    const std::string long_name(200'000, 'a');  // a recursive matcher overflows the stack on this
    // The failing names cover a space, an empty name, a non-ASCII letter, a dot, and a long name
    // that breaks the rule only at its last character. The long valid name shows the loop copes
    // with 200000 characters.
    for (const auto& [name, valid] : std::vector<std::pair<std::string, bool>>{
             {"no spaces", false}, {"", false}, {"é", false}, {"a.b", false}, {long_name + " ", false},
             {"Az09-/:_", true}, {long_name, true}}) {
        SCOPED_TRACE(name.substr(0, 20));
        Answer answer;
        CoreServices::Effects none;
        // listen runs the same name check as emit but queues nothing, so none must stay empty
        // whether the name passes or not.
        core.handle("event", "listen", call("plugin:event|listen", {{"event", name}, {"handler", 1}}, answer), none);
        EXPECT_EQ(answer.ok, valid);
        if (!valid) {
            // The rejection text comes back as a JSON string, hence the dump on the expected
            // value.
            EXPECT_EQ(answer.json,
                      nlohmann::json("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.").dump());
        }
        EXPECT_TRUE(none.emits.empty());
    }
}

TEST(CoreServices, GrantedButNotBuiltIsNotFound) {
    CoreServices core({"Kavri", "1.0.7", "com.kavri.app", ""});
    Answer a;
    CoreServices::Effects fx;
    // window is a known service, but handle builds no window command, so the call answers "not
    // found" exactly once.
    core.handle("window", "title", call("plugin:window|title", {}, a), fx);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, "\"Command plugin:window|title not found\"");
    EXPECT_EQ(a.count, 1);
}
