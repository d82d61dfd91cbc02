/*
 * Runs posted jobs on one thread in the order posted. post appends to jobs_ under mu_ and wakes
 * the thread. run takes one job at a time and runs it outside the lock. The destructor sets
 * stopping_, and run keeps draining the queue before it returns, so join waits for every job
 * already posted.
 */
#include "facilities/serial_worker.h"

#include "system/thread.h"

namespace kavri::platform::facilities {

SerialWorker::SerialWorker(const char* name)
    : thread_([this, name] {
          begin_thread(name);
          run();
      }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void SerialWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Reached while stopping only once the queue is empty, so no posted job is dropped.
            if (jobs_.empty()) return;  // stopping and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            // Runs without holding mu_, so post can queue more jobs while this one runs.
            job();
        } catch (...) {
            // A job answers its own call; nothing sensible is left to do here.
        }
    }
}

}  // namespace kavri::platform::facilities
