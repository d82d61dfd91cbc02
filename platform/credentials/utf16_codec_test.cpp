#include "credentials/utf16_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavri::platform::credentials {
namespace {

std::vector<std::uint8_t> bytes_of(const SecretBytes& b) {
    return {b.data(), b.data() + b.size()};
}

struct EncodeCase {
    const char* name;
    std::string utf8;
    std::vector<std::uint8_t> utf16le;
};

TEST(Utf16Codec, EncodesAndDecodesLittleEndianWithSurrogatePairs) {
    const std::vector<EncodeCase> cases = {
        {"empty", "", {}},
        {"ascii", "sk-1", {'s', 0, 'k', 0, '-', 0, '1', 0}},
        {"latin accents", "\xC3\xA9\xC3\xBC", {0xE9, 0, 0xFC, 0}},          // é ü
        {"three-byte", "\xE2\x82\xAC", {0xAC, 0x20}},                        // €
        {"beyond U+FFFF", "\xF0\x9F\x94\x91", {0x3D, 0xD8, 0x11, 0xDD}},     // U+1F511 as D83D DD11
        {"highest", "\xF4\x8F\xBF\xBF", {0xFF, 0xDB, 0xFF, 0xDF}},           // U+10FFFF
        {"embedded nul", std::string("a\0b", 3), {'a', 0, 0, 0, 'b', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = utf8_to_utf16le(c.utf8);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(bytes_of(*encoded), c.utf16le);
        EXPECT_EQ(utf16_length(c.utf8), c.utf16le.size() / 2);
        auto decoded = utf16le_to_utf8(c.utf16le.data(), c.utf16le.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.utf8);
    }
}

TEST(Utf16Codec, RefusesMalformedUtf8) {
    const std::vector<std::string> bad = {
        "\xC3",              // cut short
        "\x80",              // lone continuation byte
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // encoded surrogate D800
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
        "ok\xE2\x82",        // valid start, broken end
    };
    for (const auto& s : bad) {
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_FALSE(utf8_to_utf16le(s).has_value());
        EXPECT_FALSE(utf16_length(s).has_value());
    }
}

TEST(Utf16Codec, RefusesOddSizesAndUnpairedSurrogates) {
    const std::vector<std::vector<std::uint8_t>> bad = {
        {'a'},                          // odd size
        {'a', 0, 'b'},                  // odd size
        {0x3D, 0xD8},                   // high surrogate at the end
        {0x3D, 0xD8, 'a', 0},           // high surrogate followed by a normal unit
        {0x11, 0xDD, 'a', 0},           // lone low surrogate
        {0x3D, 0xD8, 0x3D, 0xD8},       // two high surrogates
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::PrintToString(b));
        EXPECT_FALSE(utf16le_to_utf8(b.data(), b.size()).has_value());
    }
}

}  // namespace
}  // namespace kavri::platform::credentials
