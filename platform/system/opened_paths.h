#pragma once
// Files the user picked in an open or save dialog during this run. The text-file
// facility and the exports accept exactly these paths.

#include <string>

namespace kavri::platform::opened_paths {

// Adds a path for the rest of the run. Thread-safe.
void add(const std::string& path);
// True when the exact path was added in this run. Thread-safe.
bool contains(const std::string& path);
// Forgets every path (tests only).
void clear_for_tests();

}  // namespace kavri::platform::opened_paths
