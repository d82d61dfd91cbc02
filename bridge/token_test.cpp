/*
 * Tests obtain_token against an in-memory entry whose reads can be made to fail and whose writes
 * can be dropped, counting write attempts. The table test checks, for each stored state, whether a
 * fresh "new-" token comes back and whether exactly one write happens. The other tests check that
 * without a store each call gives a different token, and that a second call reads what the first
 * wrote.
 */
#include "token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavri::bridge {
namespace {

// A credential entry in memory; `readable` false makes every read fail.
struct MemoryEntry {
    std::optional<std::string> stored;
    bool readable = true;
    bool writable = true;
    int writes = 0;

    TokenStore store() {
        return TokenStore{
            [this]() -> std::optional<std::string> { return readable ? stored : std::nullopt; },
            [this](const std::string& t) {
                ++writes;
                // A write is counted even when it is dropped, so the table can tell an attempted
                // store from none.
                if (writable) stored = t;
            },
        };
    }
};

int counter = 0;
// A global counter makes each made token distinct across all tests in the process: new-1, new-2,
// and so on.
std::string fresh() { return "new-" + std::to_string(++counter); }

TEST(Token, TableOfStoredStates) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool readable;
        bool writable;
        bool expect_new;
        bool expect_write;
    };
    const std::vector<Case> cases = {
        {"missing entry", std::nullopt, true, true, true, true},
        {"empty text", std::string(""), true, true, true, true},
        {"read error", std::string("kept-but-unreadable"), false, true, true, true},
        {"a stored uuid", std::string("0f8fad5b-d9cb-469f-a165-70867728950e"), true, true, false, false},
        {"a single character", std::string("x"), true, true, false, false},
        {"store fails", std::nullopt, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryEntry entry{c.stored, c.readable, c.writable};
        auto store = entry.store();
        std::string token = obtain_token(&store, fresh);
        if (c.expect_new) {
            EXPECT_EQ(token.rfind("new-", 0), 0u) << token;
        } else {
            EXPECT_EQ(token, *c.stored);
        }
        EXPECT_EQ(entry.writes, c.expect_write ? 1 : 0);
        // When writes are dropped, stored stays nullopt, so only writable cases check that the
        // write held the returned token.
        if (c.expect_write && c.writable) EXPECT_EQ(entry.stored, token);
    }
}

TEST(Token, NoEntryGivesAFreshTokenEveryRun) {
    std::string a = obtain_token(nullptr, fresh);
    std::string b = obtain_token(nullptr, fresh);
    EXPECT_NE(a, b);
}

TEST(Token, SecondRunReadsWhatTheFirstStored) {
    MemoryEntry entry;
    auto store = entry.store();
    std::string first = obtain_token(&store, fresh);
    std::string second = obtain_token(&store, fresh);
    EXPECT_EQ(first, second);
    EXPECT_EQ(entry.writes, 1);
}

}  // namespace
}  // namespace kavri::bridge
