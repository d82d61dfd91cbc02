#pragma once
// Threads with an explicit stack size and a name, and the stack-overflow report.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kavri::platform {

// Starts fn on a new thread with the given stack size and name, waits for it, and
// returns nullopt; or returns the system's error text when the thread cannot start.
std::optional<std::string> run_on_thread_and_join(std::size_t stack_bytes, const char* name,
                                                  std::function<void()> fn);

// Names the calling thread (at most 15 characters are kept on Linux).
void name_current_thread(const char* name);

// Installs the process-wide handler that reports a stack overflow on any thread as
// "thread '<name>' has overflowed its stack" and then lets the fault end the process.
void install_stack_overflow_handler();

// Gives the calling thread its own alternate signal stack, so the handler can run
// when the thread's stack is exhausted. Threads made by run_on_thread_and_join have one.
void prepare_thread_for_overflow_report();

// The first call of every thread the program starts itself: names it, and prepares the
// report so an overflow there names it too.
inline void begin_thread(const char* name) {
    name_current_thread(name);
    prepare_thread_for_overflow_report();
}

}  // namespace kavri::platform
