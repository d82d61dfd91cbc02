#include "system/thread.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kavri::platform {
namespace {

// Room for the handler on the alternate stack (at least the 20 KiB it needs).
constexpr std::size_t kAltStackBytes = 64 * 1024;

// The calling thread's stack: [low, high), and its guard just below low.
thread_local std::uintptr_t t_stack_low = 0;
thread_local std::uintptr_t t_guard_bytes = 0;

void remember_stack_bounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    t_stack_low = reinterpret_cast<std::uintptr_t>(addr);
    t_guard_bytes = guard ? guard : static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void write_all(const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(2, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void on_segv(int sig, siginfo_t* info, void*) {
    auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // A fault within a few pages below the stack's lowest address is an overflow.
    std::uintptr_t reach = t_guard_bytes + 16 * 4096;
    if (t_stack_low && fault < t_stack_low + 4096 && fault + reach >= t_stack_low) {
        char name[17] = {};
        prctl(PR_GET_NAME, name, 0, 0, 0);
        write_all("\nthread '", 9);
        write_all(name, std::strlen(name));
        static const char tail[] = "' has overflowed its stack\n";
        write_all(tail, sizeof tail - 1);
    }
    // Back to the default action: returning re-runs the faulting access, which now ends the process.
    signal(sig, SIG_DFL);
}

}  // namespace

void prepare_thread_for_overflow_report() {
    remember_stack_bounds();
    void* mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackBytes;
    sigaltstack(&ss, nullptr);  // lives as long as the thread (a few pages per thread)
}

void install_stack_overflow_handler() {
    struct sigaction sa {};
    sa.sa_sigaction = on_segv;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    prepare_thread_for_overflow_report();
}

void name_current_thread(const char* name) { pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str()); }

std::optional<std::string> run_on_thread_and_join(std::size_t stack_bytes, const char* name,
                                                  std::function<void()> fn) {
    struct Job {
        std::function<void()> fn;
        std::string name;
    };
    auto* job = new Job{std::move(fn), name};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t tid{};
    if (rc == 0) {
        rc = pthread_create(
            &tid, &attr,
            [](void* p) -> void* {
                auto* j = static_cast<Job*>(p);
                name_current_thread(j->name.c_str());
                prepare_thread_for_overflow_report();
                j->fn();
                delete j;
                return nullptr;
            },
            job);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete job;
        return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
    }
    pthread_join(tid, nullptr);
    return std::nullopt;
}

}  // namespace kavri::platform
