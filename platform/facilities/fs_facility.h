#pragma once
// The "fs" facility: whole text files the user picked in a dialog during this run.
//
// Commands:
//   read_text_file  {path}            → the text (UTF-8; byte-order mark dropped, bad bytes as U+FFFD)
//   write_text_file {path, contents}  → null; replaces the file atomically
// Only paths in opened_paths (exact match) are accepted; others reject "forbidden path: " + path.

#include "facility.h"

#include <memory>

namespace kavri::platform::facilities {

std::unique_ptr<Facility> make_fs_facility();

}  // namespace kavri::platform::facilities
