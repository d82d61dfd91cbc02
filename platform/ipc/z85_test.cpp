/*
 * Tests Z85 against its published vector and its refusal of bad text and sizes. It also tests the
 * channel key: its length, its alphabet, that it decodes to 16 bytes, that 50 draws all differ,
 * and that matching accepts only an identical key.
 */
#include "ipc/channel_key.h"
#include "ipc/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

using namespace kavri::ipc;

TEST(Z85, EncodesTheReferenceVector) {
    // The vector published with the Z85 format: 8 bytes -> "HelloWorld".
    std::array<std::byte, 8> hello{std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
                                   std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B}};
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    auto back = z85_decode("HelloWorld");
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(back->begin(), back->end(), hello.begin(), hello.end()));
}

TEST(Z85, RejectsBadInput) {
    EXPECT_FALSE(z85_decode("Hello"  "Worl"));   // not a multiple of 5
    EXPECT_FALSE(z85_decode("Hello Wor"  "l"));  // blank is not in the alphabet
    // '%' is digit 82, and 82·85^4 + 82·85^3 alone is 4330809500, already above 2^32 - 1.
    EXPECT_FALSE(z85_decode("%%%%%"));           // above 2^32
    EXPECT_THROW(z85_encode(std::array<std::byte, 3>{}), std::invalid_argument);
}

TEST(ChannelKey, FreshTwentyCharactersOfTheAlphabet) {
    static const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        auto k = new_channel_key();
        ASSERT_EQ(k.size(), kChannelKeyChars);
        EXPECT_EQ(k.find_first_not_of(alphabet), std::string::npos) << k;
        auto raw = z85_decode(k);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), kChannelKeyBytes);
        keys.insert(k);
    }
    // The set keeps only distinct keys, so 50 entries means no draw repeated.
    EXPECT_EQ(keys.size(), 50u);
}

TEST(ChannelKey, MatchesOnlyTheSameKey) {
    auto k = new_channel_key();
    EXPECT_TRUE(channel_key_matches(k, k));
    auto other = k;
    // Changing only the last character checks that the comparison covers the whole key; the
    // one-shorter and empty texts check the length rule.
    other.back() = other.back() == 'a' ? 'b' : 'a';
    EXPECT_FALSE(channel_key_matches(k, other));
    EXPECT_FALSE(channel_key_matches(k, k.substr(1)));
    EXPECT_FALSE(channel_key_matches(k, ""));
}
