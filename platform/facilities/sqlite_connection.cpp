#include "facilities/sqlite_connection.h"

#include "facilities/utf8.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

namespace kavri::platform::facilities {

int authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
    auto* conn = static_cast<SqliteConnection*>(self);
    switch (action) {
        case SQLITE_ATTACH:  // also what VACUUM INTO asks for
            conn->refusal_ = "ATTACH and VACUUM INTO are not allowed on this connection";
            return SQLITE_DENY;
        case SQLITE_DETACH:
            conn->refusal_ = "DETACH is not allowed on this connection";
            return SQLITE_DENY;
        case SQLITE_PRAGMA:
            // Process-wide directories for SQLite's own files: not the page's to move.
            if (a && (sqlite3_stricmp(a, "temp_store_directory") == 0 || sqlite3_stricmp(a, "data_store_directory") == 0)) {
                conn->refusal_ = std::string("PRAGMA ") + a + " is not allowed on this connection";
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            // For SQLITE_FUNCTION the function name is the second text.
            if (b && sqlite3_stricmp(b, "load_extension") == 0) {
                conn->refusal_ = "load_extension is not allowed on this connection";
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

namespace {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// The value number a parameter name stands for ("$2" → 2), or 0 for a name without one.
std::size_t parameter_number(const char* name) {
    if (!name || !*name) return 0;
    const char* digits = name + 1;
    const char* end = digits + std::strlen(digits);
    if (digits == end) return 0;
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(digits, end, n);
    if (ec != std::errc() || p != end) return 0;
    return n;
}

void bind_value(sqlite3_stmt* stmt, int index, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
            sqlite3_bind_null(stmt, index);
            break;
        case T::boolean:
            sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
            break;
        case T::number_integer:
            sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
            break;
        case T::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
            else sqlite3_bind_double(stmt, index, static_cast<double>(u));
            break;
        }
        case T::number_float:
            sqlite3_bind_double(stmt, index, v.get<double>());
            break;
        case T::string: {
            const auto& s = v.get_ref<const std::string&>();
            sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case T::binary: {
            const auto& bytes = v.get_binary();
            sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Lists and objects are stored as their JSON text.
            const std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
    }
}

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError(to_valid_utf8(msg));
    }
    sqlite3_extended_result_codes(db_, 1);
    int on = 0;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &on);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &on);
    sqlite3_busy_timeout(db_, 5000);
    char* err = nullptr;
    rc = sqlite3_exec(db_,
                      "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON; "
                      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
                      nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError(to_valid_utf8(msg));
    }
    sqlite3_set_authorizer(db_, authorize, this);
}

SqliteConnection::~SqliteConnection() {
    if (db_) sqlite3_close_v2(db_);
}

void SqliteConnection::fail(int rc) {
    // The authorizer also runs while a statement steps (VACUUM INTO attaches its target then).
    if ((rc & 0xFF) == SQLITE_AUTH && !refusal_.empty()) throw SqlError(refusal_);
    throw SqlError(to_valid_utf8(sqlite3_errmsg(db_)));
}

template <typename RowFn>
void SqliteConnection::run(const std::string& query, const nlohmann::json& values, RowFn on_row) {
    if (!values.is_null() && !values.is_array()) throw SqlError("values must be a list");
    // SQLite stops reading at a NUL: refuse the whole query rather than run only its start.
    if (query.find('\0') != std::string::npos) throw SqlError("query must not contain a NUL character");
    const std::size_t nvalues = values.is_array() ? values.size() : 0;
    const char* tail = query.c_str();
    const char* end = query.c_str() + query.size();
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        refusal_.clear();
        const char* const start = tail;
        const int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &tail);
        Stmt stmt(raw);
        if (rc != SQLITE_OK) {
            // A refusal of the authorizer while preparing comes back as a plain error.
            if (!refusal_.empty()) throw SqlError(refusal_);
            fail(rc);
        }
        if (!stmt) {
            // Only blanks or a comment were read. Should SQLite read nothing at all, the rest
            // of the query cannot be run: stop instead of asking again forever.
            if (tail <= start) {
                throw SqlError("unable to read the query past byte " + std::to_string(start - query.c_str()));
            }
            continue;
        }
        const int nparams = sqlite3_bind_parameter_count(stmt.get());
        for (int p = 1; p <= nparams; ++p) {
            const char* name = sqlite3_bind_parameter_name(stmt.get(), p);
            std::size_t n = name ? parameter_number(name) : static_cast<std::size_t>(p);
            if (n == 0) throw SqlError(std::string("unsupported parameter name ") + to_valid_utf8(name));
            if (n > nvalues) {
                throw SqlError("no value for parameter " + (name ? to_valid_utf8(name) : "?" + std::to_string(p)) +
                               ": " + std::to_string(nvalues) + " values given");
            }
            bind_value(stmt.get(), p, values[n - 1]);
        }
        const sqlite3_int64 total_before = sqlite3_total_changes64(db_);
        for (;;) {
            const int step = sqlite3_step(stmt.get());
            if (step == SQLITE_ROW) {
                on_row(stmt.get());
                continue;
            }
            if (step == SQLITE_DONE) break;
            fail(step);
        }
        // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so it only
        // counts for a statement that changed something.
        if (!sqlite3_stmt_readonly(stmt.get()) && sqlite3_total_changes64(db_) != total_before) {
            changes_ += sqlite3_changes64(db_);
        }
    }
}

ExecuteResult SqliteConnection::execute(const std::string& query, const nlohmann::json& values) {
    ExecuteResult result;
    changes_ = 0;
    run(query, values, [](sqlite3_stmt*) {});
    result.rows_affected = changes_;
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
    return result;
}

std::string SqliteConnection::select(const std::string& query, const nlohmann::json& values) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    run(query, values, [&rows](sqlite3_stmt* stmt) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        const int ncols = sqlite3_column_count(stmt);
        for (int c = 0; c < ncols; ++c) {
            const char* cname = sqlite3_column_name(stmt, c);
            const std::string key = to_valid_utf8(cname ? cname : "");
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row[key] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, c));
                    break;
                case SQLITE_FLOAT:
                    row[key] = sqlite3_column_double(stmt, c);
                    break;
                case SQLITE_TEXT: {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    const int n = sqlite3_column_bytes(stmt, c);
                    row[key] = to_valid_utf8(std::string_view(t ? t : "", static_cast<std::size_t>(n)));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
                    const int n = sqlite3_column_bytes(stmt, c);
                    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
                    for (int i = 0; i < n; ++i) bytes.push_back(b[i]);
                    row[key] = std::move(bytes);
                    break;
                }
                default:
                    row[key] = nullptr;
            }
        }
        rows.push_back(std::move(row));
    });
    return rows.dump();
}

bool SqliteConnection::roll_back_open_transaction() {
    if (sqlite3_get_autocommit(db_) != 0) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw SqlError("unable to roll back an unfinished transaction: " + text);
    return true;
}

}  // namespace kavri::platform::facilities
