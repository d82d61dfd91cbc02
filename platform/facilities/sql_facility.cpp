/*
 * Implements the "sql" facility. sqlite_file_name checks a connection string before anything
 * touches the disk. handle sends load, execute/select and close to their methods; each checks its
 * arguments on the calling thread and rejects at once, then posts the work to one SerialWorker, so
 * database work runs on that thread in arrival order. open_ maps connection strings to open
 * SqliteConnection objects and is used only inside posted jobs. Each job answers its own reply,
 * including SqlError and SQLite failures turned into rejections.
 */
#include "facilities/sql_facility.h"

#include "facilities/serial_worker.h"
#include "facilities/sqlite_connection.h"
#include "facilities/utf8.h"
#include "system/paths.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

namespace kavri::platform::facilities {

std::optional<std::string> sqlite_file_name(const std::string& connection) {
    static constexpr std::string_view prefix = "sqlite:";
    // rfind with position 0 tests only whether the string starts with "sqlite:".
    if (connection.rfind(prefix, 0) != 0) return std::nullopt;
    std::string name = connection.substr(prefix.size());
    // Any "..", not only a whole component, is refused, so "x..db" fails as well as "..".
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string::npos) return std::nullopt;
    for (unsigned char c : name) {
        // Refuses control characters (including NUL, which a std::string can hold), DEL, both path
        // separators and ":". The last means names such as ":memory:" or "file:x.db" never reach
        // SQLite as anything but a plain file name.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return std::nullopt;
    }
    // Bytes that are not valid UTF-8 are refused as well.
    if (!is_valid_utf8(name)) return std::nullopt;
    return name;
}

namespace {

class SqlFacility final : public Facility {
public:
    explicit SqlFacility(std::filesystem::path dir) : dir_(std::move(dir)) {}

    std::string_view name() const override { return "sql"; }

    // The scope is not consulted. Any connection string that passes sqlite_file_name is accepted.
    void handle(std::string_view cmd, ipc::CommandCall call, const Scope&) override {
        if (cmd == "load") return load(std::move(call));
        if (cmd == "execute" || cmd == "select") return statement(cmd == "select", std::move(call));
        if (cmd == "close") return close(std::move(call));
        call.reply.reject_text("Command plugin:sql|" + std::string(cmd) + " not found");
    }

private:
    void load(ipc::CommandCall call) {
        auto db = ipc::string_arg("load", "db", call);
        if (!db.value) return call.reply.reject_text(db.error);
        auto file = sqlite_file_name(*db.value);
        if (!file) {
            // to_valid_utf8 keeps the rejection text valid UTF-8 even when the refused name is
            // not.
            return call.reply.reject_text("database not allowed: " + to_valid_utf8(*db.value) +
                                          " (only \"sqlite:\" followed by a file name in the application's "
                                          "configuration directory is accepted)");
        }
        // The job captures the strings and the reply by value rather than call, so it has all it
        // needs after handle has returned.
        worker_.post([this, db = *db.value, file = *file, reply = call.reply] {
            try {
                // The first load of a connection string creates the directory and opens the file.
                // Later loads reuse the same connection, so a TEMP table survives them.
                if (!open_.count(db)) {
                    std::error_code ec;
                    std::filesystem::create_directories(dir_, ec);
                    // Thrown inside the try, so a directory that cannot be created becomes a
                    // rejection of this call.
                    if (ec) throw SqlError("unable to create the database directory: " + ec.message());
                    open_.emplace(db, std::make_unique<SqliteConnection>(dir_ / file));
                } else if (open_.at(db)->roll_back_open_transaction()) {
                    // A page loads its database once; a load while a transaction is still open
                    // means the page that began it is gone (a reload) and will never finish it.
                    // Left open, every later write of the new page would land in it unseen.
                    std::cerr << "[kavri] rolled back a transaction left unfinished in " << to_valid_utf8(db) << "\n";
                }
                // Answers with the connection string as given, not with the file path.
                reply.resolve(db);
            } catch (const std::exception& e) {
                reply.reject_text(e.what());
            }
        });
    }

    void statement(bool select, ipc::CommandCall call) {
        const char* cmd = select ? "select" : "execute";
        auto db = ipc::string_arg(cmd, "db", call);
        if (!db.value) return call.reply.reject_text(db.error);
        auto query = ipc::string_arg(cmd, "query", call);
        if (!query.value) return call.reply.reject_text(query.error);
        nlohmann::json values = nlohmann::json::array();
        // values is optional. A missing or null member means no values, the same as an empty list.
        if (call.args.contains("values") && !call.args["values"].is_null()) {
            values = call.args["values"];
            if (!values.is_array()) {
                return call.reply.reject_text(std::string("invalid args `values` for command `") + cmd +
                                              "`: expected a list of values");
            }
        }
        worker_.post([this, select, db = *db.value, query = *query.value, values = std::move(values),
                      reply = call.reply] {
            try {
                auto it = open_.find(db);
                // A database never loaded, or already closed, is rejected on the worker, in order
                // with the loads and closes before it.
                if (it == open_.end()) throw SqlError("database " + to_valid_utf8(db) + " not loaded");
                if (select) {
                    // select's result goes to resolve_raw as is. execute's counts are wrapped in
                    // an object here.
                    reply.resolve_raw(it->second->select(query, values));
                } else {
                    const auto r = it->second->execute(query, values);
                    reply.resolve(nlohmann::json{{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}});
                }
            } catch (const std::exception& e) {
                reply.reject_text(e.what());
            }
        });
    }

    void close(ipc::CommandCall call) {
        std::optional<std::string> db;
        // Without a db member, or with null, close closes every open database. A db that is
        // present must be a string.
        if (call.args.is_object() && call.args.contains("db") && !call.args["db"].is_null()) {
            auto arg = ipc::string_arg("close", "db", call);
            if (!arg.value) return call.reply.reject_text(arg.error);
            db = *arg.value;
        }
        worker_.post([this, db, reply = call.reply] {
            if (!db) {
                // Clearing the map destroys every connection.
                open_.clear();
                return reply.resolve(true);
            }
            // erase returns how many entries it removed; 0 means the database was not loaded.
            if (open_.erase(*db) == 0) return reply.reject_text("database " + to_valid_utf8(*db) + " not loaded");
            reply.resolve(true);
        });
    }

    // Set once at construction and read only by load jobs, on the worker.
    const std::filesystem::path dir_;
    // Open databases by connection string; touched only on the worker thread.
    std::map<std::string, std::unique_ptr<SqliteConnection>> open_;
    // Last member: its destructor finishes the queued jobs before open_ goes away.
    SerialWorker worker_{"sql"};
};

}  // namespace

std::unique_ptr<Facility> make_sql_facility(SqlOptions options) {
    // An empty directory is replaced by config_dir of the application identifier. The defaults
    // test shows it resolving under XDG_CONFIG_HOME.
    if (options.directory.empty()) options.directory = config_dir("com.kavri.app");
    return std::make_unique<SqlFacility>(std::move(options.directory));
}

}  // namespace kavri::platform::facilities
