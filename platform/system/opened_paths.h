#pragma once
// Files the user picked in an open or save dialog during this run. The text-file
// facility accepts exactly these paths; the exports only those picked for saving.

#include <string>

namespace kavri::platform::opened_paths {

enum class Picked { Open, Save };

// Adds a path for the rest of the run. Thread-safe.
void add(const std::string& path, Picked how);
// True when the exact path was added in this run, by either dialog. Thread-safe.
bool contains(const std::string& path);
// True when the exact path was picked in a save dialog in this run. Thread-safe.
bool picked_for_saving(const std::string& path);
// Forgets every path (tests only).
void clear_for_tests();

}  // namespace kavri::platform::opened_paths
