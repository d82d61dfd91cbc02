// The setup step against the real keyring (scripts/test-env.sh gives each run a fresh one).

#include "bridge.h"
#include "credential_token.h"
#include "credentials/secret_store.h"
#include "testing/curl.h"
#include "testing/recording_app.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace kavri::bridge {
namespace {

namespace cred = platform::credentials;

cred::SecretEntry token_entry() { return std::get<cred::SecretEntry>(cred::secret_entry(kTokenAccount)); }

std::optional<std::string> stored_token() {
    auto r = cred::read_secret(token_entry());
    if (auto* s = std::get_if<std::string>(&r)) return *s;
    return std::nullopt;
}

bool is_uuid_v4(const std::string& s) {
    static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(s, re);
}

bool port_free(std::uint16_t port) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc);
    boost::system::error_code ec;
    a.open(boost::asio::ip::tcp::v4(), ec);
    a.bind({boost::asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
}

void serves_the_stored_token() {
    // Another program on the port would answer in the bridge's stead: that is a failed check, not a pass.
    ASSERT_TRUE(port_free(kBridgePort))
        << "port 11420 is taken by another process, so the bridge cannot be checked here; end that program "
           "or run the tests in a network namespace of their own (unshare -n)";
    (void)cred::delete_secret(token_entry());
    setup_extension_bridge(std::make_shared<testing::RecordingApp>());
    auto stored = stored_token();
    ASSERT_TRUE(stored);
    // The setup step returns before the server listens: ask until it answers, each ask and
    // all of them with a deadline, so a server that takes connections and never answers
    // fails here within seconds.
    testing::HttpReply r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r.status != 200 && std::chrono::steady_clock::now() < until) {
        r = testing::curl({"--max-time", "3"}, "http://127.0.0.1:11420/token");
        if (r.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(r.status, 200) << "waited 20 s for the bridge on 127.0.0.1:11420 to answer GET /token; the last "
                                "ask ended with curl's exit code "
                             << r.exit_code;
    EXPECT_EQ(r.body, *stored);
    (void)cred::delete_secret(token_entry());
}

// One test, so that parallel test processes never share the keyring entry.
TEST(BridgeSetup, TokenLifecycleAndServing) {
    (void)cred::delete_secret(token_entry());
    std::string first = load_bridge_token();
    EXPECT_TRUE(is_uuid_v4(first)) << first;
    EXPECT_EQ(stored_token(), first);
    EXPECT_EQ(load_bridge_token(), first);

    ASSERT_FALSE(cred::store_secret(token_entry(), "x"));
    EXPECT_EQ(load_bridge_token(), "x");
    ASSERT_FALSE(cred::store_secret(token_entry(), ""));
    std::string fresh = load_bridge_token();
    EXPECT_TRUE(is_uuid_v4(fresh)) << fresh;
    EXPECT_EQ(stored_token(), fresh);
    (void)cred::delete_secret(token_entry());

    serves_the_stored_token();
}

}  // namespace
}  // namespace kavri::bridge
