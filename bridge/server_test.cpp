// The bridge served in-process on an ephemeral loopback port, asked by the real curl over
// HTTP/1.1 and over cleartext HTTP/2 with prior knowledge.

#include "server.h"

#include "connection.h"
#include "routes.h"
#include "testing/curl.h"
#include "testing/raw_socket.h"
#include "testing/recording_app.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <cstring>

#include <map>
#include <optional>

namespace kavri::bridge {
namespace {

using testing::curl;
using testing::first_line;
using testing::read_until_closed;
using testing::send_all;
using testing::HttpReply;
using testing::RecordingApp;
using testing::temp_file_with;

// The token the server is bound with in every test here. It is 36 characters long, which is why
// the /token cases expect content-length 36.
constexpr const char* kToken = "3f2b8c1e-4d5a-4b6c-9d7e-0a1b2c3d4e5f";
// The vary value expected on every kind of reply, refusals and 421s included.
constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";
constexpr const char* kText = "text/plain; charset=utf-8";

// Each test runs twice, once for each curl flag given by INSTANTIATE_TEST_SUITE_P below. Every run
// gets a fresh server and a fresh RecordingApp, so the recorded calls and events start empty.
class BridgeServer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        app_ = std::make_shared<RecordingApp>();
        std::string error;
        // Port 0 lets the system pick a free port; port() reads it back to build base_.
        server_ = Server::bind(BridgeState{app_, kToken}, 0, error);
        ASSERT_TRUE(server_) << error;
        // Two serving threads of the server's own, so curl can run on the test thread while the
        // server answers.
        server_->start(2);
        base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }

    // curl with this test's HTTP version.
    HttpReply ask(std::vector<std::string> args, const std::string& path) {
        // The version flag goes first, ahead of the case's own arguments.
        args.insert(args.begin(), GetParam());
        return curl(args, base_ + path);
    }

    HttpReply post_extract(const std::string& body, std::vector<std::string> extra = {},
                           const std::string& content_type = "application/json") {
        // The body goes through a temporary file with --data-binary @file so curl sends its bytes
        // unchanged. The extra arguments are appended after, so a case can add authorization or
        // Origin headers.
        std::vector<std::string> args = {"-X", "POST", "-H", "content-type: " + content_type,
                                         "--data-binary", "@" + temp_file_with(body)};
        args.insert(args.end(), extra.begin(), extra.end());
        return ask(args, "/extract");
    }

    // The status line and the chunked check depend on this.
    bool http2() const { return GetParam() == "--http2-prior-knowledge"; }

    std::shared_ptr<RecordingApp> app_;
    std::unique_ptr<Server> server_;
    std::string base_;
};

// One row of RoutesCorsAndRefusals: the curl arguments and path, then what the reply must carry.
struct Expectation {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    int status;
    std::map<std::string, std::string> headers;  // must be present with exactly this value
    std::vector<std::string> absent;             // must not be present
    // Left empty for HEAD, where the body is not checked.
    std::optional<std::string> body;
};

// None of the rows reaches a route that calls the app, which the final check on calls() depends
// on.
TEST_P(BridgeServer, RoutesCorsAndRefusals) {
    const std::string bearer = std::string("authorization: Bearer ") + kToken;
    const std::string ext = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
    const std::vector<Expectation> cases = {
        {"GET /token, no headers", {}, "/token", 200,
         {{"content-type", kText}, {"content-length", "36"}, {"vary", kVary}},
         {"access-control-allow-origin"}, kToken},
        {"GET /token from an extension", {"-H", "Origin: " + ext}, "/token", 200,
         {{"access-control-allow-origin", ext}, {"vary", kVary}},
         {"access-control-allow-credentials"}, kToken},
        {"GET /token from moz-extension", {"-H", "Origin: moz-extension://1234"}, "/token", 200,
         {{"access-control-allow-origin", "moz-extension://1234"}}, {}, kToken},
        {"GET /token from a web page", {"-H", "Origin: https://evil.example"}, "/token", 200, {},
         {"access-control-allow-origin"}, kToken},
        {"prefix in another case", {"-H", "Origin: Chrome-extension://abc"}, "/token", 200, {},
         {"access-control-allow-origin"}, kToken},
        {"one byte short of the prefix", {"-H", "Origin: chrome-extension:/"}, "/token", 200, {},
         {"access-control-allow-origin"}, kToken},
        {"HEAD /token", {"-I"}, "/token", 200, {{"content-type", kText}, {"content-length", "36"}}, {}, std::nullopt},
        {"query string", {}, "/token?x=1", 200, {}, {}, kToken},
        {"POST /token", {"-X", "POST"}, "/token", 405, {{"allow", "GET,HEAD"}, {"vary", kVary}}, {}, ""},
        {"GET /extract", {}, "/extract", 405, {{"allow", "POST"}, {"content-length", "0"}}, {}, ""},
        {"PUT /extract", {"-X", "PUT"}, "/extract", 405, {{"allow", "POST"}}, {}, ""},
        {"other path", {"-H", "Origin: " + ext}, "/nothing", 404,
         {{"access-control-allow-origin", ext}, {"vary", kVary}, {"content-length", "0"}}, {"allow"}, ""},
        {"trailing slash", {}, "/token/", 404, {}, {}, ""},
        {"preflight on /token",
         {"-X", "OPTIONS", "-H", "Origin: " + ext, "-H", "access-control-request-method: POST"}, "/token", 200,
         {{"access-control-allow-origin", ext}, {"access-control-allow-methods", "GET,POST,OPTIONS"},
          {"access-control-allow-headers", "*"}, {"vary", kVary}, {"allow", "GET,HEAD"}},
         {"access-control-allow-credentials", "access-control-max-age", "access-control-allow-private-network"}, ""},
        {"preflight on /extract", {"-X", "OPTIONS", "-H", "Origin: " + ext}, "/extract", 200,
         {{"allow", "POST"}, {"access-control-allow-methods", "GET,POST,OPTIONS"}}, {}, ""},
        {"preflight elsewhere", {"-X", "OPTIONS"}, "/elsewhere", 200,
         {{"access-control-allow-headers", "*"}, {"vary", kVary}}, {"allow", "access-control-allow-origin"}, ""},
        {"a rebound name in Host",
         {"-H", "Host: evil.example:" + std::to_string(server_->port()), "-H", "Origin: https://evil.example"},
         "/token", 421, {{"vary", kVary}}, {"content-type", "access-control-allow-origin"}, ""},
        {"wrong port in Host", {"-H", "Host: 127.0.0.1:1", "-H", "Origin: " + ext}, "/token", 421,
         {{"vary", kVary}, {"access-control-allow-origin", ext}}, {}, ""},
        {"localhost in Host", {"-H", "Host: localhost:" + std::to_string(server_->port())}, "/token", 200, {}, {},
         kToken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpReply r = ask(c.args, c.path);
        // curl is not given --fail, so it exits 0 on 4xx replies too; a nonzero code means the
        // exchange itself failed.
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.status, c.status) << r.status_line;
        // rfind at position 0 checks that the status line starts with the version curl was told to
        // use.
        EXPECT_EQ(r.status_line.rfind(http2() ? "HTTP/2 " : "HTTP/1.1 ", 0), 0u) << r.status_line;
        for (const auto& [name, value] : c.headers) {
            // values() must hold exactly one entry, so a header sent twice fails even when each
            // copy has the right value.
            EXPECT_EQ(r.values(name), std::vector<std::string>{value}) << name;
        }
        for (const auto& name : c.absent) EXPECT_FALSE(r.has(name)) << name;
        if (c.body) {
            EXPECT_EQ(r.body, *c.body);
        }
    }
    EXPECT_TRUE(app_->calls().empty());
}

TEST_P(BridgeServer, AcceptedPageShowsTheWindowAndEmitsTheEvent) {
    // The junk field is ignored. The event carries only html, source_url and source_title, with
    // the missing source_url as null, in that fixed order.
    HttpReply r = post_extract(R"({"source_title":"T","html":"<h1>Hi</h1>","junk":[1,{"a":2}]})",
                               {"-H", std::string("authorization: Bearer ") + kToken, "-H",
                                "Origin: chrome-extension://abc"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.value("content-length"), "0");
    EXPECT_FALSE(r.has("content-type"));
    EXPECT_EQ(r.value("access-control-allow-origin"), "chrome-extension://abc");
    // The event may arrive after the reply, so the test waits for it rather than checking at once.
    ASSERT_TRUE(app_->wait_for_events(1, std::chrono::seconds(20)));
    auto events = app_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "kavri://extract");
    EXPECT_EQ(events[0].payload, R"({"html":"<h1>Hi</h1>","source_url":null,"source_title":"T"})");
    // The window is shown before the event is emitted, and nothing else is called on the app.
    EXPECT_EQ(app_->calls(), (std::vector<std::string>{"show_and_focus main", "emit kavri://extract"}));

    // The array form gives the same event.
    r = post_extract(R"(["<h1>Hi</h1>",null,"T"])", {"-H", std::string("authorization: Bearer ") + kToken});
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(app_->wait_for_events(2, std::chrono::seconds(20)));
    EXPECT_EQ(app_->events()[1].payload, events[0].payload);
}

TEST_P(BridgeServer, ExtractRefusalsInTheirOrder) {
    const std::string good = R"({"html":"x"})";
    const std::string auth = std::string("authorization: Bearer ") + kToken;
    struct Refusal {
        const char* name;
        std::string body;
        std::string content_type;
        std::vector<std::string> headers;
        int status;
        std::string text;  // the reply body
    };
    // A body that is not JSON gets 400 even with no credential, so parsing comes before the token
    // check. The token rows send a valid body so only the credential differs. The scheme word is
    // case-sensitive, and exactly one blank must precede the token. A three-field array with a
    // fourth element is reported as trailing characters (400), while too few elements is a 422.
    const std::vector<Refusal> cases = {
        {"wrong token", good, "application/json", {"-H", "authorization: Bearer nope"}, 401, ""},
        {"no authorization", good, "application/json", {}, 401, ""},
        {"lower-case scheme", good, "application/json", {"-H", std::string("authorization: bearer ") + kToken}, 401,
         ""},
        {"two blanks", good, "application/json", {"-H", std::string("authorization: Bearer  ") + kToken}, 401, ""},
        {"token one byte short", good, "application/json",
         {"-H", std::string("authorization: Bearer ") + std::string(kToken).substr(1)}, 401, ""},
        {"not JSON, no credential", "<html>", "application/json", {}, 400,
         "Failed to parse the request body as JSON: expected value at line 1 column 1"},
        {"text/plain", good, "text/plain", {"-H", auth}, 415, "Expected request with `Content-Type: application/json`"},
        {"empty body", "", "application/json", {"-H", auth}, 400,
         "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
        {"no html", R"({"source_url":"u"})", "application/json", {"-H", auth}, 422,
         "Failed to deserialize the JSON body into the target type: missing field `html` at line 1 column 18"},
        {"html a number", R"({"html":5})", "application/json", {"-H", auth}, 422,
         "Failed to deserialize the JSON body into the target type: html: invalid type: integer `5`, expected a "
         "string at line 1 column 9"},
        {"two elements", R"(["a",null])", "application/json", {"-H", auth}, 422,
         "Failed to deserialize the JSON body into the target type: invalid length 2, expected struct "
         "ExtractPayload with 3 elements at line 1 column 10"},
        {"four elements", R"(["a",null,null,null])", "application/json", {"-H", auth}, 400,
         "Failed to parse the request body as JSON: trailing characters at line 1 column 16"},
        {"content after the value", R"({"html":"a"}xyz)", "application/json", {"-H", auth}, 400,
         "Failed to parse the request body as JSON: trailing characters at line 1 column 13"},
        {"two values", R"({"html":"a"}{"html":"b"})", "application/json", {"-H", auth}, 400,
         "Failed to parse the request body as JSON: trailing characters at line 1 column 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpReply r = post_extract(c.body, c.headers, c.content_type);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.text);
        // A refusal with an empty body carries no content-type; one with text is text/plain in
        // UTF-8.
        if (c.text.empty())
            EXPECT_FALSE(r.has("content-type"));
        else
            EXPECT_EQ(r.value("content-type"), kText);
        EXPECT_EQ(r.value("vary"), kVary);
    }
    // No refusal reached the app.
    EXPECT_TRUE(app_->calls().empty());

    // JSON media types that are accepted.
    for (const char* type : {"application/json; charset=utf-8", "application/ld+json", "APPLICATION/JSON"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(post_extract(good, {"-H", auth}, type).status, 200);
    }
}

TEST_P(BridgeServer, BodyLimitIsTwoMebibytes) {
    const std::string auth = std::string("authorization: Bearer ") + kToken;
    // The wrapper {"html":" plus "} is 11 bytes, so body_of(n) is exactly n bytes. For n = 20 it
    // is 9 + 9 + 2.
    auto body_of = [](std::size_t total) { return R"({"html":")" + std::string(total - 11, 'a') + R"("})"; };
    HttpReply exact = post_extract(body_of(kMaxBodyBytes), {"-H", auth});
    EXPECT_EQ(exact.status, 200);
    ASSERT_TRUE(app_->wait_for_events(1, std::chrono::seconds(20)));
    // The payload keeps the 9-byte prefix and the html. It drops the 2-byte "} and adds the 40
    // bytes ","source_url":null,"source_title":null}, so it is the body size plus 38.
    EXPECT_EQ(app_->events()[0].payload.size(), kMaxBodyBytes + 38);

    // One byte over the limit; it must be refused with text, not handed to the app.
    HttpReply over = post_extract(body_of(kMaxBodyBytes + 1), {"-H", auth});
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(over.value("content-type"), kText);

    // Without a declared length the bytes themselves are counted.
    if (!http2()) {
        HttpReply chunked = post_extract(body_of(kMaxBodyBytes + 1), {"-H", auth, "-H", "Transfer-Encoding: chunked"});
        EXPECT_EQ(chunked.status, 413);
    }
    // Neither oversized request produced an event beyond the first.
    EXPECT_EQ(app_->events().size(), 1u);
}

TEST_P(BridgeServer, OversizedHeadIsRefused) {
    // 40 KiB in a single header field; the 431 reply must not carry the token.
    HttpReply r = ask({"-H", "X-Filler: " + std::string(40 * 1024, 'a')}, "/token");
    EXPECT_EQ(r.status, 431);
    EXPECT_NE(r.body, kToken);
    EXPECT_EQ(r.value("vary"), kVary);
}

// The name generator gives the two instances readable suffixes, Http1 and Http2.
INSTANTIATE_TEST_SUITE_P(BothVersions, BridgeServer, ::testing::Values("--http1.1", "--http2-prior-knowledge"),
                         [](const auto& info) { return info.param == "--http1.1" ? "Http1" : "Http2"; });

// Many pages at once on one HTTP/2 connection, each stream with its own body.
TEST(BridgeHttp2, ManyStreamsOnOneConnection) {
    auto app = std::make_shared<RecordingApp>();
    std::string error;
    auto server = Server::bind(BridgeState{app, kToken}, 0, error);
    ASSERT_TRUE(server) << error;
    // Two serving threads for 50 concurrent streams on the one connection.
    server->start(2);
    std::string body = temp_file_with(R"({"html":")" + std::string(100'000, 'p') + R"("})");
    // h2load has no limit of its own on a server that stops answering.
    std::string cmd = "timeout 60 h2load -n 200 -c 1 -m 50 -d " + body +
                      " -H 'content-type: application/json' -H 'authorization: Bearer " + kToken +
                      "' http://127.0.0.1:" + std::to_string(server->port()) + "/extract 2>&1";
    // popen runs the command through the shell, and 2>&1 folds h2load's errors into what is read
    // here. That way a failure message shows them.
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    // h2load's summary must count all 200 replies as 2xx: -n 200 requests over -c 1 connection
    // with up to -m 50 streams at once.
    EXPECT_NE(out.find("status codes: 200 2xx, 0 3xx, 0 4xx, 0 5xx"), std::string::npos) << out;
    ASSERT_TRUE(app->wait_for_events(200, std::chrono::seconds(20)));
    // Each payload is the 100,000-byte html plus 49 bytes around it: the 9-byte {"html":" prefix
    // and the 40 bytes after the value.
    for (const auto& e : app->events()) EXPECT_EQ(e.payload.size(), 100'000u + 49);
}

// ---- one transport, raw bytes ----

class RawHttp1 : public ::testing::Test {
protected:
    // A single serving thread.
    void SetUp() override {
        std::string error;
        server_ = Server::bind(BridgeState{std::make_shared<RecordingApp>(), kToken}, 0, error);
        ASSERT_TRUE(server_) << error;
        server_->start(1);
    }
    // Sends the bytes and reads until the server closes the connection; a server that
    // stops answering fails the test within the raw deadline.
    std::string exchange(const std::string& request) {
        // Each exchange uses its own io_context and a blocking socket, apart from the server's
        // threads.
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket s(ioc);
        s.connect({boost::asio::ip::address_v4::loopback(), server_->port()});
        const std::string what = "the answer to \"" + first_line(request) + "\"";
        // A failed send gives an empty reply, which the callers' checks then reject.
        if (!send_all(s, request, "the request \"" + first_line(request) + "\"")) return {};
        return read_until_closed(s, what);
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }
    std::unique_ptr<Server> server_;
};

TEST_F(RawHttp1, KeepAliveServesRequestsInTurn) {
    // Both requests leave in one write. The second asks for Connection: close, so the server ends
    // the connection after answering it and read_until_closed can return.
    std::string two = "GET /token HTTP/1.1\r\n" + host() + "\r\n" + "GET /nothing HTTP/1.1\r\n" + host() +
                      "Connection: close\r\n\r\n";
    std::string out = exchange(two);
    auto first = out.find("HTTP/1.1 200 OK\r\n");
    auto second = out.find("HTTP/1.1 404 Not Found\r\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    // Pipelined requests are answered in the order they were sent.
    EXPECT_LT(first, second);
    EXPECT_NE(out.find(kToken), std::string::npos);
}

TEST_F(RawHttp1, HeadSendsNoBody) {
    std::string out = exchange("HEAD /token HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("Content-Length: 36\r\n"), std::string::npos) << out;
    // Nothing follows the blank line that ends the head, even though Content-Length announces 36
    // bytes.
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n") << out;
}

TEST_F(RawHttp1, EarlyReplyReachesAClientStillSendingItsBody) {
    // 415 is decided on the head; the client goes on sending 3 MB it has announced.
    std::string request = "POST /extract HTTP/1.1\r\n" + host() +
                          "Content-Type: text/plain\r\nContent-Length: 3000000\r\n\r\n" + std::string(3'000'000, 'x');
    // send_all pushes all 3,000,000 bytes before reading anything. The test only gets to the reply
    // if the server keeps taking the body after answering, and the reply must start at byte 0 of
    // what is read.
    std::string out = exchange(request);
    EXPECT_EQ(out.rfind("HTTP/1.1 415 Unsupported Media Type\r\n", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("Expected request with `Content-Type: application/json`"), std::string::npos);
}

TEST_F(RawHttp1, RequestsWithoutTheRightHostAreRefused) {
    // HTTP/1.0 with no Host at all gets 421, answered in the client's own version.
    EXPECT_EQ(exchange("GET /token HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 421 ", 0), 0u);
    // A duplicated Host is refused even when both copies are right, and the token is not sent.
    std::string twice = "GET /token HTTP/1.1\r\n" + host() + host() + "\r\n";
    std::string out = exchange(twice);
    EXPECT_EQ(out.rfind("HTTP/1.1 421 ", 0), 0u) << out;
    EXPECT_EQ(out.find(kToken), std::string::npos);
}

TEST_F(RawHttp1, OversizedHeadIsRefused) {
    // 70 KiB in one header line; the 431 still carries vary.
    std::string big = "GET /token HTTP/1.1\r\n" + host() + "X-Filler: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
    std::string out = exchange(big);
    EXPECT_EQ(out.rfind("HTTP/1.1 431 ", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find(std::string("\r\nvary: ") + kVary + "\r\n"), std::string::npos) << out;
}

TEST_F(RawHttp1, MalformedRequestGets400) {
    // An unknown protocol version and extra text on the request line give an HTTP/1.1 400 that
    // still carries vary.
    std::string out = exchange("GET /token HTTP/9.9 nonsense\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 400 ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("\r\nvary: ") + kVary + "\r\n"), std::string::npos) << out;
}

// An HTTP/2 client of our own, driven step by step, to hold a request body back until the
// server has replied.
class Http2Client {
public:
    // The TCP connection is made here, but the SETTINGS frame is only queued. Frames leave the
    // session in run_until.
    explicit Http2Client(std::uint16_t port) : socket_(ioc_) {
        socket_.connect({boost::asio::ip::address_v4::loopback(), port});
        nghttp2_session_callbacks* cbs = nullptr;
        // The session keeps its own copy of the callbacks, so the callbacks object is deleted
        // right after the session is made.
        nghttp2_session_callbacks_new(&cbs);
        nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &on_frame_recv);
        nghttp2_session_callbacks_set_on_header_callback(cbs, &on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &on_data);
        // this becomes the user data that self() casts back in every callback.
        nghttp2_session_client_new(&session_, cbs, this);
        nghttp2_session_callbacks_del(cbs);
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    }
    ~Http2Client() { nghttp2_session_del(session_); }

    // One stream's state, filled in by the callbacks as frames arrive.
    struct Exchange {
        int status = 0;
        std::string body;
        bool complete = false;               // the reply ended its side of the stream
        std::optional<std::uint32_t> reset;  // the error code of a RST_STREAM from the server
        std::string upload;                  // what the request body will be
        // How many upload bytes have been handed to nghttp2 so far.
        std::size_t uploaded = 0;
        bool upload_open = false;            // false: the body is held back
    };

    // Opens a stream; its body (if any) is held back until release().
    std::int32_t request(const std::string& method, const std::string& path,
                         std::vector<std::pair<std::string, std::string>> headers, std::string body = {}) {
        std::string authority = "127.0.0.1:" + std::to_string(socket_.remote_endpoint().port());
        // Pseudo-headers must precede regular headers, hence the insert at the front.
        headers.insert(headers.begin(), {{":method", method}, {":scheme", "http"}, {":authority", authority},
                                         {":path", path}});
        std::vector<nghttp2_nv> nva;
        // nva points into the strings of headers. nghttp2_submit_request copies the name/value
        // pairs, so these pointers need only last through that call.
        for (auto& [n, v] : headers)
            nva.push_back({reinterpret_cast<std::uint8_t*>(n.data()), reinterpret_cast<std::uint8_t*>(v.data()),
                           n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
        // The Exchange lives on the heap, so the pointer given to the data provider stays valid
        // after the unique_ptr moves into exchanges_.
        auto ex = std::make_unique<Exchange>();
        ex->upload = std::move(body);
        nghttp2_data_provider provider{};
        provider.source.ptr = ex.get();
        provider.read_callback = &read_upload;
        // With an empty body no provider is given, so the HEADERS frame ends the client's side at
        // once.
        bool with_body = !ex->upload.empty();
        std::int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), with_body ? &provider : nullptr, nullptr);
        // The returned stream id keys the exchange for at(), release() and the callbacks.
        exchanges_[id] = std::move(ex);
        return id;
    }

    void release(std::int32_t id) {
        // Opening the upload and resuming the deferred stream lets read_upload hand out bytes on
        // the next mem_send.
        exchanges_.at(id)->upload_open = true;
        nghttp2_session_resume_data(session_, id);
    }

    const Exchange& at(std::int32_t id) { return *exchanges_.at(id); }

    // Exchanges frames until the condition holds; false, with a test failure naming `what`,
    // after the raw deadline or a closed connection.
    template <typename Done>
    bool run_until(Done done, std::string_view what) {
        auto until = std::chrono::steady_clock::now() + testing::kRawDeadline;
        while (!done()) {
            const std::uint8_t* data = nullptr;
            // Everything the session has queued is written first, so a release() or a new request
            // reaches the server before the wait.
            for (ssize_t n; (n = nghttp2_session_mem_send(session_, &data)) > 0;) {
                std::string_view frames(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
                if (!send_all(socket_, frames, "the frames sent while waiting for " + std::string(what))) return false;
            }
            if (done()) break;
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "waited " << testing::kRawDeadline.count() << " s for " << what;
                return false;
            }
            pollfd p{socket_.native_handle(), POLLIN, 0};
            // Waits at most 100 ms for bytes, so the deadline and the send queue are revisited
            // regularly.
            if (::poll(&p, 1, 100) <= 0) continue;
            std::array<char, 65536> buf{};
            boost::system::error_code ec;
            std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
            // A would-block result after POLLIN just goes round the loop again.
            if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) continue;
            // Any other error, end of stream included, means the connection is gone. It counts as
            // a failure only if the condition still does not hold.
            if (ec) {
                if (!done()) ADD_FAILURE() << "the server closed the connection while the test waited for " << what;
                return done();
            }
            // Feeding the bytes runs the callbacks that update the Exchanges that done() reads. A
            // negative result is a session error and ends the wait.
            if (nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buf.data()), n) < 0)
                return false;
        }
        return true;
    }

private:
    // Frames may name streams that request() never opened, such as stream 0 for connection frames.
    // The callbacks therefore look up with find() and skip unknown ids rather than using at().
    Exchange* find(std::int32_t id) {
        auto it = exchanges_.find(id);
        return it == exchanges_.end() ? nullptr : it->second.get();
    }
    static Http2Client& self(void* p) { return *static_cast<Http2Client*>(p); }

    // Called each time nghttp2 wants body bytes for the stream. While the upload is held back it
    // defers the stream; after that it copies up to length bytes from where it left off and sets
    // EOF with the last ones. A 12-byte body such as {"html":"x"} with length 16384 leaves in one
    // call, with EOF.
    static ssize_t read_upload(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                               std::uint32_t* flags, nghttp2_data_source* source, void*) {
        auto* ex = static_cast<Exchange*>(source->ptr);
        if (!ex->upload_open) return NGHTTP2_ERR_DEFERRED;
        std::size_t n = std::min(length, ex->upload.size() - ex->uploaded);
        std::memcpy(buf, ex->upload.data() + ex->uploaded, n);
        ex->uploaded += n;
        if (ex->uploaded == ex->upload.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }
    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
        Exchange* ex = self(user).find(frame->hd.stream_id);
        // Only :status is kept; all other headers are ignored.
        if (ex != nullptr && std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
            ex->status = std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
        return 0;
    }
    static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                       void* user) {
        if (Exchange* ex = self(user).find(id)) ex->body.append(reinterpret_cast<const char*>(data), len);
        return 0;
    }
    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        Exchange* ex = self(user).find(frame->hd.stream_id);
        if (ex == nullptr) return 0;
        // The error code is stored so a test can tell a NO_ERROR reset from any other.
        if (frame->hd.type == NGHTTP2_RST_STREAM) ex->reset = frame->rst_stream.error_code;
        // END_STREAM on HEADERS or DATA means the server has finished its side, while the client's
        // side may still be open.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
            ex->complete = true;
        return 0;
    }

    // ioc_ is declared before socket_, so it is constructed first and destroyed last.
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    nghttp2_session* session_ = nullptr;
    // Ordered by stream id; unique_ptr keeps each Exchange at a fixed address for its data
    // provider.
    std::map<std::int32_t, std::unique_ptr<Exchange>> exchanges_;
};

// The same single-thread server as RawHttp1, under its own suite name.
class RawHttp2 : public RawHttp1 {};

TEST_F(RawHttp2, EarlyReplyLetsTheClientFinishItsBody) {
    Http2Client client(server_->port());
    const std::string auth = std::string("Bearer ") + kToken;
    // text/plain makes the server refuse on the head alone, while the body is still held back.
    std::int32_t id = client.request("POST", "/extract", {{"content-type", "text/plain"}, {"authorization", auth}},
                                     R"({"html":"x"})");
    // The whole 415 must arrive before any of the body has been sent.
    ASSERT_TRUE(client.run_until([&] { return client.at(id).complete; }, "the whole early 415 reply"));
    EXPECT_EQ(client.at(id).status, 415);
    EXPECT_EQ(client.at(id).body, "Expected request with `Content-Type: application/json`");

    // The client sends its body only now, after the whole reply: no reset, and the
    // connection goes on serving.
    client.release(id);
    // A second request on the same connection shows the server kept it open after the late body.
    std::int32_t next = client.request("GET", "/token", {});
    ASSERT_TRUE(client.run_until([&] { return client.at(next).complete; }, "the token on the same connection"));
    EXPECT_EQ(client.at(next).body, kToken);
    EXPECT_FALSE(client.at(id).reset.has_value());
}

TEST_F(RawHttp2, EarlyReplyThenTooMuchBodyResetsTheStreamWithoutError) {
    Http2Client client(server_->port());
    // More body than kMaxLingerBytes after the early reply.
    std::int32_t id = client.request("POST", "/extract", {{"content-type", "text/plain"}},
                                     std::string(kMaxLingerBytes + 1'000'000, 'x'));
    ASSERT_TRUE(client.run_until([&] { return client.at(id).complete; }, "the whole early 415 reply"));
    EXPECT_EQ(client.at(id).status, 415);
    client.release(id);
    ASSERT_TRUE(client.run_until([&] { return client.at(id).reset.has_value(); }, "the stream's reset after too much body"));
    // The reset uses NO_ERROR, not a protocol error code.
    EXPECT_EQ(*client.at(id).reset, static_cast<std::uint32_t>(NGHTTP2_NO_ERROR));
}

TEST(BridgeListener, OnlyTheIpv4LoopbackIsServed) {
    std::string error;
    auto server = Server::bind(BridgeState{std::make_shared<RecordingApp>(), kToken}, 0, error);
    ASSERT_TRUE(server);
    server->start(1);
    HttpReply r = curl({"-g"}, "http://[::1]:" + std::to_string(server->port()) + "/token");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.status, 0);
}

TEST(BridgeListener, PortInUseWritesOneLineAndReturns) {
    boost::asio::io_context ioc;
    // This acceptor constructor opens, binds and listens on a system-picked loopback port, holding
    // that port for the test.
    boost::asio::ip::tcp::acceptor holder(ioc, {boost::asio::ip::address_v4::loopback(), 0});
    auto port = holder.local_endpoint().port();
    ::testing::internal::CaptureStderr();
    // Bind fails, so this returns instead of serving.
    serve_bridge_on(BridgeState{std::make_shared<RecordingApp>(), kToken}, port);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Exactly one line, ending in the system's own error text.
    EXPECT_EQ(err, "[kavri] failed to bind port " + std::to_string(port) + ": Address already in use\n");
    // A second listener never shares the port, SO_REUSEADDR or not.
    std::string error;
    // A null app is enough here, since bind fails before anything is served.
    EXPECT_FALSE(Server::bind(BridgeState{nullptr, kToken}, port, error));
    EXPECT_EQ(error, "Address already in use");
}

// ---- failures that must not take the bridge down ----

// One loop serving real connections as the server does, on a thread of its own.
class OneLoop : public ::testing::Test {
protected:
    void SetUp() override {
        acceptor_.open(boost::asio::ip::tcp::v4());
        acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // The router is built with the same port that token_request names in Host.
        router_ = std::make_shared<const Router>(BridgeState{std::make_shared<RecordingApp>(), kToken}, port_);
        // The first accept is queued before the loop runs, so run_io_loop has pending work and
        // does not return at once.
        accept();
        thread_ = std::thread([this] {
            run_io_loop(loop_);
            // Set only if run_io_loop returns, which must not happen while handlers throw.
            loop_returned_ = true;
        });
    }
    void TearDown() override {
        // stop() makes run_io_loop return so the join can finish.
        loop_.stop();
        thread_.join();
    }
    // Every accepted connection is served, except that the ones in [fail_from_, fail_to_),
    // counted in the order they were accepted, are taken by a handler that throws while it
    // holds them.
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
            // An accept error, such as one after the acceptor closes, ends the chain.
            if (ec) return;
            // accepted_ counts in accept order, so index 0 is the first connection made.
            const int index = accepted_++;
            if (index >= fail_from_ && index < fail_to_) {
                // The socket moves into a shared_ptr held only by the posted handler. When the
                // handler throws, unwinding destroys it and the connection closes with no reply.
                boost::asio::post(loop_, [held = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket))] {
                    throw std::bad_alloc();
                });
            } else {
                serve_connection(std::move(socket), router_);
            }
            // Re-arming keeps accepting after each connection, failing or not.
            accept();
        });
    }
    boost::asio::ip::tcp::socket connect() {
        boost::asio::ip::tcp::socket s(client_);
        s.connect({boost::asio::ip::address_v4::loopback(), port_});
        return s;
    }
    // Reads until the server closes the connection, within the raw deadline.
    static std::string read_all(boost::asio::ip::tcp::socket& s, std::string_view what) {
        return read_until_closed(s, what);
    }
    std::string token_request(bool close) const {
        return "GET /token HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
               (close ? "Connection: close\r\n" : "") + "\r\n";
    }

    // Concurrency hint 1 matches the single thread that runs this loop.
    boost::asio::io_context loop_{1};
    // The client sockets get their own io_context, which is never run, since they only make
    // blocking calls.
    boost::asio::io_context client_;
    boost::asio::ip::tcp::acceptor acceptor_{loop_};
    std::uint16_t port_ = 0;
    std::shared_ptr<const Router> router_;
    // Atomic because the test thread sets fail_from_ and fail_to_ and reads loop_returned_ while
    // the loop thread uses them.
    std::atomic<int> accepted_{0};
    std::atomic<int> fail_from_{-1}, fail_to_{-1};  // accepted connections [from, to) fail
    std::atomic<bool> loop_returned_{false};
    std::thread thread_;
};

TEST_F(OneLoop, AFailingConnectionEndsAloneAndTheOthersRunOn) {
    // A connection in the middle of its request when the next two fail.
    fail_from_ = 1;
    fail_to_ = 3;
    auto busy = connect();
    const std::string request = token_request(true);
    // The first 20 bytes end just before the \n of the request line, so busy is mid-request while
    // the failures happen.
    ASSERT_TRUE(send_all(busy, request.substr(0, 20), "the first 20 bytes of a request"));

    for (int i = 0; i < 2; ++i) {
        auto failing = connect();
        ASSERT_TRUE(send_all(failing, token_request(true), "a request on a failing connection"));
        // An empty read is a close with no reply. Each failing connection is closed before the
        // next one connects, so the accept order matches the indices.
        EXPECT_EQ(read_all(failing, "the failed connection to close"), "")
            << "the failed connection is closed without an answer";
    }

    // The rest completes the request on the same loop that has just seen two handlers throw.
    ASSERT_TRUE(send_all(busy, std::string_view(request).substr(20), "the rest of the request"));
    const std::string answer = read_all(busy, "the token on the connection that was busy");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(std::string("\r\n\r\n") + kToken), std::string::npos) << answer;

    // New connections are still accepted and served.
    auto later = connect();
    ASSERT_TRUE(send_all(later, token_request(true), "a request on a later connection"));
    EXPECT_EQ(read_all(later, "the token on a later connection").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // run_io_loop kept running through both exceptions.
    EXPECT_FALSE(loop_returned_);
}

// Makes the next thread the system is asked for impossible: the address space may grow
// by a little, far less than a thread's stack.
void leave_no_room_for_a_thread() {
    // The first field of /proc/self/statm is the process's total virtual size in pages.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    // The soft limit becomes that size plus 2 MiB, and the hard limit is left as it was. For
    // example, 50,000 pages of 4096 bytes gives 204,800,000 + 2,097,152 = 206,897,152 bytes.
    limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024;
    ::setrlimit(RLIMIT_AS, &limit);
}

// Each runs in a child process of its own (the limit stays there) and ends it.
[[noreturn]] void spawn_without_room() {
    // The state is built before the limit, so its allocations do not run into it.
    BridgeState state{std::make_shared<RecordingApp>(), kToken};
    leave_no_room_for_a_thread();
    // Must return rather than throw; the thread it asks for cannot be had.
    spawn_bridge_task(std::move(state), 0);
    std::fflush(stderr);
    // stderr is flushed first because _Exit skips atexit handlers and destructors, so nothing else
    // runs under the tight limit.
    std::_Exit(0);
}

[[noreturn]] void start_without_room() {
    std::string error;
    auto server = Server::bind(BridgeState{std::make_shared<RecordingApp>(), kToken}, 0, error);
    // Exit code 2 for a failed bind, which EXPECT_EXIT reports as the wrong code.
    if (!server) std::_Exit(2);
    leave_no_room_for_a_thread();
    // Two threads are asked for; with room for none, start returns the system's refusal.
    const auto refused = server->start(2);
    std::fprintf(stderr, "%s\n", refused ? refused->c_str() : "started");
    std::fflush(stderr);
    // Exit code 1 when start got its threads, so the test fails in that case too.
    std::_Exit(refused ? 0 : 1);
}

TEST(BridgeThreads, ASetupThreadTheSystemRefusesLeavesOneLineAndReturns) {
    // The threadsafe style re-executes the test binary to run only this test in the child, instead
    // of forking a process that may hold threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The regex demands exactly one line on stderr: the prefix, a nonempty system error and a
    // newline.
    EXPECT_EXIT(spawn_without_room(), ::testing::ExitedWithCode(0),
                "^\\[kavri\\] failed to start the bridge: [^\n]+\n$");
}

TEST(BridgeThreads, ServingThreadsTheSystemRefusesAreReportedNotThrown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints what start returned; the output must contain the refusal text "cannot start
    // a thread: ".
    EXPECT_EXIT(start_without_room(), ::testing::ExitedWithCode(0), "cannot start a thread: ");
}

}  // namespace
}  // namespace kavri::bridge
