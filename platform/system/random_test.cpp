/*
 * Makes 200 UUIDs, matches each against the version-4 pattern (variant digit 8, 9, a or b), and
 * requires all 200 to be distinct.
 */
#include "system/random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(Uuid, IsVersion4InCanonicalForm) {
    static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = kavri::platform::uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}
