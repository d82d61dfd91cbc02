#pragma once
// One background thread that runs posted jobs one after the other, in the order posted.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kavri::platform::facilities {

class SerialWorker {
public:
    // name: the thread's name, shown by the system and in a stack-overflow report.
    explicit SerialWorker(const char* name);
    // Runs the jobs still queued, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues job; it runs on the worker thread after every job posted before it.
    // A job must not throw: an escaping exception is swallowed.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kavri::platform::facilities
