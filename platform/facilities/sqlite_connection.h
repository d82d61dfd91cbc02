#pragma once
// One SQLite database connection, opened with the settings the front-end's schema relies on
// and locked down against reaching beyond its own file.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavri::platform::facilities {

// A failure whose message is the text the call is rejected with (usually SQLite's own).
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExecuteResult {
    std::int64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
};

class SqliteConnection {
public:
    // Opens (creating when missing) the database file at path: foreign keys and recursive
    // triggers on, WAL journal, synchronous NORMAL, defensive mode, no extension loading,
    // no ATTACH or DETACH. Throws SqlError.
    explicit SqliteConnection(const std::filesystem::path& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs every statement in query with values bound by number: $N, ?N, :N and @N take
    // values[N-1], an anonymous ? takes the value at its position. Throws SqlError.
    ExecuteResult execute(const std::string& query, const nlohmann::json& values);
    // Like execute, and returns the rows as a JSON array of objects whose members follow
    // the column order (serialised text). Throws SqlError.
    std::string select(const std::string& query, const nlohmann::json& values);

    // Ends a transaction that was begun and never finished, undoing its changes. Returns
    // whether there was one.
    bool roll_back_open_transaction();

    // The connection itself, for tests.
    sqlite3* handle() const { return db_; }

private:
    template <typename RowFn>
    void run(const std::string& query, const nlohmann::json& values, RowFn on_row);
    [[noreturn]] void fail(int rc);
    // The names of the statement's result columns; respelled: whether its text differs from
    // written, the statement as the query wrote it.
    std::vector<std::string> column_names(sqlite3_stmt* stmt, bool respelled, std::string_view written);

    sqlite3* db_ = nullptr;
    // Why the authorizer refused the statement being prepared (empty when it did not).
    std::string refusal_;
    // Rows changed by the statements of the current call.
    std::int64_t changes_ = 0;
    friend int authorize(void*, int, const char*, const char*, const char*, const char*);
};

}  // namespace kavri::platform::facilities
