#include "ipc/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavri::ipc {
namespace {

TEST(LoneSurrogates, BecomeTheReplacementCharacter) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"(["plain"])", R"(["plain"])"},
        {R"(["a\ud83d"])", R"(["a\ufffd"])"},                         // high half at the end
        {R"(["\ude00b"])", R"(["\ufffdb"])"},                         // low half alone
        {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},               // a pair stays
        {R"(["\uD83D\uDE00"])", R"(["\uD83D\uDE00"])"},               // upper-case hex
        {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},   // high, then a pair
        {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},               // reversed halves
        {R"(["\\ud83d"])", R"(["\\ud83d"])"},                         // an escaped backslash, then text
        {R"(["\\\ud83d"])", R"(["\\\ufffd"])"},                       // escaped backslash, then a lone half
        {R"(["\u00e9\n\ud800x","\udbff"])", R"(["\u00e9\n\ufffdx","\ufffd"])"},
        {R"({"k\udc00":1})", R"({"k\ufffd":1})"},                     // member names too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out = replace_lone_surrogate_escapes(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded());
    }
}

TEST(LoneSurrogates, WhatTheReaderRefusedItNowReads) {
    // The text the page sends when a title was cut in the middle of an emoji.
    const std::string sent = R"({"cmd":"plugin:sql|execute","args":{"values":["Title \ud83d"]}})";
    ASSERT_TRUE(nlohmann::json::parse(sent, nullptr, false).is_discarded());
    auto msg = nlohmann::json::parse(replace_lone_surrogate_escapes(sent));
    EXPECT_EQ(msg["args"]["values"][0], "Title \xEF\xBF\xBD");
}

}  // namespace
}  // namespace kavri::ipc
