/*
 * Tests the http facility through the shared call helpers. The first test checks that the
 * permission table gives five commands the maker-origin scope, and runs fetch on URLs that must or
 * must not pass it. The fixture starts two loopback servers: one inside the scope, routing each
 * path to a reply, a redirect or a held answer; one outside it that always answers "secret" and
 * counts connections. The fixture tests drive fetch, fetch_send, fetch_read_body and the cancel
 * commands against them. A final test checks Base64 round trips and refusals.
 */
#include "facilities/http_facility.h"

#include "facilities/base64.h"
#include "facilities/facility_test_support.h"
#include "facilities/loopback_http_server.h"
#include "origins.h"
#include "permissions.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kavri::platform::facilities {
namespace {

using testing::call;
using testing::HttpReq;
using testing::HttpRes;
using testing::LoopbackHttpServer;
using json = nlohmann::json;
namespace http = boost::beast::http;

// Builds an HTTP/1.1 response (Beast writes version 1.1 as 11) with an optional body.
HttpRes reply(http::status status, std::string body = {}) {
    HttpRes res{status, 11};
    res.body() = std::move(body);
    return res;
}
// A redirect response with only a Location header and no body.
HttpRes redirect(http::status status, const std::string& location) {
    HttpRes res{status, 11};
    res.set(http::field::location, location);
    return res;
}

// fetch refuses before any connection, so this test needs no server. Allowed URLs must come back
// as an unsigned id; refused ones must quote the URL unchanged in the message.
TEST(HttpScope, TheMakersServiceOnlyAndCheckedBeforeAnyConnection) {
    // The scopes the permission table attaches to the five commands.
    for (int n = 1; n <= 5; ++n) {
        ASSERT_NE(config::command_scope(n), nullptr);
        EXPECT_EQ(config::command_scope(n)->allow, json::array({{{"url", std::string(config::kMakerOrigin) + "/*"}}}));
    }
    const Scope& scope = *config::command_scope(1);
    const std::string maker(config::kMakerOrigin);  // https://kavri.app
    const std::string host = maker.substr(8);
    struct Case {
        std::string url;
        bool allowed;
    };
    // The refused cases cover another scheme, another port, user information, a longer host, the
    // host appearing only after '@', in the path, or behind '#', '\\' or '?', a scheme-relative
    // URL, and text that is not a URL.
    const std::vector<Case> cases = {
        {maker + "/api/kavri/update-check", true},
        {maker, true},
        {maker + ":443/x", true},
        {"https://" + std::string("KAVRI.APP") + "/x", true},
        {maker + "/a?b=c#d", true},
        {"http://" + host + "/x", false},
        {maker + ":8443/x", false},
        {"https://user@" + host + "/", false},
        {"https://user:secret@" + host + "/", false},
        {"https://" + host + ".evil.example/", false},
        {"https://" + host + "@evil.example/", false},
        {"https://evil.example/" + host + "/", false},
        {"https://evil.example#@" + host + "/", false},
        {"https://evil.example\\@" + host + "/", false},
        {"https://evil.example?@" + host + "/", false},
        {"ftp://" + host + "/", false},
        {"file:///etc/passwd", false},
        {"//" + host + "/x", false},
        {"not a url", false},
        {"", false},
    };
    // A single facility serves every case. Allowed cases leave unsent requests behind, which are
    // never transfers, so the destructor does not wait for them.
    auto f = make_http_facility();
    for (const auto& c : cases) {
        auto a = call(*f, "fetch", {{"request", {{"url", c.url}}}}, scope);
        if (c.allowed) {
            EXPECT_TRUE(a.ok) << c.url << ": " << a.json;
            EXPECT_TRUE(a.value().is_number_unsigned()) << a.json;
        } else {
            ASSERT_FALSE(a.ok) << c.url;
            EXPECT_EQ(a.text(), "url not allowed on the configured scope: " + c.url);
        }
    }
}

// The scope allows any path under the first server only; the outside server is reached only when a
// test adds it to the scope.
class HttpTransferTest : public ::testing::Test {
protected:
    HttpTransferTest()
        : server([this](const HttpReq& r) { return route(r); }),
          outside([](const HttpReq&) { return reply(http::status::ok, "secret"); }) {
        scope.allow = json::array({{{"url", server.base() + "/*"}}});
    }
    // Set in the destructor body, before members are destroyed, so a handler still looping in
    // /held can stop.
    ~HttpTransferTest() override { release = true; }

    // /echo reports the method, the body as Base64 and the headers as JSON, so tests can see what
    // arrived after a redirect. Unknown targets get an empty 404.
    HttpRes route(const HttpReq& r) {
        const std::string t(r.target());
        if (t == "/hello") {
            HttpRes res = reply(http::status::ok, "hello");
            res.set("X-Test", "1");
            return res;
        }
        if (t == "/echo") {
            json seen = {{"method", std::string(r.method_string())}, {"body", base64_encode(r.body())}};
            for (const auto& field : r) seen["headers"][std::string(field.name_string())] = std::string(field.value());
            return reply(http::status::ok, seen.dump());
        }
        if (t == "/to-hello") return redirect(http::status::found, "/hello");
        if (t == "/see-other") return redirect(http::status::see_other, "/echo");
        // Unlike the other redirects, this Location is absolute, so both relative and absolute
        // targets are exercised.
        if (t == "/temporary") return redirect(http::status::temporary_redirect, server.base() + "/echo");
        if (t == "/found-echo") return redirect(http::status::found, "/echo");
        if (t == "/away") return redirect(http::status::found, outside.base() + "/secret");
        if (t == "/away-https") return redirect(http::status::moved_permanently, "https://evil.example/x");
        if (t == "/loop") return redirect(http::status::found, "/loop");
        if (t == "/empty") return reply(http::status::no_content);
        if (t == "/missing") return reply(http::status::not_found, "nope");
        if (t == "/binary") return reply(http::status::ok, std::string("\x00\x01\xfe\xff", 4));
        if (t == "/held") {
            // Answers only when the test ends: a transfer of it can only end by being cancelled.
            held = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Reached only after release, which happens when the test ends; the cancel test checks
            // that it stays false.
            held_answered = true;
            return reply(http::status::ok, "late");
        }
        return reply(http::status::not_found);
    }

    // fetch + fetch_send; the answer of fetch_send.
    testing::Answer send(json request) {
        // Returns the fetch answer itself when fetch refuses, so callers see its message.
        auto rid = call(*f, "fetch", {{"request", std::move(request)}}, scope);
        EXPECT_TRUE(rid.ok) << rid.json;
        if (!rid.ok) return rid;
        return call(*f, "fetch_send", {{"rid", rid.value()}}, scope);
    }
    // Undecodable Base64 becomes a marker string, so the comparison fails visibly instead of
    // throwing.
    std::string body(const json& head) {
        auto b = call(*f, "fetch_read_body", {{"rid", head["rid"]}}, scope);
        EXPECT_TRUE(b.ok) << b.json;
        return base64_decode(b.value().get<std::string>()).value_or("<bad base64>");
    }

    std::atomic<bool> release{false};
    std::atomic<bool> held{false};           // the server is holding a request to /held
    std::atomic<bool> held_answered{false};  // ... and has since answered it
    LoopbackHttpServer server;
    LoopbackHttpServer outside;
    Scope scope;
    // Declared last, so it is destroyed first, and its destructor waits for running transfers
    // while both servers still exist.
    std::unique_ptr<Facility> f = make_http_facility();
};

// The head must report status, status text, final URL and headers before the body is read, and the
// body can be read only once.
TEST_F(HttpTransferTest, GetAnswersHeadThenBody) {
    auto head = send({{"url", server.base() + "/hello"}});
    ASSERT_TRUE(head.ok) << head.json;
    auto h = head.value();
    EXPECT_EQ(h["status"], 200);
    EXPECT_EQ(h["statusText"], "OK");
    EXPECT_EQ(h["url"], server.base() + "/hello");
    EXPECT_NE(std::find(h["headers"].begin(), h["headers"].end(), json::array({"X-Test", "1"})), h["headers"].end())
        << h["headers"].dump();
    // The answer must come from a thread other than the test's, i.e. the one fetch_send starts.
    EXPECT_NE(head.thread, std::this_thread::get_id());
    EXPECT_EQ(body(h), "hello");
    // the body can be read once; then the request is gone
    EXPECT_EQ(call(*f, "fetch_read_body", {{"rid", h["rid"]}}).text(),
              "resource id " + std::to_string(h["rid"].get<int>()) + " is invalid");
}

TEST_F(HttpTransferTest, PostSendsMethodHeadersAndBinaryBody) {
    // The length argument keeps the embedded NUL, giving 9 bytes that end in "\x00\xff".
    const std::string payload("{\"a\":1}\x00\xff", 9);
    auto head = send({{"method", "post"},
                      {"url", server.base() + "/echo"},
                      {"headers", json::array({json::array({"Content-Type", "application/json"}), json::array({"X-Custom", "yes"})})},
                      {"body", base64_encode(payload)}});
    ASSERT_TRUE(head.ok) << head.json;
    auto seen = json::parse(body(head.value()));
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(base64_decode(seen["body"].get<std::string>()), payload);
    EXPECT_EQ(seen["headers"]["X-Custom"], "yes");
    EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
}

// 204 and 404 resolve normally with their bodies; only transport failures reject. The binary body
// must keep all 4 bytes.
TEST_F(HttpTransferTest, StatusesWithoutBodiesAndErrorsAreAnswersNotFailures) {
    auto empty = send({{"url", server.base() + "/empty"}});
    EXPECT_EQ(empty.value()["status"], 204);
    EXPECT_EQ(body(empty.value()), "");
    auto missing = send({{"url", server.base() + "/missing"}});
    EXPECT_EQ(missing.value()["status"], 404);
    EXPECT_EQ(missing.value()["statusText"], "Not Found");
    EXPECT_EQ(body(missing.value()), "nope");
    auto bin = send({{"url", server.base() + "/binary"}});
    EXPECT_EQ(body(bin.value()), std::string("\x00\x01\xfe\xff", 4));
}

// The relative Location "/hello" resolves against the server, and url reports the address after
// the redirect.
TEST_F(HttpTransferTest, RedirectsInsideTheScopeAreFollowed) {
    auto head = send({{"url", server.base() + "/to-hello"}});
    ASSERT_TRUE(head.ok) << head.json;
    EXPECT_EQ(head.value()["status"], 200);
    EXPECT_EQ(head.value()["url"], server.base() + "/hello");
    EXPECT_EQ(body(head.value()), "hello");
}

// 303 and 302 turn POST into GET and drop the body, while 307 keeps both. All targets are on the
// same origin, so Authorization survives every case.
TEST_F(HttpTransferTest, RedirectMethodRules) {
    struct Case {
        std::string path;
        std::string method_after;
        bool body_kept;
    };
    const std::vector<Case> cases = {
        {"/see-other", "GET", false},
        {"/found-echo", "GET", false},
        {"/temporary", "POST", true},
    };
    for (const auto& c : cases) {
        auto head = send({{"method", "POST"}, {"url", server.base() + c.path}, {"body", base64_encode("payload")},
                          {"headers", json::array({json::array({"Authorization", "Bearer t"})})}});
        ASSERT_TRUE(head.ok) << c.path << ": " << head.json;
        auto seen = json::parse(body(head.value()));
        EXPECT_EQ(seen["method"], c.method_after) << c.path;
        EXPECT_EQ(base64_decode(seen["body"].get<std::string>()).value(), c.body_kept ? "payload" : "") << c.path;
        EXPECT_EQ(seen["headers"]["Authorization"], "Bearer t") << "same origin keeps credentials: " << c.path;
    }
}

// The refusal names the redirect target, and the outside server must see no connection. With
// maxRedirects 0, the 302 itself comes back as the answer.
TEST_F(HttpTransferTest, RedirectsOutsideTheScopeAreRefusedBeforeConnecting) {
    auto away = send({{"url", server.base() + "/away"}});
    ASSERT_FALSE(away.ok);
    EXPECT_EQ(away.text(), "url not allowed on the configured scope: " + outside.base() + "/secret");
    EXPECT_EQ(outside.connections(), 0);
    auto https = send({{"url", server.base() + "/away-https"}});
    ASSERT_FALSE(https.ok);
    EXPECT_EQ(https.text(), "url not allowed on the configured scope: https://evil.example/x");
    // with redirects off, the redirect itself is the answer
    auto manual = send({{"url", server.base() + "/away"}, {"maxRedirects", 0}});
    ASSERT_TRUE(manual.ok) << manual.json;
    EXPECT_EQ(manual.value()["status"], 302);
    EXPECT_EQ(outside.connections(), 0);
}

// Once the outside server is in scope, the cross-origin redirect is followed, but Authorization is
// dropped while other headers stay.
TEST_F(HttpTransferTest, CredentialsStayWithTheirOrigin) {
    scope.allow.push_back({{"url", outside.base() + "/*"}});
    auto head = send({{"url", server.base() + "/away"},
                      {"headers", json::array({json::array({"Authorization", "Bearer t"}), json::array({"X-Other", "kept"})})}});
    ASSERT_TRUE(head.ok) << head.json;
    EXPECT_EQ(body(head.value()), "secret");
    auto seen = outside.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count(http::field::authorization), 0u);
    EXPECT_EQ(seen[0]["X-Other"], "kept");
}

// With maxRedirects 3, the first request plus 3 followed redirects make 4 requests; the fourth
// redirect is then refused.
TEST_F(HttpTransferTest, RedirectLoopsEnd) {
    auto loop = send({{"url", server.base() + "/loop"}, {"maxRedirects", 3}});
    ASSERT_FALSE(loop.ok);
    EXPECT_EQ(loop.text(), "too many redirects (more than 3)");
    EXPECT_EQ(server.requests().size(), 4u);
}

// testing::send starts fetch_send without waiting for its answer. The loop waits up to 1000 × 20
// ms = 20 s for the request to reach the server before cancelling.
TEST_F(HttpTransferTest, CancelEndsATransferUnderWay) {
    auto rid = call(*f, "fetch", {{"request", {{"url", server.base() + "/held"}}}}, scope);
    ASSERT_TRUE(rid.ok) << rid.json;
    auto pending = testing::send(*f, "fetch_send", {{"rid", rid.value()}}, scope);
    for (int i = 0; i < 1000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(held) << "the request never reached the server";
    auto cancelled = call(*f, "fetch_cancel", {{"rid", rid.value()}});
    EXPECT_TRUE(cancelled.ok) << cancelled.json;
    // The server holds the request until the test ends, so only the cancel can end the
    // transfer; the wait is generous because libcurl looks at the cancel only now and then.
    auto a = testing::wait(pending, std::chrono::seconds(30));
    ASSERT_FALSE(a.timed_out) << "the cancelled transfer did not end";
    EXPECT_FALSE(held_answered);
    ASSERT_FALSE(a.ok) << a.json;
    EXPECT_EQ(a.text(), "request cancelled");
    // After a cancel the id is gone, and dump() renders it as the bare number in the message.
    EXPECT_EQ(call(*f, "fetch_read_body", {{"rid", rid.value()}}).text(),
              "resource id " + rid.value().dump() + " is invalid");
}

// After fetch_cancel_body, the same id can no longer be read.
TEST_F(HttpTransferTest, CancelBodyDropsTheResponse) {
    auto head = send({{"url", server.base() + "/hello"}});
    ASSERT_TRUE(head.ok);
    EXPECT_TRUE(call(*f, "fetch_cancel_body", {{"rid", head.value()["rid"]}}).ok);
    EXPECT_FALSE(call(*f, "fetch_read_body", {{"rid", head.value()["rid"]}}).ok);
}

// The CR/LF header value and the method containing a space must both be refused before any
// connection; the loop checks the server never saw /echo. The remaining checks cover an unknown
// id, a missing rid, bad Base64 and an unknown command, each with its exact text.
TEST_F(HttpTransferTest, BadInputAndTransportErrors) {
    auto injected = send({{"url", server.base() + "/echo"}, {"headers", json::array({json::array({"X-A", "v\r\nX-Injected: 1"})})}});
    ASSERT_FALSE(injected.ok);
    EXPECT_EQ(injected.text(), "invalid value for header X-A");
    auto bad_method = send({{"method", "GE T"}, {"url", server.base() + "/echo"}});
    EXPECT_EQ(bad_method.text(), "invalid HTTP method: GE T");
    for (const auto& r : server.requests()) EXPECT_NE(r.target(), "/echo");

    EXPECT_EQ(call(*f, "fetch_send", {{"rid", 999}}).text(), "resource id 999 is invalid");
    EXPECT_EQ(call(*f, "fetch_send", json::object()).text(),
              "invalid args `rid` for command `fetch_send`: command fetch_send missing required key rid");
    EXPECT_EQ(call(*f, "fetch", {{"request", {{"url", server.base()}, {"body", "not base64!"}}}}, scope).text(),
              "invalid args `request` for command `fetch`: body must be Base64 text");
    EXPECT_EQ(call(*f, "fetch_stream", json::object()).text(), "Command plugin:http|fetch_stream not found");

    // a port nobody listens on (inside the scope) fails as a transport error
    Scope closed;
    unsigned short port;
    {
        // The server's block ends at the brace, so its port is closed before the request is sent.
        LoopbackHttpServer gone([](const HttpReq&) { return reply(http::status::ok); });
        port = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    closed.allow = json::array({{{"url", url + "*"}}});
    auto rid = call(*f, "fetch", {{"request", {{"url", url}}}}, closed);
    auto a = call(*f, "fetch_send", {{"rid", rid.value()}}, closed);
    ASSERT_FALSE(a.ok);
    // rfind at position 0 returning 0 means the text starts with the expected prefix; the
    // transport's own detail follows it.
    EXPECT_EQ(a.text().rfind("error sending request for url (" + url + "): ", 0), 0u) << a.text();
}

// Inputs of 0 to 6 bytes cover every padding case. "fo" shows one '=' of padding. The bad inputs
// cover missing padding, '=' inside the text, too much padding, a character outside the alphabet,
// and a leading '='.
TEST(Base64, RoundTripAndRefusals) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    for (std::string bad : {"Zm8", "Zm=8", "Z===", "Zm9v!mFy", "=Zm8"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace kavri::platform::facilities
