#include "facilities/updater_facility.h"

#include "facilities/facility_test_support.h"

#include <gtest/gtest.h>

namespace kavri::platform::facilities {
namespace {

TEST(Updater, EveryCommandSaysItIsNotAvailable) {
    auto updater = make_updater_facility();
    EXPECT_EQ(updater->name(), "updater");
    for (const char* cmd : {"check", "download", "download_and_install", "install"}) {
        auto a = testing::call(*updater, cmd, nlohmann::json::object());
        ASSERT_FALSE(a.ok) << cmd;
        EXPECT_EQ(a.text(), kUpdaterUnavailable) << cmd;
    }
    EXPECT_EQ(testing::call(*updater, "relaunch", nlohmann::json::object()).text(),
              "Command plugin:updater|relaunch not found");
}

}  // namespace
}  // namespace kavri::platform::facilities
