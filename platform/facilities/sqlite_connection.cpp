#include "facilities/sqlite_connection.h"

#include "facilities/utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>
#include <vector>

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
std::size_t parameter_number(std::string_view name) {
    if (name.size() < 2) return 0;
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec != std::errc() || p != name.data() + name.size()) return 0;
    return n;
}

// A byte SQLite's tokenizer lets stand inside a name: letters, digits, "_", "$" and every
// byte of a multi-byte UTF-8 character.
bool name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One parameter of a query as SQLite's tokenizer reads it.
struct Parameter {
    enum class Kind { Anonymous, Numbered, Named };
    std::size_t offset = 0;
    std::size_t length = 0;  // as written
    Kind kind = Kind::Anonymous;
    std::size_t number = 0;  // its place: the index SQLite binds it at
};

// SQLite looks a parameter's name up among all the names before it, while preparing and
// again while generating code, so a statement of n named or numbered parameters costs n²
// ("$1" … "$600" in one statement took 2 ms, "$1" … "$32760" 4–5 s); only the
// anonymous "?" is placed without a search. So before SQLite reads a statement, each "$N",
// ":N", "@N" or "?N" that stands where the next anonymous "?" would (N is one more than the
// highest place so far) is respelled "?" followed by blanks, keeping its length so that
// offsets in the text hold; SQLite gives it the same place it would have given the name.
// The others are left as written. The statement is read as SQLite's tokenizer reads it:
// strings, quoted names, comments and names with "$" inside hold no parameters. The reader
// also lists the parameters with their places, numbered as SQLite numbers them, for binding.
class ParameterReader {
public:
    ParameterReader(std::string& sql, const std::string& written, std::size_t max_number)
        : sql_(sql), written_(written), max_number_(max_number) {}

    // Starts a statement at offset at: the places start again at 1. Text read past at by
    // the statement before is put back as written.
    void begin_statement(std::size_t at) {
        if (pos_ > at) {
            sql_.replace(at, pos_ - at, written_, at, pos_ - at);
            while (!found_.empty() && found_.back().offset >= at) found_.pop_back();
            pos_ = at;
        }
        while (pos_ < at) read_token(false);
        first_ = found_.size();
        last_ = 0;
        respelled_ = false;
        named_.clear();
    }
    // Reads (and respells) up to and with the next ";" or to the end.
    void read_to_semicolon() {
        while (pos_ < sql_.size() && !read_token(true)) {
        }
    }
    // Reads on to offset at without respelling: what SQLite took into the statement past a
    // ";" (the body of a trigger).
    void read_to(std::size_t at) {
        while (pos_ < at) read_token(false);
    }
    const Parameter* parameters() const { return found_.data() + first_; }
    // Whether the statement's text differs from the query as written.
    bool respelled() const { return respelled_; }
    std::size_t count() const { return found_.size() - first_; }

private:
    // Reads one token; answers whether it was ";".
    bool read_token(bool respell) {
        const std::size_t size = sql_.size();
        std::size_t& i = pos_;
        const unsigned char c = static_cast<unsigned char>(sql_[i]);
        if (c == ';') {
            ++i;
            return true;
        }
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // Up to the closing quote; a doubled quote stands for itself (not in [...]).
            const char close = c == '[' ? ']' : static_cast<char>(c);
            ++i;
            while (i < size) {
                if (sql_[i++] != close) continue;
                if (close != ']' && i < size && sql_[i] == close) {
                    ++i;
                    continue;
                }
                break;
            }
        } else if (c == '-' && i + 1 < size && sql_[i + 1] == '-') {
            const std::size_t nl = sql_.find('\n', i);
            i = nl == std::string::npos ? size : nl + 1;
        } else if (c == '/' && i + 1 < size && sql_[i + 1] == '*') {
            const std::size_t close = sql_.find("*/", i + 2);
            i = close == std::string::npos ? size : close + 2;
        } else if (c == '?') {
            const std::size_t start = i++;
            while (i < size && sql_[i] >= '0' && sql_[i] <= '9') ++i;
            const std::size_t n = i - start == 1 ? last_ + 1 : parameter_number(std::string_view(sql_).substr(start, i - start));
            if (n == last_ + 1) {
                next_place(start, i - start, respell);
            } else {
                // Its number is its place (SQLite refuses one out of range).
                last_ = std::max(last_, n);
                found_.push_back({start, i - start, Parameter::Kind::Numbered, n});
            }
        } else if (c == '$' || c == ':' || c == '@' || c == '#') {
            // Name bytes, "::" inside, and a "(...)" suffix after at least one name byte.
            const std::size_t start = i++;
            std::size_t name_bytes = 0;
            while (i < size) {
                const unsigned char d = static_cast<unsigned char>(sql_[i]);
                if (name_byte(d)) {
                    ++name_bytes;
                    ++i;
                } else if (d == '(' && name_bytes > 0) {
                    while (++i < size && sql_[i] != ')' && !(sql_[i] == ' ' || (sql_[i] >= '\t' && sql_[i] <= '\r'))) {
                    }
                    if (i < size && sql_[i] == ')') ++i;
                    break;
                } else if (d == ':' && i + 1 < size && sql_[i + 1] == ':') {
                    i += 2;
                } else {
                    break;
                }
            }
            if (name_bytes == 0) return false;  // a lone sigil is SQLite's syntax error
            named(start, i - start, respell);
        } else if (name_byte(c)) {
            // A word or a number, with any "$" inside it.
            while (i < size && name_byte(static_cast<unsigned char>(sql_[i]))) ++i;
        } else {
            ++i;
        }
        return false;
    }

    // A named parameter takes the place of its name's first appearance, else the next one;
    // its value is the number in its name. At the next place a numbered name is respelled
    // "?", and then each repetition "?N" (which SQLite places at N), so that SQLite gives
    // every appearance the place it would have given the name as written.
    void named(std::size_t start, std::size_t length, bool respell) {
        const std::string_view name = std::string_view(written_).substr(start, length);
        const auto known = named_.find(name);
        if (known != named_.end()) {
            if (known->second.respelled) {
                if (respell) {
                    sql_[start] = '?';
                    respelled_ = true;
                    found_.push_back({start, length, Parameter::Kind::Named, known->second.place});
                    return;
                }
                // SQLite never saw this name: a new place.
                named_.erase(known);
            } else {
                found_.push_back({start, length, Parameter::Kind::Named, known->second.place});
                return;
            }
        }
        const std::size_t n = name[0] != '#' && all_digits(name.substr(1)) ? parameter_number(name) : 0;
        const bool at_next_place = respell && n == last_ + 1 && n <= max_number_;
        named_.emplace(name, Name{last_ + 1, at_next_place});
        if (at_next_place) return next_place(start, length, true);
        found_.push_back({start, length, Parameter::Kind::Named, ++last_});
    }

    // A parameter at the next place: respelled as the anonymous "?" that takes it.
    void next_place(std::size_t start, std::size_t length, bool respell) {
        if (respell && length > 1) {
            respelled_ = true;
            sql_[start] = '?';
            std::fill_n(sql_.begin() + static_cast<std::ptrdiff_t>(start + 1), length - 1, ' ');
        }
        found_.push_back({start, length, Parameter::Kind::Anonymous, ++last_});
    }

    std::string& sql_;
    const std::string& written_;
    const std::size_t max_number_;
    std::size_t pos_ = 0;
    std::vector<Parameter> found_;
    std::size_t first_ = 0;
    std::size_t last_ = 0;  // the highest place given so far in the statement
    bool respelled_ = false;
    struct Name {
        std::size_t place = 0;
        bool respelled = false;  // its first appearance was respelled "?"
    };
    std::unordered_map<std::string_view, Name> named_;  // names as written, of this statement
};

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

[[noreturn]] void no_value(const std::string& name, std::size_t nvalues) {
    throw SqlError("no value for parameter " + to_valid_utf8(name) + ": " + std::to_string(nvalues) + " values given");
}

// Binds by asking SQLite for each parameter's name: a search per parameter.
void bind_by_names(sqlite3_stmt* stmt, const nlohmann::json& values, std::size_t nvalues) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int p = 1; p <= count; ++p) {
        const char* name = sqlite3_bind_parameter_name(stmt, p);
        const std::size_t n = name ? parameter_number(name) : static_cast<std::size_t>(p);
        if (n == 0) throw SqlError(std::string("unsupported parameter name ") + to_valid_utf8(name));
        if (n > nvalues) no_value(name ? std::string(name) : "?" + std::to_string(p), nvalues);
        bind_value(stmt, p, values[n - 1]);
    }
}

// Binds the values to the statement's parameters as the reader placed them: a numbered
// or anonymous one takes the value of its place, a named one the value of the number in
// its name (any other name is refused). Should SQLite have counted the places otherwise,
// it is asked for each name instead.
void bind_parameters(sqlite3_stmt* stmt, const std::string& query, const Parameter* params, std::size_t nparams,
                     const nlohmann::json& values, std::size_t nvalues) {
    const auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
    std::vector<const Parameter*> at(count + 1, nullptr);
    std::size_t last = 0;
    for (std::size_t k = 0; k < nparams; ++k) {
        const Parameter& p = params[k];
        if (p.number == 0 || p.number > count) return bind_by_names(stmt, values, nvalues);
        if (!at[p.number]) at[p.number] = &p;
        last = std::max(last, p.number);
    }
    if (last != count) return bind_by_names(stmt, values, nvalues);
    for (std::size_t index = 1; index <= count; ++index) {
        const Parameter* p = at[index];
        if (!p) continue;  // no parameter has this place
        const std::string_view written = std::string_view(query).substr(p->offset, p->length);
        std::size_t n = index;
        if (p->kind == Parameter::Kind::Named) {
            n = parameter_number(written);
            if (n == 0) throw SqlError("unsupported parameter name " + to_valid_utf8(written));
        }
        if (n > nvalues) no_value(p->length == 1 ? "?" + std::to_string(index) : std::string(written), nvalues);
        bind_value(stmt, static_cast<int>(index), values[n - 1]);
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
    std::string sql = query;
    const auto max_number = static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    ParameterReader reader(sql, query, max_number);
    const char* const text = sql.c_str();
    const char* tail = text;
    const char* end = text + sql.size();
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        refusal_.clear();
        const char* const start = tail;
        reader.begin_statement(static_cast<std::size_t>(start - text));
        reader.read_to_semicolon();
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &tail);
        Stmt stmt(raw);
        if (rc != SQLITE_OK) {
            // A refusal of the authorizer while preparing comes back as a plain error.
            if (!refusal_.empty()) throw SqlError(refusal_);
            // The message as the query was written ("near \"$2\"", not the respelled "?").
            const std::string message = sqlite3_errmsg(db_);
            sqlite3_stmt* written = nullptr;
            const int rc_written = sqlite3_prepare_v2(db_, query.c_str() + (start - text),
                                                      static_cast<int>(end - start), &written, nullptr);
            sqlite3_finalize(written);
            if (!refusal_.empty()) throw SqlError(refusal_);
            if (rc_written != SQLITE_OK) fail(rc_written);
            throw SqlError(to_valid_utf8(message));
        }
        reader.read_to(static_cast<std::size_t>(tail - text));
        if (!stmt) {
            // Only blanks or a comment were read. Should SQLite read nothing at all, the rest
            // of the query cannot be run: stop instead of asking again forever.
            if (tail <= start) {
                throw SqlError("unable to read the query past byte " + std::to_string(start - text));
            }
            continue;
        }
        bind_parameters(stmt.get(), query, reader.parameters(), reader.count(), values, nvalues);
        const sqlite3_int64 total_before = sqlite3_total_changes64(db_);
        std::vector<std::string> names;
        bool named = false;
        for (;;) {
            const int step = sqlite3_step(stmt.get());
            if (step == SQLITE_ROW) {
                if (!named) {
                    names = column_names(stmt.get(), reader.respelled(), std::string_view(query).substr(
                                                                            static_cast<std::size_t>(start - text),
                                                                            static_cast<std::size_t>(tail - start)));
                    named = true;
                }
                on_row(stmt.get(), names);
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

std::vector<std::string> SqliteConnection::column_names(sqlite3_stmt* stmt, bool respelled, std::string_view written) {
    const int ncols = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    bool from_text = false;
    for (int c = 0; c < ncols; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        names.push_back(name ? name : "");
        from_text = from_text || names.back().find('?') != std::string::npos;
    }
    // A column without a name of its own is named by its expression's text: as written.
    if (respelled && from_text) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, written.data(), static_cast<int>(written.size()), &raw, nullptr) == SQLITE_OK && raw &&
            sqlite3_column_count(raw) == ncols) {
            for (int c = 0; c < ncols; ++c) {
                const char* name = sqlite3_column_name(raw, c);
                names[static_cast<std::size_t>(c)] = name ? name : "";
            }
        }
        sqlite3_finalize(raw);
    }
    for (auto& name : names) name = to_valid_utf8(name);
    return names;
}

ExecuteResult SqliteConnection::execute(const std::string& query, const nlohmann::json& values) {
    ExecuteResult result;
    changes_ = 0;
    run(query, values, [](sqlite3_stmt*, const std::vector<std::string>&) {});
    result.rows_affected = changes_;
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
    return result;
}

std::string SqliteConnection::select(const std::string& query, const nlohmann::json& values) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    run(query, values, [&rows](sqlite3_stmt* stmt, const std::vector<std::string>& names) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        const int ncols = sqlite3_column_count(stmt);
        for (int c = 0; c < ncols; ++c) {
            const std::string& key = names[static_cast<std::size_t>(c)];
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
