#pragma once
// The command channel's initialisation script, injected into the app's top frame
// before any page script runs.

#include <string>
#include <string_view>

namespace kavri::platform {

// The name of the script-message handler the channel posts to.
inline constexpr std::string_view kChannelHandlerName = "kavri";

// The script with the operating-system name and the run's key filled in.
std::string channel_script(std::string_view os_name, std::string_view key);

// A script that delivers one event to the page's listeners (payload is JSON text).
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace kavri::platform
