/*
 * Serves the updater's "check", "download", "download_and_install" and "install" commands, each on
 * a detached thread that answers its reply itself. check fetches the release description from the
 * configured endpoints in order. When a newer version has a package for this platform, it stores
 * the release under a new numeric rid and answers a handle. download fetches that package,
 * verifies its minisign signature, writes it into a private directory and records the bytes.
 * install requires those verified bytes, then puts the program in place and restarts into it. All
 * shared data sits in one State behind a mutex, and each entry's busy flag keeps a download and an
 * install of the same rid from overlapping.
 */
#include "facilities/updater_facility.h"

#include "facilities/minisign.h"
#include "facilities/semver.h"
#include "facilities/update_install.h"
#include "facilities/update_release.h"
#include "facilities/update_transfer.h"
#include "facilities/utf8.h"
#include "system/thread.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavri::platform::facilities {
namespace {

// These are the size caps: 512 × 2^20 = 536870912 bytes for a package and 2^20 = 1048576 bytes for
// a release description.
constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
constexpr std::uint64_t kMaxReleaseBytes = 1ull << 20;

// There is one checked release per rid. busy is set while a download or install owns the entry.
// verified, download_dir and package_path are only filled together, after a download whose
// signature held.
struct Pending {
    Release release;
    bool busy = false;
    std::optional<std::string> verified;  // the package bytes, once their signature held
    std::filesystem::path download_dir;
    std::filesystem::path package_path;
};

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string ca_file;
    std::string version;
};

// The facility and every worker thread share this through a shared_ptr, so detached threads keep
// it alive for as long as they run. mu guards env, updates and next_rid.
struct State {
    std::mutex mu;
    FacilityEnvironment env;
    std::map<std::int64_t, Pending> updates;
    std::int64_t next_rid = 1;

    // settings() takes a snapshot under the lock, so workers do network work without holding mu.
    // Only the string entries of "endpoints" are kept, and settings that are not an object leave
    // the endpoints and the key empty.
    Settings settings() {
        std::lock_guard lock(mu);
        Settings s;
        s.version = env.app_version;
        if (const auto* e = env.settings.is_object() ? &env.settings : nullptr) {
            if (auto it = e->find("endpoints"); it != e->end() && it->is_array())
                for (const auto& u : *it)
                    if (u.is_string()) s.endpoints.push_back(u.get<std::string>());
            if (auto it = e->find("pubkey"); it != e->end() && it->is_string()) s.pubkey = it->get<std::string>();
        }
#ifdef KAVRI_AUTOMATION
        // In automation builds, environment variables replace the endpoint list and the key and
        // supply the CA file; an empty variable is ignored.
        if (const char* v = std::getenv("KAVRI_TEST_UPDATE_ENDPOINT"); v && *v) s.endpoints = {v};
        if (const char* v = std::getenv("KAVRI_TEST_UPDATE_PUBKEY"); v && *v) s.pubkey = v;
        if (const char* v = std::getenv("SSL_CERT_FILE"); v && *v) s.ca_file = v;
#endif
        return s;
    }

    // No event is sent without a channel or an app. The app pointer is copied under the lock and
    // used after the lock is released, so mu is not held during the send.
    void emit(std::optional<std::int64_t> channel, const char* event, nlohmann::json data) {
        if (!channel) return;
        std::shared_ptr<AppHandle> app;
        {
            std::lock_guard lock(mu);
            app = env.app;
        }
        if (!app) return;
        nlohmann::ordered_json payload;
        payload["channel"] = *channel;
        payload["message"] = {{"event", event}, {"data", std::move(data)}};
        app->emit_raw(std::string(kUpdateProgressEvent), payload.dump());
    }
};

// Errors are ignored, and an empty path is skipped, so calling this for an entry without a
// download does nothing.
void remove_download(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Runs job on a thread of its own; the reply is answered there.
void run_detached(const char* name, std::function<void()> job) {
    // Exceptions escaping the job are caught, because an uncaught exception on a detached thread
    // would terminate the process.
    std::thread([name, job = std::move(job)] {
        begin_thread(name);
        try {
            job();
        } catch (...) {
        }
    }).detach();
}

// Only a JSON integer counts as a rid. 3.0 or "3" gives nullopt, and the command is rejected.
std::optional<std::int64_t> rid_of(const nlohmann::json& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// The progress channel: absent or null means none; anything else must be a whole number.
bool channel_of(const nlohmann::json& args, std::optional<std::int64_t>& out) {
    // This returns false only when onEvent is present, not null and not an integer; out is left
    // untouched otherwise.
    if (!args.is_object()) return true;
    auto it = args.find("onEvent");
    if (it == args.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
}

std::string package_file_name(const std::string& url) {
#if defined(_WIN32)
    std::string lower;
    for (char c : url.substr(0, url.find_first_of("?#"))) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".msi") == 0 ? "kavri-setup.msi" : "kavri-setup.exe";
#else
    (void)url;
    return "kavri";
#endif
}

class UpdaterFacility final : public Facility {
public:
    std::string_view name() const override { return "updater"; }

    void attach(const FacilityEnvironment& env) override {
        std::lock_guard lock(state_->mu);
        state_->env = env;
    }

    void handle(std::string_view cmd, ipc::CommandCall call, const Scope&) override {
        // state is copied into each job so that it stays valid for the whole life of the thread.
        auto state = state_;
        if (cmd == "check") {
            run_detached("updater-check", [state, args = std::move(call.args), reply = call.reply] {
                check(*state, args, reply);
            });
            return;
        }
        if (cmd == "download" || cmd == "download_and_install" || cmd == "install") {
            auto rid = rid_of(call.args);
            if (!rid) return call.reply.reject_text("invalid args `rid` for command `" + std::string(cmd) + "`");
            std::optional<std::int64_t> channel;
            if (!channel_of(call.args, channel))
                return call.reply.reject_text("invalid args `onEvent` for command `" + std::string(cmd) + "`");
            // The command picks the steps. download only fetches, install only puts in place, and
            // download_and_install does both in order, stopping at the first error.
            const bool fetch = cmd != "install";
            const bool put_in_place = cmd != "download";
            run_detached("updater-install", [state, rid = *rid, channel, fetch, put_in_place, reply = call.reply] {
                if (fetch) {
                    if (auto error = download(*state, rid, channel)) return reply.reject_text(*error);
                }
                if (put_in_place) {
                    if (auto error = install(*state, rid)) return reply.reject_text(*error);
                }
                reply.resolve(nullptr);
            });
            return;
        }
        call.reply.reject_text("Command plugin:updater|" + std::string(cmd) + " not found");
    }

private:
    // headers may be absent or null, an array of [name, value] string pairs, or an object with
    // string values; any other shape rejects the command.
    static void check(State& state, const nlohmann::json& args, const ipc::Reply& reply) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (args.is_object()) {
            if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
                if (h->is_array()) {
                    for (const auto& pair : *h) {
                        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                            return reply.reject_text("invalid args `headers` for command `check`");
                        headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
                    }
                } else if (h->is_object()) {
                    for (const auto& [k, v] : h->items()) {
                        if (!v.is_string()) return reply.reject_text("invalid args `headers` for command `check`");
                        headers.emplace_back(k, v.get<std::string>());
                    }
                } else {
                    return reply.reject_text("invalid args `headers` for command `check`");
                }
            }
        }

        Settings s = state.settings();
        if (s.endpoints.empty()) return reply.reject_text("no update endpoint is configured");
        auto current = parse_semver(s.version);
        if (!current) return reply.reject_text("the running version is not a semantic version: " + s.version);

        std::string last_error;
        // Endpoints are tried in order, and each failure overwrites last_error before moving on,
        // so a rejection carries only the last endpoint's reason.
        for (const auto& endpoint : s.endpoints) {
            if (!is_https_url(endpoint)) {
                last_error = "the update endpoint is not an https address: " + to_valid_utf8(endpoint);
                continue;
            }
            std::string body;
            UpdateTransfer t;
            t.url = endpoint;
            t.headers = headers;
            t.ca_file = s.ca_file;
            t.max_body = kMaxReleaseBytes;
            t.on_chunk = [&](std::string_view chunk) { body.append(chunk); };
            long status = 0;
            try {
                status = run_update_transfer(t);
            } catch (const UpdateTransferError& e) {
                last_error = e.what();
                continue;
            }
            // 204 means there is no update. It resolves null at once, without trying the other
            // endpoints.
            if (status == 204) return reply.resolve(nullptr);
            if (status < 200 || status > 299) {
                last_error = "the update service answered with status " + std::to_string(status);
                continue;
            }
            auto parsed = parse_release(body);
            if (auto* error = std::get_if<std::string>(&parsed)) {
                last_error = *error;
                continue;
            }
            auto& release = std::get<Release>(parsed);
            // A release that is not newer than the running version also resolves null, with no
            // handle stored.
            if (compare_semver(release.semver, *current) <= 0) return reply.resolve(nullptr);
            // The package is checked here only so that a release with no usable package for this
            // platform counts as a failure of this endpoint; download reads the package again
            // itself.
            if (auto pkg = release_package(release, update_platform_key()); std::holds_alternative<std::string>(pkg)) {
                last_error = std::get<std::string>(pkg);
                continue;
            }

            nlohmann::ordered_json handle;
            std::int64_t rid;
            {
                std::lock_guard lock(state.mu);
                // The rid is taken and the entry is inserted under one lock, so ids within a State
                // are unique and start at 1.
                rid = state.next_rid++;
                handle["rid"] = rid;
                handle["currentVersion"] = s.version;
                handle["version"] = release.version;
                if (release.pub_date) handle["date"] = *release.pub_date;
                if (release.notes) handle["body"] = *release.notes;
                handle["rawJson"] = release.raw;
                state.updates[rid] = Pending{std::move(release)};
            }
            // The replace handler substitutes invalid UTF-8 in the served strings instead of
            // letting dump throw.
            return reply.resolve_raw(handle.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        reply.reject_text(last_error);
    }

    // Downloads rid's package and verifies it; the bytes are kept only when the signature holds.
    static std::optional<std::string> download(State& state, std::int64_t rid, std::optional<std::int64_t> channel) {
        // A copy of the release is taken so the network work runs without holding mu.
        Release release;
        {
            std::lock_guard lock(state.mu);
            auto it = state.updates.find(rid);
            if (it == state.updates.end()) return "no pending update with id " + std::to_string(rid);
            // busy rejects a second download, or an install, of the same rid while this download
            // runs.
            if (it->second.busy) return std::string("this update is already being downloaded");
            it->second.busy = true;
            release = it->second.release;
        }
        // Every exit after busy was set goes through finish. It clears busy and deletes this rid's
        // previously recorded directory before recording the new result. A failure records
        // nothing, so an earlier verified download of the same rid is dropped.
        auto finish = [&](std::optional<std::string> verified, std::filesystem::path dir, std::filesystem::path file) {
            std::lock_guard lock(state.mu);
            auto& p = state.updates[rid];
            p.busy = false;
            remove_download(p.download_dir);
            p.verified = std::move(verified);
            p.download_dir = std::move(dir);
            p.package_path = std::move(file);
        };

        Settings s = state.settings();
        auto key = parse_minisign_public_key_base64(s.pubkey);
        if (!key) {
            finish(std::nullopt, {}, {});
            return std::string("the configured update key is not a minisign public key");
        }
        auto pkg_or_error = release_package(release, update_platform_key());
        if (auto* error = std::get_if<std::string>(&pkg_or_error)) {
            finish(std::nullopt, {}, {});
            return *error;
        }
        const auto& pkg = std::get<UpdatePackage>(pkg_or_error);

        std::string bytes;
        UpdateTransfer t;
        t.url = pkg.url;
        t.ca_file = s.ca_file;
        t.max_body = kMaxPackageBytes;
        // Events go out on the channel as Started, with contentLength when the length is
        // announced, then Progress per chunk with its size, then Finished once a 2xx transfer
        // completes.
        t.on_start = [&](std::optional<std::uint64_t> length) {
            nlohmann::json data = nlohmann::json::object();
            if (length) data["contentLength"] = *length;
            state.emit(channel, "Started", std::move(data));
        };
        t.on_chunk = [&](std::string_view chunk) {
            bytes.append(chunk);
            state.emit(channel, "Progress", {{"chunkLength", chunk.size()}});
        };
        try {
            const long status = run_update_transfer(t);
            // Answers outside 2xx never reach on_chunk, so no package bytes were collected.
            if (status < 200 || status > 299) {
                finish(std::nullopt, {}, {});
                return "the package download answered with status " + std::to_string(status);
            }
        } catch (const UpdateTransferError& e) {
            finish(std::nullopt, {}, {});
            return std::string(e.what());
        }
        state.emit(channel, "Finished", nlohmann::json::object());

        // The signature is checked on exactly the bytes that will be installed, before anything
        // is written anywhere.
        if (auto reason = minisign_verify(*key, pkg.signature_file, bytes)) {
            finish(std::nullopt, {}, {});
            return "the update package failed verification: " + *reason;
        }

        std::string error;
        // Nothing is written to disk until the signature has held.
        auto dir = make_private_download_dir(error);
        if (!dir) {
            finish(std::nullopt, {}, {});
            return error;
        }
        auto file = *dir / package_file_name(pkg.url);
        if (auto werr = write_private_file(file, bytes)) {
            // The new directory is removed here because finish only removes the directory recorded
            // earlier.
            remove_download(*dir);
            finish(std::nullopt, {}, {});
            return *werr;
        }
        finish(std::move(bytes), *dir, file);
        return std::nullopt;
    }

    // install copies the verified bytes and paths under the lock and marks the entry busy. The
    // entry stays in the map, and busy is cleared on every return that follows.
    static std::optional<std::string> install(State& state, std::int64_t rid) {
        std::string bytes;
        std::filesystem::path dir, file;
        {
            std::lock_guard lock(state.mu);
            auto it = state.updates.find(rid);
            if (it == state.updates.end()) return "no pending update with id " + std::to_string(rid);
            if (it->second.busy) return std::string("this update is being downloaded");
            if (!it->second.verified) return std::string("the update has not been downloaded and verified");
            it->second.busy = true;
            bytes = *it->second.verified;
            dir = it->second.download_dir;
            file = it->second.package_path;
        }
        auto release_busy = [&] {
            std::lock_guard lock(state.mu);
            state.updates[rid].busy = false;
        };
        std::string error;
        auto program = running_program(error);
        if (!program) {
            release_busy();
            return error;
        }
#if !defined(_WIN32)
        // Outside Windows, the running program's file is replaced with the verified bytes, and the
        // download directory is deleted before the restart.
        if (auto failure = replace_program_file(program->file, bytes)) {
            release_busy();
            return *failure;
        }
        remove_download(dir);
#endif
        error = restart_into_update(*program, file);
        release_busy();
        return error;
    }

    // Each facility creates its own State, and every handled command copies this pointer into its
    // job.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility() { return std::make_unique<UpdaterFacility>(); }

}  // namespace kavri::platform::facilities
