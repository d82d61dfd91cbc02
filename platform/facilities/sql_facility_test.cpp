/*
 * Tests the sql facility through its facility interface. The fixture builds a facility over a temp
 * directory and loads "sqlite:test.db" before each test. exec and select wrap the two statement
 * commands, and scalar reduces a select to one value as JSON text. The tests cover binding by
 * parameter number, checked against SQLite's own parameter names, and the shape and types of
 * answers. They also cover connection settings, refused statements and connection strings, and
 * arrival order on the worker thread. Further tests cover transactions across calls, the roll-back
 * on reload, close, NUL bytes and the front-end's schema script.
 */
#include "facilities/sql_facility.h"

#include "facilities/facility_test_support.h"
#include "facilities/sqlite_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fstream>
#include <vector>

namespace kavri::platform::facilities {
namespace {

using testing::Answer;
using testing::call;
using testing::TempDir;
using json = nlohmann::json;

class SqlFacilityTest : public ::testing::Test {
protected:
    // The ASSERTs end the test when the load fails, so each test body can assume db is open. The
    // load answers the connection string itself.
    void SetUp() override {
        // A "config" subdirectory the facility has to create on first load.
        sql = make_sql_facility({dir.path() / "config"});
        auto a = call(*sql, "load", {{"db", db}});
        ASSERT_TRUE(a.ok) << a.json;
        ASSERT_EQ(a.value(), db);
    }
    // An empty array is the default, which binds nothing, the same as leaving values out.
    Answer exec(const std::string& q, json values = json::array()) {
        return call(*sql, "execute", {{"db", db}, {"query", q}, {"values", std::move(values)}});
    }
    Answer select(const std::string& q, json values = json::array()) {
        return call(*sql, "select", {{"db", db}, {"query", q}, {"values", std::move(values)}});
    }
    // The first row's first value of a select, as JSON text.
    std::string scalar(const std::string& q, json values = json::array()) {
        auto a = select(q, std::move(values));
        EXPECT_TRUE(a.ok) << q << ": " << a.json;
        // Parsing without exceptions turns a non-JSON answer into a discarded value, which is not
        // an array, so scalar returns "<no rows>". nlohmann::json keeps object members sorted by
        // name, so "first" means column order only for one-column selects.
        auto rows = json::parse(a.json, nullptr, false);
        if (!rows.is_array() || rows.empty()) return "<no rows>";
        return rows[0].begin().value().dump();
    }

    TempDir dir;
    std::string db = "sqlite:test.db";
    std::unique_ptr<Facility> sql;
};

TEST_F(SqlFacilityTest, OpensTheNamedFileInItsDirectory) {
    // The file lies directly under the configured directory, named as after "sqlite:".
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "config" / "test.db"));
    // Loading again answers the same name and keeps the same connection (a temp table survives).
    ASSERT_TRUE(exec("CREATE TEMP TABLE here (x)").ok);
    auto again = call(*sql, "load", {{"db", db}});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value(), db);
    EXPECT_TRUE(select("SELECT * FROM here").ok);
}

TEST(SqlFacilityDefaults, DatabaseLivesInTheConfigurationDirectoryOfTheIdentifier) {
    TempDir dir;
    // The previous XDG_CONFIG_HOME is saved so it can be restored, or unset if there was none,
    // before other tests run.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    {
        // The block ends the facility, whose worker finishes its queued jobs first, before the
        // environment is restored.
        auto sql = make_sql_facility();
        auto a = call(*sql, "load", {{"db", "sqlite:kavri.db"}});
        EXPECT_TRUE(a.ok) << a.json;
    }
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    // The file lands in <XDG_CONFIG_HOME>/com.kavri.app, the identifier the default directory is
    // built from.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "com.kavri.app" / "kavri.db"));
}

TEST_F(SqlFacilityTest, ValuesBindByTheirNumberAndKeepTheirType) {
    struct Case {
        std::string query;
        json values;
        std::string expected;  // the selected value as JSON text
    };
    // A value binds by the number in its placeholder ($2 takes the second), and one value can fill
    // a placeholder used twice: $1 * 10 + $1 with 4 gives 44. 2^53+1 and the lowest int64 stay
    // exact integers, true and false bind as integers 1 and 0, and null stays null. 2.0 binds as
    // real, and SQL inside a text value stays text.
    const std::vector<Case> cases = {
        {"SELECT $2 || '-' || $1", json::array({"a", "b"}), R"("b-a")"},
        {"SELECT $1 * 10 + $1", json::array({4}), "44"},
        {"SELECT ?2 || $1", json::array({"x", "y"}), R"("yx")"},
        {"SELECT $1", json::array({9007199254740993LL}), "9007199254740993"},
        {"SELECT $1", json::array({-9223372036854775807LL - 1}), "-9223372036854775808"},
        {"SELECT typeof($1)", json::array({9007199254740993LL}), R"("integer")"},
        {"SELECT $1", json::array({true}), "1"},
        {"SELECT $1", json::array({false}), "0"},
        {"SELECT typeof($1)", json::array({true}), R"("integer")"},
        {"SELECT $1", json::array({nullptr}), "null"},
        {"SELECT typeof($1)", json::array({nullptr}), R"("null")"},
        {"SELECT $1", json::array({2.5}), "2.5"},
        {"SELECT typeof($1)", json::array({2.0}), R"("real")"},
        {"SELECT $1", json::array({"text with 'quotes' and ünïcode"}), R"("text with 'quotes' and ünïcode")"},
        {"SELECT $1", json::array({"'); DROP TABLE x; --"}), R"("'); DROP TABLE x; --")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scalar(c.query, c.values), c.expected) << c.query << " with " << c.values.dump();
    }
}

// Where a parameter stands and how it is spelled decides what it binds: the placeholders
// inside strings, comments and quoted names are text, numbered names take their value by
// number, and every other name is refused.
TEST_F(SqlFacilityTest, ParametersAreReadWhereSqliteReadsThem) {
    struct Case {
        std::string query;
        json values;
        std::string expected;  // the selected value as JSON text, or the rejection text
        bool ok = true;
    };
    // Walkthrough of the cases. Placeholders inside '…' strings, comments, "…", […] and `…` names,
    // an identifier such as a$2, and the blob x'24' are not parameters. :2, @1 and $02 are
    // numbered (the leading zero still means 2). A bare "?" takes the number after the highest
    // used so far: in "? || $2 || ? || ?1" they are 1, 2, 3, 1, giving "abca". Any other name is
    // refused, and a number past the values given is refused with the count.
    const std::vector<Case> cases = {
        {"SELECT '$2' || $1", json::array({"x"}), R"("$2x")"},
        {"SELECT 'it''s $2 :a' || $1", json::array({"x"}), R"("it's $2 :ax")"},
        {"SELECT $1 -- $2 :a\n", json::array({"x"}), R"("x")"},
        {"SELECT /* $2 @b */ $1", json::array({"x"}), R"("x")"},
        {"SELECT $1 AS \"a $2\"", json::array({"x"}), R"("x")"},
        {"SELECT $1 AS [$2]", json::array({"x"}), R"("x")"},
        {"SELECT $1 AS `$2`", json::array({"x"}), R"("x")"},
        {"SELECT $1 AS a$2", json::array({"x"}), R"("x")"},
        {"SELECT x'24' || $1", json::array({"x"}), R"("$x")"},
        {"SELECT :2 || @1 || $3", json::array({"a", "b", "c"}), R"("bac")"},
        {"SELECT $02 || $1", json::array({"a", "b"}), R"("ba")"},
        {"SELECT $3", json::array({"a", "b", "c"}), R"("c")"},
        {"SELECT ? || ?", json::array({"a", "b"}), R"("ab")"},
        {"SELECT ?2 || ?", json::array({"a", "b", "c"}), R"("bc")"},
        {"SELECT $2 || $1 || $2", json::array({"a", "b"}), R"("bab")"},
        {"SELECT $1 || $3 || $2 || $1", json::array({"a", "b", "c"}), R"("acba")"},
        {"SELECT ? || $2 || ? || ?1", json::array({"a", "b", "c"}), R"("abca")"},
        {"SELECT $1 || :x2 || $2", json::array({"a", "b"}), "unsupported parameter name :x2", false},
        {"SELECT $1 /* unterminated $2", json::array({"x"}), R"("x")"},
        {"SELECT $0", json::array({"a"}), "unsupported parameter name $0", false},
        {"SELECT :name", json::array({"a"}), "unsupported parameter name :name", false},
        {"SELECT $1 || @who", json::array({"a"}), "unsupported parameter name @who", false},
        {"SELECT $1abc", json::array({"a"}), "unsupported parameter name $1abc", false},
        {"SELECT $1::x", json::array({"a"}), "unsupported parameter name $1::x", false},
        {"SELECT $1(x)", json::array({"a"}), "unsupported parameter name $1(x)", false},
        {"SELECT $1, $3", json::array({"a"}), "no value for parameter $3: 1 values given", false},
        {"SELECT :1, @2", json::array({"a"}), "no value for parameter @2: 1 values given", false},
        {"SELECT ?, ?", json::array({"a"}), "no value for parameter ?2: 1 values given", false},
        {"SELECT $40000", json::array({"a"}), "no value for parameter $40000: 1 values given", false},
        {"SELECT $99999999999999999999", json::array({"a"}), "unsupported parameter name $99999999999999999999", false},
        {"SELECT $1 $2", json::array({"a", "b"}), "near \"$2\": syntax error", false},
        {"SELECT '$1", json::array({"a"}), "unrecognized token: \"'$1\"", false},
    };
    for (const auto& c : cases) {
        auto a = select(c.query, c.values);
        if (!c.ok) {
            ASSERT_FALSE(a.ok) << c.query;
            EXPECT_EQ(a.text(), c.expected) << c.query;
            continue;
        }
        ASSERT_TRUE(a.ok) << c.query << ": " << a.json;
        auto rows = json::parse(a.json, nullptr, false);
        ASSERT_TRUE(rows.is_array() && !rows.empty()) << c.query << ": " << a.json;
        EXPECT_EQ(rows[0].begin().value().dump(), c.expected) << c.query << " with " << c.values.dump();
    }
    // A column named by its expression's text shows the parameters as written.
    EXPECT_EQ(select("SELECT $1, $2 || '?', :3 AS plain, $1 || $3", {"a", "b", "c"}).json,
              R"([{"$1":"a","$2 || '?'":"b?","plain":"c","$1 || $3":"ac"}])");
    // Each statement of a script binds its own parameters from the one list.
    ASSERT_TRUE(exec("CREATE TABLE pairs (a, b)").ok);
    // Both statements bind from {"p", "q"}: '$3' is text, :2 takes q, and $1 takes p in each
    // statement.
    auto script = exec("INSERT INTO pairs VALUES ($1, '$3'); INSERT INTO pairs VALUES (:2, $1)", {"p", "q"});
    ASSERT_TRUE(script.ok) << script.json;
    EXPECT_EQ(select("SELECT a, b FROM pairs ORDER BY rowid").value(),
              json::parse(R"([{"a":"p","b":"$3"},{"a":"q","b":"p"}])"));
    // A trigger's body holds ";" inside its statement; the statement after it counts from $1 again.
    auto trigger = exec("CREATE TRIGGER twice AFTER INSERT ON pairs WHEN new.a = 'r' BEGIN "
                        "INSERT INTO pairs VALUES ('s', ';$1'); UPDATE pairs SET b = 'u' WHERE a = 'p'; END; "
                        "INSERT INTO pairs VALUES ($1, $2 || '$1')",
                        {"r", "t"});
    ASSERT_TRUE(trigger.ok) << trigger.json;
    EXPECT_EQ(select("SELECT a, b FROM pairs ORDER BY rowid").value(),
              json::parse(R"([{"a":"p","b":"u"},{"a":"q","b":"p"},{"a":"r","b":"t$1"},{"a":"s","b":";$1"}])"));
}

// What SQLite itself says a query binds: each parameter as SQLite names it, its value found
// by the number in the name (an anonymous "?" by its place); the first row's first column
// with its name. The reference for the random queries below.
std::string bound_by_sqlite_names(const std::string& query, const std::vector<std::string>& values) {
    // A fresh in-memory database for each query, so the reference never depends on the facility's
    // tables or state.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* stmt = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        bool ok = true;
        for (int p = 1; p <= sqlite3_bind_parameter_count(stmt); ++p) {
            const char* name = sqlite3_bind_parameter_name(stmt, p);
            // SQLite names a numbered parameter by its prefix and its spelling, so strtoul after
            // the first character reads the number: "$02" gives 2 and ":3" gives 3. An anonymous
            // "?" has no name and takes its index p.
            const std::size_t n = name ? std::strtoul(name + 1, nullptr, 10) : static_cast<std::size_t>(p);
            // A number of 0 or past the list leaves the output "<error>", the case in which the
            // facility has to refuse too.
            if (n == 0 || n > values.size()) ok = false;
            else sqlite3_bind_text(stmt, p, values[n - 1].c_str(), -1, SQLITE_TRANSIENT);
        }
        if (ok && sqlite3_step(stmt) == SQLITE_ROW) {
            // A one-member object {column name: text}. All values are text, so this matches the
            // facility's row exactly.
            out = json{{sqlite3_column_name(stmt, 0), reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))}}.dump();
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Random expressions of parameters in every spelling, and of text that only looks like
// parameters, bind exactly as SQLite's own names say, and name their column as written.
TEST_F(SqlFacilityTest, RandomQueriesBindAsSqlitesOwnNamesSay) {
    const std::vector<std::string> values = {"v1", "v2", "v3", "v4", "v5", "v6"};
    const json list = values;
    // The fixed seed makes every run try the same 2000 queries.
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 2000; ++round) {
        std::string query = "SELECT ";
        const int pieces = 1 + pick(9);
        for (int k = 0; k < pieces; ++k) {
            // The comment holds "$9", which has no value. If it were read as a parameter, the
            // query would be refused.
            if (k) query += pick(4) == 0 ? "||/* $9 */" : " || ";
            const std::string n = std::to_string(1 + pick(6));
            // Cases 0 to 4 are real parameters in each spelling. Cases 5 to 7 put look-alikes
            // inside a string, a double-quoted name and a "--" comment. The default is a numbered
            // parameter with a leading zero, such as $03.
            switch (pick(9)) {
                case 0: query += "$" + n; break;
                case 1: query += "?" + n; break;
                case 2: query += "?"; break;
                case 3: query += ":" + n; break;
                case 4: query += "@" + n; break;
                case 5: query += "'$" + n + "?'"; break;
                case 6: query += "\"?" + n + " $" + n + "\""; break;
                case 7: query += "'it''s'||$" + n + "--$9\n"; break;
                default: query += "$0" + n; break;
            }
        }
        const std::string expected = bound_by_sqlite_names(query, values);
        auto a = select(query, list);
        // "<error>" arises when a bare "?" follows ?6 and so needs a seventh value. The facility
        // must refuse such a query as well.
        if (expected == "<error>") {
            EXPECT_FALSE(a.ok) << query;
            continue;
        }
        ASSERT_TRUE(a.ok) << query << ": " << a.json;
        auto rows = json::parse(a.json, nullptr, false);
        ASSERT_TRUE(rows.is_array() && rows.size() == 1) << query;
        EXPECT_EQ(rows[0].dump(), expected) << query;
    }
}

// The front-end writes atoms forty to a statement, fifteen values each; SQLite's limit of
// 32,766 values in one statement is the extreme. Looking each parameter up among all before
// it took seconds for such a statement; placed in one pass it takes milliseconds.
TEST_F(SqlFacilityTest, AStatementOfThirtyThousandParametersRunsInOnePass) {
    // 2184 rows × 15 columns = 32,760 parameters, just under the limit named above.
    constexpr int rows = 2184, columns = 15;
    std::string create = "CREATE TABLE wide (c0";
    for (int c = 1; c < columns; ++c) create += ", c" + std::to_string(c);
    ASSERT_TRUE(exec(create + ")").ok);
    std::string query = "INSERT INTO wide VALUES ";
    json values = json::array();
    for (int r = 0; r < rows; ++r) {
        query += r ? ", (" : "(";
        for (int c = 0; c < columns; ++c) {
            // The placeholders run $1 … $32760 and the values 0 … 32759, so each cell holds its
            // own placeholder number minus one.
            query += (c ? ", $" : "$") + std::to_string(r * columns + c + 1);
            values.push_back(r * columns + c);
        }
        query += ")";
    }
    const auto start = std::chrono::steady_clock::now();
    auto a = exec(query, values);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
    EXPECT_EQ(a.value()["rowsAffected"], rows);
    // Last row: r = 2183, so c0 = 2183 × 15 = 32745 and c14 = 32745 + 14 = 32759.
    EXPECT_EQ(scalar("SELECT c14 FROM wide WHERE c0 = 32745"), "32759");
    // A fault check, not a speed figure: a lookup per parameter took 4–5 s here, one pass 15 ms.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
}

TEST_F(SqlFacilityTest, MissingValueRejectsInsteadOfBindingNull) {
    // Binding fails rather than filling $2 with null.
    auto a = select("SELECT $1, $2", json::array({1}));
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "no value for parameter $2: 1 values given");
    // values may be left out when the statement has no parameters
    auto b = call(*sql, "select", {{"db", db}, {"query", "SELECT 7 AS n"}});
    ASSERT_TRUE(b.ok) << b.json;
    EXPECT_EQ(b.json, R"([{"n":7}])");
}

TEST_F(SqlFacilityTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
    auto create = exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    ASSERT_TRUE(create.ok) << create.json;
    // A statement that changes no rows, on a connection with no inserts yet, reports 0 for both.
    EXPECT_EQ(create.value(), (json{{"rowsAffected", 0}, {"lastInsertId", 0}}));
    auto ins = exec("INSERT INTO t (v) VALUES ($1), ($2), ($3)", {"a", "b", "c"});
    ASSERT_TRUE(ins.ok) << ins.json;
    // Three rows receive ids 1, 2 and 3, and the last one is reported.
    EXPECT_EQ(ins.value(), (json{{"rowsAffected", 3}, {"lastInsertId", 3}}));
    auto upd = exec("UPDATE t SET v = 'z' WHERE id >= $1", {2});
    EXPECT_EQ(upd.value()["rowsAffected"], 2);
    auto none = exec("UPDATE t SET v = 'z' WHERE id > 100");
    EXPECT_EQ(none.value()["rowsAffected"], 0);
    auto big = exec("INSERT INTO t (id, v) VALUES ($1, 'big')", {5000000000LL});
    // A row id above 2^32 comes back exactly, as a 64-bit integer.
    EXPECT_EQ(big.value()["lastInsertId"], 5000000000LL);
}

TEST_F(SqlFacilityTest, SelectKeepsColumnOrderAndTypes) {
    ASSERT_TRUE(exec("CREATE TABLE r (zeta INTEGER, alpha REAL, mid TEXT, none_here TEXT, raw BLOB)").ok);
    // 310 goes into a REAL column and comes back as 310.0. The BLOB comes back as an array of byte
    // values, and the quote inside the text is escaped in the JSON.
    ASSERT_TRUE(exec("INSERT INTO r VALUES ($1, $2, $3, NULL, x'00ff10')", {1700000000123LL, 310, "t\"x"}).ok);
    auto a = select("SELECT * FROM r");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"([{"zeta":1700000000123,"alpha":310.0,"mid":"t\"x","none_here":null,"raw":[0,255,16]}])");
    auto empty = select("SELECT * FROM r WHERE 0");
    EXPECT_EQ(empty.json, "[]");
}

TEST_F(SqlFacilityTest, InvalidUtf8InATextColumnIsReplacedNotFatal) {
    // The invalid byte becomes the replacement character's UTF-8 bytes. The rest of the text and
    // the call survive.
    auto a = select("SELECT CAST(x'61ff62' AS TEXT) AS t");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value()[0]["t"], "a\xEF\xBF\xBD" "b");
}

TEST_F(SqlFacilityTest, ConnectionSettings) {
    // Each loaded connection has foreign keys on, recursive triggers on, WAL journaling and
    // synchronous NORMAL.
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(scalar("PRAGMA recursive_triggers"), "1");
    EXPECT_EQ(scalar("PRAGMA journal_mode"), R"("wal")");
    EXPECT_EQ(scalar("PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(SqlFacilityTest, ForeignKeysCascadeAndRefuse) {
    ASSERT_TRUE(exec("CREATE TABLE sessions (id TEXT PRIMARY KEY)").ok);
    ASSERT_TRUE(exec("CREATE TABLE atoms (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
                     "FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE)")
                    .ok);
    ASSERT_TRUE(exec("INSERT INTO sessions (id) VALUES ($1)", {"s"}).ok);
    ASSERT_TRUE(exec("INSERT INTO atoms (id, session_id) VALUES ($1, $2)", {"a", "s"}).ok);
    // The insert with no matching session is refused with SQLite's own message. Deleting the
    // session then removes its atom through the cascade.
    auto orphan = exec("INSERT INTO atoms (id, session_id) VALUES ($1, $2)", {"b", "missing"});
    ASSERT_FALSE(orphan.ok);
    EXPECT_EQ(orphan.text(), "FOREIGN KEY constraint failed");
    ASSERT_TRUE(exec("DELETE FROM sessions WHERE id = $1", {"s"}).ok);
    EXPECT_EQ(scalar("SELECT count(*) FROM atoms"), "0");
}

TEST_F(SqlFacilityTest, RecursiveTriggersFire) {
    ASSERT_TRUE(exec("CREATE TABLE c (n INTEGER)").ok);
    // Inserting 1 fires the trigger for 2, 3, 4 and 5, giving 5 rows. Without recursive triggers
    // the insert of 2 would not fire again, leaving 2 rows.
    ASSERT_TRUE(exec("CREATE TRIGGER more AFTER INSERT ON c WHEN new.n < 5 BEGIN INSERT INTO c VALUES (new.n + 1); END").ok);
    ASSERT_TRUE(exec("INSERT INTO c VALUES (1)").ok);
    EXPECT_EQ(scalar("SELECT count(*) FROM c"), "5");
}

TEST_F(SqlFacilityTest, SqliteErrorsRejectWithSqlitesMessage) {
    // SQLite's message is passed on verbatim, and the connection keeps answering after each
    // failure.
    auto a = exec("SELEC 1");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "near \"SELEC\": syntax error");
    ASSERT_TRUE(exec("CREATE TABLE d (x)").ok);
    auto dup = exec("ALTER TABLE d ADD COLUMN x TEXT");
    ASSERT_FALSE(dup.ok);
    EXPECT_EQ(dup.text(), "duplicate column name: x");
    auto missing = select("SELECT * FROM nowhere");
    EXPECT_EQ(missing.text(), "no such table: nowhere");
    // the connection stays usable
    EXPECT_EQ(scalar("SELECT 1"), "1");
}

TEST_F(SqlFacilityTest, AttachDetachAndExtensionsAreRefused) {
    const std::string other = (dir.path() / "other.db").string();
    struct Case {
        std::string query;
        std::string text;
    };
    // Each refusal names the statement kind, including an upper-case LOAD_EXTENSION call.
    const std::vector<Case> cases = {
        {"ATTACH DATABASE '" + other + "' AS o", "ATTACH and VACUUM INTO are not allowed on this connection"},
        {"ATTACH ':memory:' AS m", "ATTACH and VACUUM INTO are not allowed on this connection"},
        {"VACUUM INTO '" + other + "'", "ATTACH and VACUUM INTO are not allowed on this connection"},
        {"PRAGMA temp_store_directory = '/tmp'", "PRAGMA temp_store_directory is not allowed on this connection"},
        {"DETACH DATABASE temp", "DETACH is not allowed on this connection"},
        {"SELECT load_extension('/tmp/evil.so')", "load_extension is not allowed on this connection"},
        {"SELECT LOAD_EXTENSION('x', 'y')", "load_extension is not allowed on this connection"},
    };
    for (const auto& c : cases) {
        auto a = exec(c.query);
        ASSERT_FALSE(a.ok) << c.query;
        EXPECT_EQ(a.text(), c.text) << c.query;
    }
    // Neither ATTACH nor VACUUM INTO created the other file.
    EXPECT_FALSE(std::filesystem::exists(other));
    // Defensive mode: the schema cannot be written directly.
    ASSERT_TRUE(exec("PRAGMA writable_schema = ON").ok);
    auto schema = exec("UPDATE sqlite_schema SET sql = 'x'");
    EXPECT_FALSE(schema.ok);
}

TEST(SqlConnectionStrings, OnlyBareFileNamesAreAccepted) {
    TempDir dir;
    auto sql = make_sql_facility({dir.path() / "config"});
    // The NUL case is built with an explicit length, because a plain literal would end at the
    // "\0".
    const std::vector<std::string> refused = {
        "kavri.db",          "sqlite:",          "sqlite:../kavri.db", "sqlite:..",
        "sqlite:/etc/x.db",  "sqlite:a/b.db",    "sqlite:a\\b.db",     "sqlite::memory:",
        "sqlite:file:x.db",  "sqlite:x..db",     "sqlite:.",           std::string("sqlite:a\0b", 10),
        "sqlite:a\nb",       "mysql://host/db",
    };
    for (const auto& db : refused) {
        auto a = call(*sql, "load", {{"db", db}});
        ASSERT_FALSE(a.ok) << db;
        EXPECT_EQ(a.text(), "database not allowed: " + db +
                                " (only \"sqlite:\" followed by a file name in the application's configuration "
                                "directory is accepted)")
            << db;
    }
    // No refused string created the directory, so validation happens before any job is posted.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
    auto wrong_type = call(*sql, "load", {{"db", 5}});
    // A non-string db is rejected with a type error, not with the "database not allowed" text.
    EXPECT_EQ(wrong_type.text(), "invalid args `db` for command `load`: invalid type: integer `5`, expected a string");
    // A space is allowed in the file name.
    auto ok = call(*sql, "load", {{"db", "sqlite:with space.db"}});
    EXPECT_TRUE(ok.ok) << ok.json;
}

TEST_F(SqlFacilityTest, StatementsAnswerInArrivalOrderFromTheWorker) {
    ASSERT_TRUE(exec("CREATE TABLE seq (n INTEGER)").ok);
    std::vector<std::future<Answer>> pending;
    std::vector<int> answered;
    std::mutex mu;
    for (int i = 0; i < 200; ++i) {
        auto promise = std::make_shared<std::promise<Answer>>();
        pending.push_back(promise->get_future());
        // The calls are built by hand, so all 200 executes are queued without waiting for an
        // answer between them.
        ipc::CommandCall c;
        c.args = {{"db", db}, {"query", "INSERT INTO seq VALUES ($1)"}, {"values", {i}}};
        // Each reply records its index under mu, since replies run on the worker, and then fulfils
        // its promise.
        c.reply = ipc::Reply([promise, i, &mu, &answered](bool ok, std::string json) {
            {
                std::lock_guard lock(mu);
                answered.push_back(i);
            }
            promise->set_value(Answer{ok, json, std::this_thread::get_id()});
        });
        // handle returns once the job is posted, so all 200 are in flight together.
        sql->handle("execute", std::move(c), {});
    }
    for (auto& f : pending) {
        auto a = testing::wait(f);
        ASSERT_TRUE(a.ok) << a.json;
        // Each answer comes from a thread other than the test's own.
        EXPECT_NE(a.thread, std::this_thread::get_id());
    }
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    // Answers arrive in posting order, and the rows below are stored in the same order.
    EXPECT_EQ(answered, expected);
    auto rows = select("SELECT group_concat(n) AS all_n FROM (SELECT n FROM seq ORDER BY rowid)");
    std::string joined;
    for (int i = 0; i < 200; ++i) joined += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(rows.value()[0]["all_n"], joined);
}

TEST_F(SqlFacilityTest, TransactionsSpanSeparateExecutesAndScriptsRunWhole) {
    ASSERT_TRUE(exec("CREATE TABLE tx (n INTEGER)").ok);
    // BEGIN holds across separate execute calls because one connection serves them all.
    ASSERT_TRUE(exec("BEGIN").ok);
    ASSERT_TRUE(exec("INSERT INTO tx VALUES (1)").ok);
    ASSERT_TRUE(exec("ROLLBACK").ok);
    EXPECT_EQ(scalar("SELECT count(*) FROM tx"), "0");
    // One call runs both statements and reports their summed rowsAffected, 2. The values are 10
    // and 10 + 1, so the sum is 21. The trailing comment is accepted.
    auto script = exec("INSERT INTO tx VALUES ($1); INSERT INTO tx VALUES ($1 + 1);  -- trailing comment\n", {10});
    ASSERT_TRUE(script.ok) << script.json;
    EXPECT_EQ(script.value()["rowsAffected"], 2);
    EXPECT_EQ(scalar("SELECT sum(n) FROM tx"), "21");
}

TEST_F(SqlFacilityTest, ALoadRollsBackATransactionAPreviousPageLeftOpen) {
    ASSERT_TRUE(exec("CREATE TABLE kept (n INTEGER)").ok);
    ASSERT_TRUE(exec("INSERT INTO kept VALUES (1)").ok);
    // The page begins a write of several statements and is reloaded halfway.
    ASSERT_TRUE(exec("BEGIN").ok);
    ASSERT_TRUE(exec("INSERT INTO kept VALUES (2)").ok);
    // The new page loads the database again and writes on its own.
    ASSERT_TRUE(call(*sql, "load", {{"db", db}}).ok);
    auto begin = exec("BEGIN");
    EXPECT_TRUE(begin.ok) << begin.json;  // no "cannot start a transaction within a transaction"
    ASSERT_TRUE(exec("INSERT INTO kept VALUES (3)").ok);
    ASSERT_TRUE(exec("COMMIT").ok);
    ASSERT_TRUE(exec("INSERT INTO kept VALUES (4)").ok);
    // What the new page wrote is stored for good; the half-written transaction is gone.
    ASSERT_TRUE(call(*sql, "close", {{"db", db}}).ok);
    ASSERT_TRUE(call(*sql, "load", {{"db", db}}).ok);
    EXPECT_EQ(scalar("SELECT group_concat(n) FROM (SELECT n FROM kept ORDER BY n)"), "\"1,3,4\"");
}

TEST_F(SqlFacilityTest, CloseForgetsTheDatabase) {
    // Close answers true. Later statements and a second close report the database as not loaded,
    // and close with an empty object closes every database.
    auto closed = call(*sql, "close", {{"db", db}});
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(closed.json, "true");
    auto after = select("SELECT 1");
    ASSERT_FALSE(after.ok);
    EXPECT_EQ(after.text(), "database sqlite:test.db not loaded");
    EXPECT_EQ(call(*sql, "close", {{"db", db}}).text(), "database sqlite:test.db not loaded");
    ASSERT_TRUE(call(*sql, "load", {{"db", db}}).ok);
    EXPECT_EQ(call(*sql, "close", json::object()).json, "true");
    EXPECT_FALSE(select("SELECT 1").ok);
}

// SQLite stops reading SQL text at a NUL byte, so a query holding one is refused whole:
// nothing before the NUL runs, and the worker goes on answering.
TEST_F(SqlFacilityTest, QueryWithANulByteIsRefusedBeforeAnythingRuns) {
    ASSERT_TRUE(exec("CREATE TABLE guarded (n INTEGER)").ok);
    using namespace std::string_literals;
    struct Case {
        std::string command;
        std::string query;
    };
    // A NUL at the end, after a statement, between statements, after a comment, inside a string
    // literal, alone or first is refused each time.
    const std::vector<Case> cases = {
        {"execute", "INSERT INTO guarded VALUES (1);\0"s},
        {"execute", "INSERT INTO guarded VALUES (2)\0"s},
        {"execute", "INSERT INTO guarded VALUES (3);\0INSERT INTO guarded VALUES (4)"s},
        {"execute", "INSERT INTO guarded VALUES (5); -- note\0"s},
        {"execute", "INSERT INTO guarded VALUES ('a\0b')"s},
        {"execute", "\0"s},
        {"select", "SELECT 1;\0"s},
        {"select", "\0SELECT 1"s},
    };
    for (const auto& c : cases) {
        auto a = call(*sql, c.command, {{"db", db}, {"query", c.query}, {"values", json::array()}});
        // timed_out means the worker never answered this query.
        if (a.timed_out) {
            // The worker is stuck on the query; leave it behind so the test fails instead of hanging.
            static_cast<void>(sql.release());
            FAIL() << "no answer to " << c.command << " " << json(c.query).dump();
        }
        ASSERT_FALSE(a.ok) << json(c.query).dump();
        EXPECT_EQ(a.text(), "query must not contain a NUL character") << json(c.query).dump();
    }
    // 0 rows show that no statement before any NUL ran.
    EXPECT_EQ(scalar("SELECT count(*) FROM guarded"), "0");
    // A NUL inside a bound value is data, not SQL text, and is stored whole.
    ASSERT_TRUE(exec("INSERT INTO guarded VALUES ($1)", {"x\0y"s}).ok);
    // The stored value is the three bytes x, NUL, y.
    EXPECT_EQ(scalar("SELECT length(CAST(n AS BLOB)) FROM guarded"), "3");
    EXPECT_TRUE(call(*sql, "close", {{"db", db}}).ok);
}

TEST_F(SqlFacilityTest, ArgumentErrorsAndUnknownCommands) {
    auto no_query = call(*sql, "execute", {{"db", db}});
    // A missing query is rejected with the missing key named.
    EXPECT_EQ(no_query.text(), "invalid args `query` for command `execute`: command execute missing required key query");
    auto bad_values = call(*sql, "select", {{"db", db}, {"query", "SELECT 1"}, {"values", "x"}});
    EXPECT_EQ(bad_values.text(), "invalid args `values` for command `select`: expected a list of values");
    auto unknown = call(*sql, "vacuum", {{"db", db}});
    EXPECT_EQ(unknown.text(), "Command plugin:sql|vacuum not found");
}

// The statements the front-end's schema script sends, in its order, twice: the second run
// changes nothing and only the ALTERs fail (with the duplicate-column error the script ignores).
TEST_F(SqlFacilityTest, FrontEndSchemaScriptRunsTwice) {
    // Each statement is paired with whether it is an ALTER, the only kind expected to fail on the
    // second run.
    const std::vector<std::pair<std::string, bool>> script = {
        {"CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at INTEGER NOT NULL, "
         "updated_at INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, token_count INTEGER NOT NULL DEFAULT 0, "
         "origin TEXT NOT NULL DEFAULT 'internal', query TEXT, url TEXT)", false},
        {"CREATE TABLE IF NOT EXISTS atoms (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, parent_id TEXT, "
         "session_id TEXT NOT NULL, timestamp INTEGER NOT NULL, noise INTEGER NOT NULL DEFAULT 0, depth INTEGER NOT NULL "
         "DEFAULT 0, raw_content TEXT NOT NULL DEFAULT '', children_parsed INTEGER NOT NULL DEFAULT 0, x REAL, y REAL, "
         "FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE)", false},
        {"ALTER TABLE sessions ADD COLUMN subtitle TEXT", true},
        {"ALTER TABLE atoms ADD COLUMN color TEXT", true},
        {"ALTER TABLE sessions ADD COLUMN parser_mode TEXT", true},
        {"UPDATE sessions SET parser_mode = 'ai' WHERE parser_mode IS NULL AND origin = 'internal'", false},
        {"UPDATE sessions SET parser_mode = 'syntactic'\nWHERE parser_mode IS NULL AND origin = 'extension'\n"
         "AND EXISTS (SELECT 1 FROM atoms WHERE atoms.session_id = sessions.id AND raw_content LIKE '<%')", false},
        {"CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)", false},
    };
    for (int run = 0; run < 2; ++run) {
        for (const auto& [q, alter] : script) {
            auto a = exec(q);
            // On the second run only the ALTERs fail, with the duplicate-column error. The other
            // statements change nothing, through IF NOT EXISTS or WHERE parser_mode IS NULL.
            if (run == 1 && alter) {
                ASSERT_FALSE(a.ok) << q;
                EXPECT_EQ(a.text().rfind("duplicate column name: ", 0), 0u) << a.text();
            } else {
                ASSERT_TRUE(a.ok) << q << ": " << a.json;
            }
        }
    }
    // An upsert with eleven numbered parameters, three of them null. The nulls bind as SQL NULL.
    ASSERT_TRUE(exec("INSERT INTO sessions (id, title, created_at, updated_at, pinned, token_count, origin, query, url, "
                     "subtitle, parser_mode)\nVALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)\n"
                     "ON CONFLICT(id) DO UPDATE SET\ntitle = excluded.title",
                     {"s1", "T", 1, 2, 1, 0, "internal", nullptr, nullptr, nullptr, "ai"})
                    .ok);
    // SELECT * lists the added columns after the original ones, in the order they were added.
    EXPECT_EQ(select("SELECT * FROM sessions").json,
              R"([{"id":"s1","title":"T","created_at":1,"updated_at":2,"pinned":1,"token_count":0,)"
              R"("origin":"internal","query":null,"url":null,"subtitle":null,"parser_mode":"ai"}])");
}

}  // namespace
}  // namespace kavri::platform::facilities
