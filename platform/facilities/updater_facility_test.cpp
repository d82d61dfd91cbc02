// The updater facility's refusals that need no update service: plain-http endpoints (no
// connection is even made), unknown updates, bad arguments and missing configuration.
#include "facilities/updater_facility.h"

#include "facilities/facility_test_support.h"
#include "facilities/loopback_http_server.h"

#include <gtest/gtest.h>

namespace kavri::platform::facilities {
namespace {

std::unique_ptr<Facility> configured(const std::vector<std::string>& endpoints) {
    auto f = make_updater_facility();
    FacilityEnvironment env;
    env.settings = {{"endpoints", endpoints}, {"pubkey", "RWQ="}};
    env.app_version = "1.0.7";
    f->attach(env);
    return f;
}

TEST(Updater, PlainHttpEndpointIsRefusedWithoutConnecting) {
    testing::LoopbackHttpServer server([](const testing::HttpReq&) {
        testing::HttpRes res{testing::http::status::ok, 11};
        res.body() = R"({"version": "9.9.9", "platforms": {}})";
        return res;
    });
    auto updater = configured({server.base() + "/api/kavri/update-check"});
    auto a = testing::call(*updater, "check", {{"headers", {{"X-App-Version", "1.0.7"}}}});
    ASSERT_FALSE(a.timed_out);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "the update endpoint is not an https address: " + server.base() + "/api/kavri/update-check");
    EXPECT_EQ(server.connections(), 0);
}

TEST(Updater, UnreachableServiceRejects) {
    // A port nobody listens on: the server is made and ended to free one.
    unsigned short port;
    {
        testing::LoopbackHttpServer gone([](const testing::HttpReq&) { return testing::HttpRes{}; });
        port = gone.port();
    }
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(port) + "/api/kavri/update-check";
    auto updater = configured({endpoint});
    auto a = testing::call(*updater, "check", nlohmann::json::object());
    ASSERT_FALSE(a.timed_out);
    EXPECT_FALSE(a.ok);
    // The transfer's own words follow the address; they are libcurl's.
    const std::string expected =
        "error sending request for url (" + endpoint + "): Failed to connect to 127.0.0.1 port " + std::to_string(port);
    EXPECT_EQ(a.text().substr(0, expected.size()), expected);
}

TEST(Updater, RefusesWithoutConfigurationOrWithBadArguments) {
    auto bare = make_updater_facility();
    EXPECT_EQ(testing::call(*bare, "check", nlohmann::json::object()).text(), "no update endpoint is configured");

    auto updater = configured({"https://127.0.0.1:1/x"});
    struct Case {
        const char* cmd;
        nlohmann::json args;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"check", {{"headers", "X-App-Version"}}, "invalid args `headers` for command `check`"},
        {"check", {{"headers", {{"a", 1}}}}, "invalid args `headers` for command `check`"},
        {"download", nlohmann::json::object(), "invalid args `rid` for command `download`"},
        {"download", {{"rid", "1"}}, "invalid args `rid` for command `download`"},
        {"download", {{"rid", 1}, {"onEvent", "x"}}, "invalid args `onEvent` for command `download`"},
        {"download", {{"rid", 41}}, "no pending update with id 41"},
        {"download_and_install", {{"rid", 42}, {"onEvent", 3}}, "no pending update with id 42"},
        {"install", {{"rid", 43}}, "no pending update with id 43"},
        {"relaunch", nlohmann::json::object(), "Command plugin:updater|relaunch not found"},
    };
    for (const auto& c : cases) {
        auto a = testing::call(*updater, c.cmd, c.args);
        ASSERT_FALSE(a.timed_out) << c.cmd;
        ASSERT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(a.text(), c.expected) << c.cmd << " " << c.args.dump();
    }
}

TEST(Updater, HeaderInjectionIsRefused) {
    auto updater = configured({"https://127.0.0.1:1/x"});
    auto a = testing::call(*updater, "check", {{"headers", {{"X-App-Version", "1.0.7\r\nX-Evil: 1"}}}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "invalid header: X-App-Version");
}

}  // namespace
}  // namespace kavri::platform::facilities
