/*
 * Tests the route helpers directly, with no transport or router: media-type acceptance, bearer
 * matching, extract_handler against an app whose every call throws and against a recording app,
 * and the token reply's shape.
 */
#include "routes.h"

#include "testing/recording_app.h"

#include <gtest/gtest.h>

namespace kavri::bridge {
namespace {

// The cases show that the type must be application and the subtype exactly json or end in +json,
// so "application/+json" passes. A parameter without '=', an unterminated quote or any non-visible
// byte refuses the value.
TEST(Routes, JsonMediaTypes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"application/json;charset=\"utf-8\"", true},
        {"Application/JSON", true},
        {"application/ld+json", true},
        {"application/vnd.api+JSON; x=1", true},
        {"application/+json", true},
        {"text/json", false},
        {"text/plain", false},
        {"application/jsonp", false},
        {"application/json-patch", false},
        {"application", false},
        {"application/", false},
        {"/json", false},
        {" application/json", false},
        {"application/json; charset", false},
        {"application/json; a=\"unterminated", false},
        {"application/json\x01", false},
        {"application/json; v=\xc3\xa9", false},
        {"", false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(is_json_media_type(value), ok) << value;
    EXPECT_TRUE(check_json_content_type({{"Content-Type", "application/json"}}) == std::nullopt);
    // Only the first content-type counts.
    auto refusal = check_json_content_type({{"content-type", "text/plain"}, {"content-type", "application/json"}});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 415u);
    EXPECT_TRUE(check_json_content_type({}));
}

// The token is 36 characters long. The last case swaps its final character for a byte above 0x7E,
// so the length matches and visible_text refuses it before the comparison.
TEST(Routes, BearerCredential) {
    const std::string token = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Bearer " + token, true},
        {"bearer " + token, false},
        {"Bearer  " + token, false},
        {"Bearer " + token + " ", false},
        {"Bearer " + token.substr(0, 35), false},
        {"Bearer " + token + "0", false},
        {"Bearer\t" + token, false},
        {"Bearer ", false},
        {"Bearer", false},
        {"", false},
        {"Bearer " + token.substr(0, 35) + "\x80", false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(bearer_matches(value, token), ok) << value;
    // There is no minimum token length; a one-byte token matches.
    EXPECT_TRUE(bearer_matches("Bearer x", "x"));
}

// A handle whose every request fails, as a shell without the window would.
class FailingApp : public kavri::platform::AppHandle {
public:
    // Each override throws, so both try blocks in extract_handler must catch for the test below to
    // get 200.
    void emit(const std::string&, const nlohmann::json&) override { throw std::runtime_error("no"); }
    void emit_raw(const std::string&, std::string) override { throw std::runtime_error("no"); }
    void show_and_focus(const std::string&) override { throw std::runtime_error("no window"); }
};

// Neither failure to show the window nor failure to deliver changes the status.
TEST(Routes, ExtractIgnoresWindowAndDeliveryFailures) {
    BridgeState state{std::make_shared<FailingApp>(), "t"};
    EXPECT_EQ(extract_handler(state, {{"Authorization", "Bearer t"}}, ExtractPayload{"h", {}, {}}), 200u);
}

// Only the first authorization header counts, even when a later one matches, and a 401 makes no
// app calls. The header name matches in any case.
TEST(Routes, ExtractUsesTheFirstAuthorization) {
    auto app = std::make_shared<testing::RecordingApp>();
    BridgeState state{app, "t"};
    EXPECT_EQ(extract_handler(state, {{"authorization", "Bearer x"}, {"authorization", "Bearer t"}}, {"h", {}, {}}),
              401u);
    EXPECT_TRUE(app->calls().empty());
    EXPECT_EQ(extract_handler(state, {{"AUTHORIZATION", "Bearer t"}}, {"h", "u", {}}), 200u);
    ASSERT_EQ(app->events().size(), 1u);
    // The emitted payload is write_payload_json's output, with the absent title written as null.
    EXPECT_EQ(app->events()[0].payload, R"({"html":"h","source_url":"u","source_title":null})");
}

// The token is the body verbatim, and content-type is the only header.
TEST(Routes, TokenReply) {
    Response r = token_handler(BridgeState{nullptr, "abc"});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "abc");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].value, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace kavri::bridge
