/*
 * Tests Reply, which wraps a callback taking an ok flag and a JSON text, and string_arg, which
 * takes one string argument out of a CommandCall. Reply must invoke its callback once, even when
 * copies on several threads race to answer. string_arg must give either a value or an error that
 * names the command, the key and the cause.
 */
#include "ipc/call.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using kavri::ipc::CommandCall;
using kavri::ipc::Reply;
using kavri::ipc::string_arg;

// Eight copies on eight threads, half resolving and half rejecting; the counter must end at 1 and
// the original must report answered, so all copies share one answered state.
TEST(Reply, FirstAnswerWinsAcrossCopiesAndThreads) {
    std::atomic<int> answers{0};
    bool last_ok = false;
    Reply reply([&](bool ok, std::string) {
        answers++;
        last_ok = ok;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        Reply copy = reply;
        threads.emplace_back([copy, i] {
            if (i % 2) copy.resolve(nullptr);
            else copy.reject_text("no");
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(reply.answered());
}

// reject_text calls back with ok false and its text written as a JSON string literal, with the
// inner quotes escaped.
TEST(Reply, RejectTextIsAJsonString) {
    std::string got;
    Reply reply([&](bool ok, std::string json) {
        EXPECT_FALSE(ok);
        got = json;
    });
    reply.reject_text("a \"quoted\" text");
    EXPECT_EQ(got, R"("a \"quoted\" text")");
}

struct ArgCase {
    const char* name;
    nlohmann::json args;
    bool bytes;
    const char* want_value;
    const char* want_error;
};

class StringArg : public ::testing::TestWithParam<ArgCase> {};

TEST_P(StringArg, DecodesOrNamesTheCause) {
    const auto& c = GetParam();
    CommandCall call;
    call.command = "set_secret";
    call.args = c.args;
    if (c.bytes) call.bytes = std::string("\x01\x02", 2);
    // The key asked for is value; when bytes is set, args is null and the error names the bytes
    // payload instead of a missing key.
    auto r = string_arg("set_secret", "value", call);
    if (c.want_value) {
        ASSERT_TRUE(r.value.has_value()) << r.error;
        EXPECT_EQ(*r.value, c.want_value);
    } else {
        EXPECT_FALSE(r.value.has_value());
        EXPECT_EQ(r.error, c.want_error);
    }
}

// An empty string counts as present; a non-object args gives the same missing-key message as an
// absent member; null gets its own type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringArg,
    ::testing::Values(
        ArgCase{"present", {{"key", "k"}, {"value", "v"}}, false, "v", nullptr},
        ArgCase{"empty", {{"value", ""}}, false, "", nullptr},
        ArgCase{"missing", {{"key", "k"}}, false, nullptr,
                "invalid args `value` for command `set_secret`: command set_secret missing required key value"},
        ArgCase{"not_an_object", nlohmann::json::array({1}), false, nullptr,
                "invalid args `value` for command `set_secret`: command set_secret missing required key value"},
        ArgCase{"number", {{"value", 5}}, false, nullptr,
                "invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string"},
        ArgCase{"null", {{"value", nullptr}}, false, nullptr,
                "invalid args `value` for command `set_secret`: invalid type: null, expected a string"},
        ArgCase{"bytes", nullptr, true, nullptr,
                "invalid args `value` for command `set_secret`: command set_secret expected a value for key "
                "value but the IPC call used a bytes payload"}),
    [](const auto& info) { return std::string(info.param.name); });
