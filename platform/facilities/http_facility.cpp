/*
 * Runs the page's HTTP requests as numbered resources in two steps. fetch checks the arguments and
 * the URL against the caller's scope, stores a Pending under a new id and answers with that id.
 * fetch_send starts a detached thread that performs the transfer, answers with the response head
 * and parks the body in the Pending until fetch_read_body or fetch_cancel_body removes the entry.
 * Every request lives in one Shared map behind one mutex, and a counter of running transfers lets
 * the destructor cancel them and wait for them. The facility and each worker thread hold Shared
 * through a shared_ptr, so a thread still finishing keeps it alive.
 */
#include "facilities/http_facility.h"

#include "facilities/base64.h"
#include "facilities/http_transfer.h"
#include "facilities/url_pattern.h"
#include "facilities/utf8.h"
#include "system/thread.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace kavri::platform::facilities {
namespace {

// State for one request id. cancelled is atomic because the transfer thread reads it while
// fetch_cancel or the destructor sets it. sent and body are only touched under Shared::mu.
struct Pending {
    HttpRequest request;
    Scope scope;
    std::atomic<bool> cancelled{false};
    // Set once by fetch_send, so a second fetch_send on the same id is refused instead of starting
    // a second transfer.
    bool sent = false;
    std::optional<std::string> body;  // the response body, once it arrived and until read
};

// What the facility and its transfer threads share; it outlives the facility while a
// transfer is still winding down.
struct Shared {
    // Guards requests, next_rid, active, and the sent and body fields of every Pending.
    std::mutex mu;
    // Notified when active drops to zero; only the destructor waits on it.
    std::condition_variable idle;
    std::map<std::uint32_t, std::shared_ptr<Pending>> requests;
    // The first fetch gets id 1, and each later fetch takes the next number.
    std::uint32_t next_rid = 1;
    // Transfer threads started by send and not yet finished. It is raised under the lock before
    // the thread exists, so the destructor cannot miss a thread that is just starting.
    int active = 0;
};

// One message covers an unknown id, an id too large for 32 bits, and reading or dropping a body
// that has not arrived, e.g. invalid_rid(999) gives "resource id 999 is invalid".
std::string invalid_rid(std::uint64_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

class HttpFacility final : public Facility {
public:
    HttpFacility() : shared_(std::make_shared<Shared>()) {}

    // Marks every stored request cancelled, then blocks until active reaches zero. Threads whose
    // entry was already erased still count in active, so they are waited for too. The wait
    // releases mu while asleep, so finishing threads can take it to count down.
    ~HttpFacility() override {
        std::unique_lock lock(shared_->mu);
        for (auto& [rid, p] : shared_->requests) p->cancelled = true;
        shared_->idle.wait(lock, [this] { return shared_->active == 0; });
    }

    std::string_view name() const override { return "http"; }

    // Only fetch uses the scope passed with the call; a transfer later checks against the copy
    // stored at fetch time. For the four id commands, rid_arg has already rejected the call when
    // it returns nullopt, so nothing more is sent.
    void handle(std::string_view cmd, ipc::CommandCall call, const Scope& scope) override {
        if (cmd == "fetch") return fetch(std::move(call), scope);
        if (cmd == "fetch_send" || cmd == "fetch_read_body" || cmd == "fetch_cancel" || cmd == "fetch_cancel_body") {
            auto rid = rid_arg(cmd, call);
            if (!rid) return;
            if (cmd == "fetch_send") return send(*rid, std::move(call));
            if (cmd == "fetch_read_body") return read_body(*rid, std::move(call));
            if (cmd == "fetch_cancel") return cancel(*rid, std::move(call));
            return cancel_body(*rid, std::move(call));
        }
        call.reply.reject_text("Command plugin:http|" + std::string(cmd) + " not found");
    }

private:
    // Accepts an unsigned JSON number or a non-negative signed integer; fractions and negatives
    // get the "expected a request id" text. A value above UINT32_MAX, e.g. 4294967296, is a
    // well-formed number, so it gets invalid_rid instead.
    static std::optional<std::uint32_t> rid_arg(std::string_view cmd, const ipc::CommandCall& call) {
        const std::string prefix = "invalid args `rid` for command `" + std::string(cmd) + "`: ";
        if (!call.args.is_object() || !call.args.contains("rid")) {
            call.reply.reject_text(prefix + "command " + std::string(cmd) + " missing required key rid");
            return std::nullopt;
        }
        const auto& v = call.args["rid"];
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
            call.reply.reject_text(prefix + "expected a request id (a whole number)");
            return std::nullopt;
        }
        const auto n = v.get<std::uint64_t>();
        if (n > UINT32_MAX) {
            call.reply.reject_text(invalid_rid(n));
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(n);
    }

    // An absent or null field keeps the HttpRequest default. The first bad field rejects with the
    // prefix and its own reason, and no id is taken.
    void fetch(ipc::CommandCall call, const Scope& scope) {
        const std::string prefix = "invalid args `request` for command `fetch`: ";
        if (!call.args.is_object() || !call.args.contains("request") || !call.args["request"].is_object()) {
            return call.reply.reject_text(prefix + "expected an object with at least a url");
        }
        const auto& r = call.args["request"];
        // The Pending is built before validation so fields are filled in place; a rejected request
        // simply drops it.
        auto pending = std::make_shared<Pending>();
        HttpRequest& req = pending->request;
        if (!r.contains("url") || !r["url"].is_string()) return call.reply.reject_text(prefix + "url must be a string");
        req.url = r["url"].get<std::string>();
        if (r.contains("method") && !r["method"].is_null()) {
            if (!r["method"].is_string()) return call.reply.reject_text(prefix + "method must be a string");
            req.method = r["method"].get<std::string>();
            // The cast to unsigned char keeps toupper defined for bytes above 127. This is how
            // "post" becomes "POST".
            for (auto& ch : req.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (r.contains("headers") && !r["headers"].is_null()) {
            if (!r["headers"].is_array()) return call.reply.reject_text(prefix + "headers must be a list of [name, value] pairs");
            for (const auto& hd : r["headers"]) {
                if (!hd.is_array() || hd.size() != 2 || !hd[0].is_string() || !hd[1].is_string()) {
                    return call.reply.reject_text(prefix + "headers must be a list of [name, value] pairs");
                }
                req.headers.emplace_back(hd[0].get<std::string>(), hd[1].get<std::string>());
            }
        }
        if (r.contains("body") && !r["body"].is_null()) {
            // A non-string body also becomes nullopt, so a wrong type and bad Base64 get the same
            // message.
            auto body = r["body"].is_string() ? base64_decode(r["body"].get<std::string>()) : std::nullopt;
            if (!body) return call.reply.reject_text(prefix + "body must be Base64 text");
            req.body = std::move(*body);
        }
        if (r.contains("timeoutMs") && !r["timeoutMs"].is_null()) {
            if (!r["timeoutMs"].is_number() || r["timeoutMs"].get<double>() < 0) {
                return call.reply.reject_text(prefix + "timeoutMs must be a non-negative number");
            }
            // The cast truncates the fraction, e.g. 1500.9 becomes 1500 ms.
            req.timeout_ms = static_cast<long>(r["timeoutMs"].get<double>());
        }
        if (r.contains("maxRedirects") && !r["maxRedirects"].is_null()) {
            if (!r["maxRedirects"].is_number_integer() || r["maxRedirects"].get<std::int64_t>() < 0) {
                return call.reply.reject_text(prefix + "maxRedirects must be a non-negative whole number");
            }
            // Larger counts are capped, e.g. 80 becomes 50.
            req.max_redirects = static_cast<int>(std::min<std::int64_t>(r["maxRedirects"].get<std::int64_t>(), 50));
        }
        // The scope decides before anything else happens.
        auto normal = normalize_http_url(req.url);
        // The refusal quotes the URL as the page sent it, not the normalized form. A URL that
        // cannot be normalized is refused the same way.
        if (!normal || !scope_allows_url(scope, *normal)) return call.reply.reject_text(scope_refusal(req.url));
        // perform_http receives this copy, so redirects during the transfer are judged against the
        // scope that allowed the fetch.
        pending->scope = scope;
        std::uint32_t rid;
        {
            std::lock_guard lock(shared_->mu);
            rid = shared_->next_rid++;
            shared_->requests.emplace(rid, pending);
        }
        call.reply.resolve(rid);
    }

    // Claims the request under the lock, so a double send is refused and the destructor counts
    // this transfer. The thread gets its own shared_ptr copies of Shared and the Pending, so a
    // cancel that erases the entry does not free what the thread is still using.
    void send(std::uint32_t rid, ipc::CommandCall call) {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard lock(shared_->mu);
            auto it = shared_->requests.find(rid);
            if (it == shared_->requests.end()) return call.reply.reject_text(invalid_rid(rid));
            p = it->second;
            if (p->sent) return call.reply.reject_text("request " + std::to_string(rid) + " was already sent");
            p->sent = true;
            ++shared_->active;
        }
        // perform_http runs without the lock. Every path through the body ends by counting active
        // down and waking the destructor at zero.
        auto work = [shared = shared_, p, rid, reply = call.reply] {
            begin_thread("http");
            try {
                HttpResponse res = perform_http(p->request, p->scope, p->cancelled);
                nlohmann::json headers = nlohmann::json::array();
                for (auto& [k, v] : res.headers) headers.push_back({std::move(k), std::move(v)});
                bool kept = false;
                {
                    std::lock_guard lock(shared->mu);
                    // A request cancelled by fetch_cancel or by the destructor, or no longer in
                    // the map, keeps no body.
                    if (!p->cancelled && shared->requests.count(rid)) {
                        p->body = std::move(res.body);
                        kept = true;
                    }
                }
                // Reuses the catch below, which erases the entry and rejects with "request
                // cancelled".
                if (!kept) throw HttpError("request cancelled");
                reply.resolve({{"status", res.status},
                               {"statusText", res.status_text},
                               {"url", to_valid_utf8(res.url)},
                               {"headers", std::move(headers)},
                               {"rid", rid}});
            } catch (const std::exception& e) {
                {
                    std::lock_guard lock(shared->mu);
                    // After a failure the id is invalid for every later command.
                    shared->requests.erase(rid);
                }
                reply.reject_text(e.what());
            }
            // Counted down only after the reply; the destructor may then return while this thread
            // still holds its copy of Shared.
            std::lock_guard lock(shared->mu);
            if (--shared->active == 0) shared->idle.notify_all();
        };
        try {
            // Nothing joins the thread; the active counter is the only way to wait for it.
            std::thread(std::move(work)).detach();
        } catch (const std::exception& e) {
            std::lock_guard lock(shared_->mu);
            shared_->requests.erase(rid);
            if (--shared_->active == 0) shared_->idle.notify_all();
            call.reply.reject_text(std::string("unable to start the request: ") + e.what());
        }
    }

    // Rejects while the body is still on its way or fetch_send was never called, as well as for
    // unknown ids. A successful read erases the entry, so a second read fails. Base64 keeps binary
    // bytes intact in the text answer.
    void read_body(std::uint32_t rid, ipc::CommandCall call) {
        std::string body;
        {
            std::lock_guard lock(shared_->mu);
            auto it = shared_->requests.find(rid);
            if (it == shared_->requests.end() || !it->second->body) return call.reply.reject_text(invalid_rid(rid));
            body = std::move(*it->second->body);
            shared_->requests.erase(it);
        }
        call.reply.resolve(base64_encode(body));
    }

    // Works before or during a transfer. The flag reaches the running thread through its own
    // shared_ptr, and erasing the entry stops the thread from storing a body afterwards.
    void cancel(std::uint32_t rid, ipc::CommandCall call) {
        std::lock_guard lock(shared_->mu);
        auto it = shared_->requests.find(rid);
        if (it == shared_->requests.end()) return call.reply.reject_text(invalid_rid(rid));
        it->second->cancelled = true;
        shared_->requests.erase(it);
        call.reply.resolve(nullptr);
    }

    // Only allowed once the body has arrived; erasing the entry frees the body unread.
    void cancel_body(std::uint32_t rid, ipc::CommandCall call) {
        std::lock_guard lock(shared_->mu);
        auto it = shared_->requests.find(rid);
        if (it == shared_->requests.end() || !it->second->body) return call.reply.reject_text(invalid_rid(rid));
        shared_->requests.erase(it);
        call.reply.resolve(nullptr);
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace

// Each facility gets its own Shared, so ids start at 1 per facility.
std::unique_ptr<Facility> make_http_facility() { return std::make_unique<HttpFacility>(); }

}  // namespace kavri::platform::facilities
