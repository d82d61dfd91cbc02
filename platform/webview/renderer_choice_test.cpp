/*
 * Tests the renderer rule in two ways. The first test runs draw_without_acceleration over a fixed
 * table of device lists and user choices, so it does not depend on the machine's GPU. The second
 * test runs device_names on a real temporary folder, while the folder exists and after it has been
 * removed.
 */
#include "webview/renderer_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kavri::platform {
namespace {

struct Case {
    const char* name;
    const char* user_choice;
    std::vector<std::string> devices;
    bool without_acceleration;
};

// Both branches of the rule, whatever devices this machine has.
TEST(RendererChoice, TakesTheRendererWithoutAccelerationOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
    // Any value of the variable wins, including "0" and the empty string, because only a null
    // pointer lets the device list decide. A name counts as a render node only when it begins with
    // "renderD", so "card0-renderD128" does not.
    const std::vector<Case> cases = {
        {"no device folder", nullptr, {}, true},
        {"display devices only", nullptr, {"card0", "by-path"}, true},
        {"a render node", nullptr, {"card0", "renderD128"}, false},
        {"a second render node only", nullptr, {"renderD129"}, false},
        {"a name that only contains the prefix", nullptr, {"card0-renderD128"}, true},
        {"the user asks for the accelerated renderer without a GPU", "0", {}, false},
        {"the user asks for the other renderer with a GPU", "1", {"renderD128"}, false},
        {"the variable set empty", "", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draw_without_acceleration(c.user_choice, c.devices), c.without_acceleration) << c.name;
}

TEST(RendererChoice, ReadsTheNamesOfADeviceFolderAndNoneOfAMissingOne) {
    char tmpl[] = "/tmp/kavri-dri-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable array
    // and not a string literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    EXPECT_TRUE(device_names(dir).empty());
    std::ofstream(dir / "card0").put('x');
    std::ofstream(dir / "renderD128").put('x');
    auto names = device_names(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"card0", "renderD128"}));
    EXPECT_FALSE(draw_without_acceleration(nullptr, names));
    // After removal the folder is missing, so the error code stops the listing at once and the
    // empty list selects the renderer without acceleration.
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(device_names(dir).empty());
    EXPECT_TRUE(draw_without_acceleration(nullptr, device_names(dir)));
}

}  // namespace
}  // namespace kavri::platform
