#pragma once
// Per-user directories of the application identifier.

#include <filesystem>
#include <string_view>

namespace kavri::platform {

// $XDG_CONFIG_HOME/<identifier> (or ~/.config/<identifier>); %APPDATA%\<identifier> on Windows.
std::filesystem::path config_dir(std::string_view identifier);
// $XDG_DATA_HOME/<identifier> (or ~/.local/share/<identifier>); %LOCALAPPDATA%\<identifier> on Windows.
std::filesystem::path data_dir(std::string_view identifier);
// $XDG_CACHE_HOME/<identifier> (or ~/.cache/<identifier>).
std::filesystem::path cache_dir(std::string_view identifier);

}  // namespace kavri::platform
