/*
 * Checks that the shell builder registers exactly these six facilities in this order, compared as
 * whole vectors.
 */
#include "startup.h"

#include <gtest/gtest.h>

TEST(Startup, RegistersTheSixFacilitiesInOrder) {
    auto builder = kavri::shell::make_builder();
    EXPECT_EQ(builder.facility_names(),
              (std::vector<std::string>{"sql", "opener", "dialog", "fs", "updater", "http"}));
}
