#pragma once
// The "updater" facility: asks the update service for a newer version and installs it.
//
// Commands:
//   check                {headers?: [[name, value], ...]} → null when the service answers 204
//                        or offers no version newer than the running one; otherwise
//                        {rid, currentVersion, version, date?, body?, rawJson}. Rejects when
//                        the service cannot be reached over https, answers outside 200-299,
//                        or sends no valid release description.
//   download             {rid, onEvent?: channel} → null once the package is downloaded and
//                        its minisign signature verified against the configured key.
//   install              {rid} → installs a downloaded package and starts the program again
//                        (does not come back when it works).
//   download_and_install {rid, onEvent?: channel} → both in one go.
// Progress goes out as the event kUpdateProgressEvent with the payload
// {"channel": onEvent, "message": {"event": "Started" | "Progress" | "Finished", "data": {...}}}.
//
// Settings (from the host configuration): {"endpoints": [https URL, ...], "pubkey": Base64 of
// the minisign public key file}. Test builds take KAVRI_TEST_UPDATE_ENDPOINT and
// KAVRI_TEST_UPDATE_PUBKEY in their place when set, and trust the certificate authorities in
// the file named by SSL_CERT_FILE.

#include "facility.h"

#include <memory>
#include <string_view>

namespace kavri::platform::facilities {

inline constexpr std::string_view kUpdateProgressEvent = "kavri://updater-progress";

std::unique_ptr<Facility> make_updater_facility();

}  // namespace kavri::platform::facilities
