#pragma once
// Files the user picked in an open or save dialog during this run. The text-file
// facility accepts exactly these paths; the exports only those picked for saving.

#include <optional>
#include <string>

namespace kavri::platform::opened_paths {

enum class Picked { Open, Save };

// Adds a picked file for the rest of the run. `shown` is the path as the page receives it:
// the same text, unless the file's name is not valid UTF-8 and reached the page repaired.
// Thread-safe.
void add(const std::string& path, Picked how, const std::string& shown);
inline void add(const std::string& path, Picked how) { add(path, how, path); }

// The file behind a path the page names, when it was picked in this run, by either
// dialog. Thread-safe.
std::optional<std::string> find(const std::string& shown);
// The same, only for files picked in a save dialog. Thread-safe.
std::optional<std::string> find_for_saving(const std::string& shown);

// Forgets every path (tests only).
void clear_for_tests();

}  // namespace kavri::platform::opened_paths
