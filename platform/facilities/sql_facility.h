#pragma once
// The "sql" facility: SQLite databases in the application's configuration directory.
//
// Commands (arguments are members of the call's JSON object):
//   load    {db: "sqlite:NAME"}                 → db, once NAME is open
//   execute {db, query, values?: [..]}          → {rowsAffected, lastInsertId}
//   select  {db, query, values?: [..]}          → [{column: value, ...}, ...] (column order kept)
//   close   {db?}                               → true (no db: every open database)
// NAME must be a bare file name; statements run on one worker thread in arrival order.

#include "facility.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kavri::platform::facilities {

struct SqlOptions {
    // Where database files live; empty means the configuration directory of "com.kavri.app".
    std::filesystem::path directory;
};

std::unique_ptr<Facility> make_sql_facility(SqlOptions options = {});

// The file name a connection string stands for, or nothing when it is not a bare file
// name ("sqlite:" followed by a name without path separators, "..", ":" or control characters).
std::optional<std::string> sqlite_file_name(const std::string& connection);

}  // namespace kavri::platform::facilities
