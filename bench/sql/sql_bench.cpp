// Whole-atom writes through the SQL facility's connection, as the front-end sends them: one
// INSERT OR REPLACE of fifteen values per atom, numbered $1, $2, … through the statement,
// inside one transaction. Prints the time per statement for 40 atoms a statement (what the
// front-end sends) and for the largest statement SQLite takes (2,184 atoms, 32,760 values).
// Usage: kavri_sql_bench DIR
#include "facilities/sqlite_connection.h"

#include <chrono>
#include <cstdio>
#include <string>

using kavri::platform::facilities::SqliteConnection;

namespace {

const char* const kColumns =
    "id, title, body, parent_id, session_id, timestamp, noise, depth, raw_content, children_parsed, x, y, color, "
    "cluster, relevant";

std::string statement(int atoms) {
    std::string q = std::string("INSERT OR REPLACE INTO atoms (") + kColumns + ")\nVALUES ";
    int k = 1;
    for (int a = 0; a < atoms; ++a) {
        q += a ? ", (" : "(";
        for (int c = 0; c < 15; ++c) q += (c ? ", $" : "$") + std::to_string(k++);
        q += ")";
    }
    return q;
}

// Milliseconds for `statements` statements of `atoms` atoms each.
double write(SqliteConnection& db, int atoms, int statements) {
    const std::string q = statement(atoms);
    db.execute("BEGIN", nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < statements; ++s) {
        nlohmann::json values = nlohmann::json::array();
        for (int a = 0; a < atoms; ++a) {
            values.push_back("atom-" + std::to_string(s) + "-" + std::to_string(a));
            for (int c = 1; c < 15; ++c) values.push_back(c % 3 ? nlohmann::json("text of the atom") : nlohmann::json(c));
        }
        db.execute(q, values);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    db.execute("COMMIT", nullptr);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    SqliteConnection db(std::filesystem::path(argv[1]) / "bench.db");
    db.execute(std::string("CREATE TABLE atoms (") + kColumns + ")", nullptr);
    const double book = write(db, 40, 100);
    const double largest = write(db, 2184, 1);
    std::printf("4,000 atoms in 100 statements of 40: %.1f ms (%.2f ms a statement)\n", book, book / 100);
    std::printf("one statement of 2,184 atoms (32,760 values): %.1f ms\n", largest);
    std::printf("[summary] sql | 4,000 atoms written 40 to a statement | %.0f ms | - | -\n", book);
    std::printf("[summary] sql | one statement of 32,760 values | %.0f ms | - | -\n", largest);
    return 0;
}
