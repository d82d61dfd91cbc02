// Round trips through the real credential store (run under scripts/test-env.sh).

#include "credentials/secret_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavri::platform::credentials {
namespace {

using Kind = SecretError::Kind;
const std::string kNoEntry = "No matching entry found in secure storage";

SecretEntry entry_for(std::string_view account) {
    auto made = secret_entry(account);
    if (auto* e = std::get_if<SecretError>(&made)) {
        ADD_FAILURE() << "secret_entry failed: " << e->text;
        return {};
    }
    return std::get<SecretEntry>(made);
}

// The stored text, or "<error: ...>".
std::string read_text(const SecretEntry& entry) {
    auto r = read_secret(entry);
    if (auto* e = std::get_if<SecretError>(&r)) return "<error: " + e->text + ">";
    return std::get<std::string>(r);
}

std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(SecretStore, EntryNamesTheTarget) {
    auto e = entry_for("anthropicKey");
    EXPECT_EQ(e.account, "anthropicKey");
    EXPECT_EQ(e.target, "anthropicKey.com.kavri.app");
}

TEST(SecretStore, RoundTripsTexts) {
    struct Case {
        const char* account;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"rt_ascii", "sk-ant-api03-AbC_123"},
        {"rt_accented", "cl\xC3\xA9 s\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
        {"rt_astral", "key-\xF0\x9F\x94\x91-\xF0\x9D\x84\x9E"},
        {"rt_empty", ""},
        {"rt_\xC3\xA4" "ccount", "non-ascii account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto e = entry_for(c.account);
        auto stored = store_secret(e, c.secret);
        ASSERT_FALSE(stored.has_value()) << stored->text;
        EXPECT_EQ(read_text(e), c.secret);
        EXPECT_FALSE(delete_secret(e).has_value());
    }
}

TEST(SecretStore, NeverStoredAccountHasNoEntry) {
    auto e = entry_for("never_stored");
    auto r = read_secret(e);
    ASSERT_TRUE(std::holds_alternative<SecretError>(r));
    EXPECT_EQ(std::get<SecretError>(r).kind, Kind::NoEntry);
    EXPECT_EQ(std::get<SecretError>(r).text, kNoEntry);
    auto d = delete_secret(e);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->kind, Kind::NoEntry);
    EXPECT_EQ(d->text, kNoEntry);
}

TEST(SecretStore, SecondStoreReplacesTheFirst) {
    auto e = entry_for("twice");
    ASSERT_FALSE(store_secret(e, "first").has_value());
    ASSERT_FALSE(store_secret(e, "second").has_value());
    EXPECT_EQ(read_text(e), "second");
    EXPECT_FALSE(delete_secret(e).has_value());
    // One delete removed it: nothing of the first store is left behind.
    EXPECT_EQ(read_text(e), "<error: " + kNoEntry + ">");
    EXPECT_EQ(delete_secret(e)->kind, Kind::NoEntry);
}

TEST(SecretStore, SecretLimitIs1280CodeUnits) {
    const std::string too_long = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
    struct Case {
        const char* account;
        std::string secret;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"lim_ascii_1280", std::string(1280, 'x'), true},
        {"lim_ascii_1281", std::string(1281, 'x'), false},
        // 640 characters beyond U+FFFF are 1,280 units (surrogate pairs), 2,560 UTF-8 bytes.
        {"lim_astral_1280", repeat("\xF0\x9F\x94\x91", 640), true},
        {"lim_astral_1281", repeat("\xF0\x9F\x94\x91", 640) + "a", false},
        // 1,280 two-byte characters: 2,560 UTF-8 bytes but 1,280 units.
        {"lim_accent_1280", repeat("\xC3\xA9", 1280), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto e = entry_for(c.account);
        ASSERT_FALSE(store_secret(e, "previous").has_value());
        auto stored = store_secret(e, c.secret);
        if (c.fits) {
            ASSERT_FALSE(stored.has_value()) << stored->text;
            EXPECT_EQ(read_text(e), c.secret);
        } else {
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->kind, Kind::TooLong);
            EXPECT_EQ(stored->text, too_long);
            EXPECT_EQ(read_text(e), "previous");  // nothing was written
        }
        EXPECT_FALSE(delete_secret(e).has_value());
    }
}

TEST(SecretStore, AccountLimitIs513Bytes) {
    const std::string ok(513, 'a');
    auto e = entry_for(ok);
    EXPECT_EQ(e.target, ok + ".com.kavri.app");
    ASSERT_FALSE(store_secret(e, "fits").has_value());
    EXPECT_EQ(read_text(e), "fits");
    EXPECT_FALSE(delete_secret(e).has_value());

    const std::string too_long = "Attribute 'user' is longer than platform limit of 513 chars";
    auto made = secret_entry(std::string(514, 'a'));
    ASSERT_TRUE(std::holds_alternative<SecretError>(made));
    EXPECT_EQ(std::get<SecretError>(made).kind, Kind::TooLong);
    EXPECT_EQ(std::get<SecretError>(made).text, too_long);
    // 514 bytes made of two-byte characters count as bytes, not characters.
    EXPECT_TRUE(std::holds_alternative<SecretError>(secret_entry(repeat("\xC3\xA9", 257))));
    EXPECT_TRUE(std::holds_alternative<SecretEntry>(secret_entry(repeat("\xC3\xA9", 256) + "a")));

    // An entry put together by hand is checked again by every operation.
    SecretEntry forged{std::string(514, 'b'), std::string(514, 'b') + ".com.kavri.app"};
    EXPECT_EQ(store_secret(forged, "x")->text, too_long);
    EXPECT_EQ(std::get<SecretError>(read_secret(forged)).text, too_long);
    EXPECT_EQ(delete_secret(forged)->text, too_long);
}

TEST(SecretStore, RefusesTextThatIsNotUtf8AndKeepsThePrevious) {
    auto e = entry_for("bad_utf8");
    ASSERT_FALSE(store_secret(e, "kept").has_value());
    auto stored = store_secret(e, "\xC3(");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind, Kind::BadEncoding);
    EXPECT_EQ(stored->text, "Data is not UTF-8 encoded");
    EXPECT_EQ(read_text(e), "kept");
    EXPECT_FALSE(delete_secret(e).has_value());

    auto made = secret_entry("\xFF");
    ASSERT_TRUE(std::holds_alternative<SecretError>(made));
    EXPECT_EQ(std::get<SecretError>(made).text, "Data is not UTF-8 encoded");
}

TEST(SecretStore, AccountWithNulCannotReachAnotherCredential) {
    // Cut at the NUL, this account's target would be exactly the target of "victim".
    auto victim = entry_for("victim");
    ASSERT_FALSE(store_secret(victim, "victim secret").has_value());
    auto sneaky = entry_for(std::string("victim.com.kavri.app\0", 21));
    const std::string refused = "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER";
    EXPECT_EQ(read_text(sneaky), "<error: " + refused + ">");
    ASSERT_TRUE(delete_secret(sneaky).has_value());
    EXPECT_EQ(delete_secret(sneaky)->text, refused);
    EXPECT_EQ(store_secret(sneaky, "overwritten")->text, refused);
    EXPECT_EQ(read_text(victim), "victim secret");
    EXPECT_FALSE(delete_secret(victim).has_value());
}

}  // namespace
}  // namespace kavri::platform::credentials
