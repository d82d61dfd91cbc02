#pragma once
// The "opener" facility: hands URLs and folders to the desktop's default handler.
//
// Commands:
//   open_url           {url}   → null; only URLs the scope allows (the opener's facility-wide
//                               scope: mailto:*, tel:*, http://*, https://*), else
//                               "Not allowed to open url " + url; a mailto: URL is handed on
//                               with its addresses, "subject" and "body" only
//   reveal_item_in_dir {path}  → null; only files picked in a dialog this run (opens the folder
//                               that holds it), else "Not allowed to open path " + path
// Its page script is the link click handler (page_scripts.h).

#include "facility.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavri::platform::facilities {

struct OpenerOptions {
    // Opens one URI with the desktop's default handler, without a shell; answers the error
    // text, or nothing on success. Empty: GIO's g_app_info_launch_default_for_uri.
    std::function<std::optional<std::string>(const std::string& uri)> launch;
};

std::unique_ptr<Facility> make_opener_facility(OpenerOptions options = {});

// GIO's launcher: the handler registered for the URI's scheme gets the URI as one argument.
std::optional<std::string> launch_default_handler(const std::string& uri);

}  // namespace kavri::platform::facilities
