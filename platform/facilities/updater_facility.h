#pragma once
// The "updater" facility, for now without an update service behind it: its commands
// (check, download, download_and_install, install) reject with kUpdaterUnavailable.

#include "facility.h"

#include <memory>
#include <string_view>

namespace kavri::platform::facilities {

inline constexpr std::string_view kUpdaterUnavailable = "the updater is not available in this build";

std::unique_ptr<Facility> make_updater_facility();

}  // namespace kavri::platform::facilities
