/*
 * Checks error texts and kinds against fixed tables. Known Windows codes show by name and others
 * by number. Store failures, with and without a detail, must map to NoEntry, NoStorageAccess or
 * PlatformFailure.
 */
#include "credentials/secret_errors.h"

#include <gtest/gtest.h>

namespace kavri::platform::credentials {
namespace {

using Kind = SecretError::Kind;

TEST(SecretErrors, WindowsErrorTexts) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {87, "Windows ERROR_INVALID_PARAMETER"},
        {1004, "Windows ERROR_INVALID_FLAGS"},
        {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {2202, "Windows ERROR_BAD_USERNAME"},
        {5, "Windows error code 5"},
        {1168, "Windows error code 1168"},
        {0, "Windows error code 0"},
        {4294967295u, "Windows error code 4294967295"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(windows_error_text(code), text) << code;
}

TEST(SecretErrors, MapsStoreFailures) {
    struct Case {
        Failure failure;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1168, {}}, Kind::NoEntry, "No matching entry found in secure storage"},
        {{1168, "no such item"}, Kind::NoEntry, "No matching entry found in secure storage"},
        {{1312, {}}, Kind::NoStorageAccess,
         "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {{1312, "Cannot autolaunch D-Bus"}, Kind::NoStorageAccess,
         "Couldn't access platform secure storage: Cannot autolaunch D-Bus"},
        {{87, {}}, Kind::PlatformFailure, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
        {{2202, {}}, Kind::PlatformFailure, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
        {{1783, {}}, Kind::PlatformFailure, "Platform secure storage failure: Windows error code 1783"},
        {{31, "Item is locked"}, Kind::PlatformFailure, "Platform secure storage failure: Item is locked"},
    };
    for (const auto& c : cases) {
        // Tags both expectations with the expected text, so a failing row can be told apart from
        // the others.
        SCOPED_TRACE(c.text);
        auto e = secret_error_from(c.failure);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST(SecretErrors, FixedTexts) {
    EXPECT_EQ(too_long_error("user", 513).text, "Attribute 'user' is longer than platform limit of 513 chars");
    EXPECT_EQ(too_long_error("user", 513).kind, Kind::TooLong);
    EXPECT_EQ(bad_encoding_error().text, "Data is not UTF-8 encoded");
    EXPECT_EQ(bad_encoding_error().kind, Kind::BadEncoding);
}

}  // namespace
}  // namespace kavri::platform::credentials
