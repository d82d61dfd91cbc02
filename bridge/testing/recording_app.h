/*
 * Stands in for the platform app handle in tests. It records each emit and show_and_focus as a
 * text line in calls, and each event with its JSON payload. One mutex guards all members, so
 * recording from other threads can overlap with a test reading copies. Every record notifies the
 * condition variable, which wait_for_events uses to block until enough events have arrived or the
 * timeout passes.
 */
#pragma once
// An application handle for tests: records what the bridge asked of the window and events.

#include "app_handle.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kavri::bridge::testing {

class RecordingApp : public kavri::platform::AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    // emit serializes the JSON and goes through emit_raw, so both paths record the same way.
    void emit(const std::string& event, const nlohmann::json& payload) override { emit_raw(event, payload.dump()); }
    void emit_raw(const std::string& event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("emit " + event);
        events_.push_back({event, std::move(payload_json)});
        changed_.notify_all();
    }
    void show_and_focus(const std::string& label) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("show_and_focus " + label);
        changed_.notify_all();
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Every request in order, e.g. "show_and_focus main", "emit kavri://extract".
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool wait_for_events(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::string> calls_;
};

}  // namespace kavri::bridge::testing
