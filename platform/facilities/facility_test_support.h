#pragma once
// Test helpers: send one call to a facility and wait for its answer.

#include "facility.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace kavri::platform::facilities::testing {

struct Answer {
    bool ok = false;
    std::string json;          // the answer as the page would receive it
    std::thread::id thread;    // where the answer was given
    bool timed_out = false;
    nlohmann::json value() const { return nlohmann::json::parse(json); }
    // The rejection text (the JSON string's content).
    std::string text() const { return value().get<std::string>(); }
};

// Sends the call and returns a future of its answer.
inline std::future<Answer> send(Facility& f, const std::string& cmd, nlohmann::json args, const Scope& scope = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    ipc::CommandCall call;
    call.command = "plugin:" + std::string(f.name()) + "|" + cmd;
    call.args = std::move(args);
    call.reply = ipc::Reply([promise](bool ok, std::string json) {
        promise->set_value(Answer{ok, std::move(json), std::this_thread::get_id()});
    });
    f.handle(cmd, std::move(call), scope);
    return future;
}

inline Answer wait(std::future<Answer>& f, std::chrono::seconds limit = std::chrono::seconds(20)) {
    if (f.wait_for(limit) != std::future_status::ready) {
        Answer a;
        a.timed_out = true;
        return a;
    }
    return f.get();
}

inline Answer call(Facility& f, const std::string& cmd, nlohmann::json args, const Scope& scope = {}) {
    auto fut = send(f, cmd, std::move(args), scope);
    return wait(fut);
}

// A fresh directory removed again at the end of the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kavri-facilities-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kavri::platform::facilities::testing
