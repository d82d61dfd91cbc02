/*
 * Runs work on named threads with a chosen stack size, and prints the thread's name when its stack
 * overflows, before the fault ends the process. On Windows, a vectored handler watches for
 * EXCEPTION_STACK_OVERFLOW, and SetThreadStackGuarantee keeps stack in reserve for it. On POSIX, a
 * SIGSEGV/SIGBUS handler runs on a per-thread alternate stack and compares the fault address with
 * the bounds that prepare_thread_for_overflow_report recorded for that thread.
 * install_stack_overflow_handler installs the handler for the process and prepares the calling
 * thread. Every other thread must prepare itself, which begin_thread does, and
 * run_on_thread_and_join calls it on each thread it starts.
 */
#include "system/thread.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

namespace kavri::platform {
namespace {

// Reserved for the handler when the stack has overflowed (0x5000 bytes).
constexpr ULONG kStackGuarantee = 0x5000;

// Thread descriptions are looked up at run time: older SDK headers do not declare them.
template <class F>
F kernel32(const char* name) {
    // GetModuleHandleW takes no reference. A missing export yields a null pointer, which callers
    // test before calling.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void write_stderr(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string current_thread_name() {
    PWSTR wide = nullptr;
    std::string name = "<unnamed>";
    auto get = kernel32<GetDescription>("GetThreadDescription");
    // The description string is allocated by the system, and the LocalFree below releases it even
    // when the description is empty.
    if (get && SUCCEEDED(get(GetCurrentThread(), &wide)) && wide && *wide) {
        // With a null buffer, the call returns the byte count including the terminator. For "sql"
        // n is 4, so the string is sized 3, and the second call writes the terminator into the
        // string's own null slot.
        int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            name.assign(static_cast<std::size_t>(n - 1), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), n, nullptr, nullptr);
        }
    }
    if (wide) LocalFree(wide);
    return name;
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        write_stderr("\nthread '" + current_thread_name() + "' has overflowed its stack\n");
    return EXCEPTION_CONTINUE_SEARCH;  // the overflow then ends the process
}

}  // namespace

void prepare_thread_for_overflow_report() {
    ULONG guarantee = kStackGuarantee;
    // The guarantee applies only to the calling thread, which is why every thread repeats this
    // through begin_thread.
    SetThreadStackGuarantee(&guarantee);
}

void install_stack_overflow_handler() {
    // A first argument of 0 puts this handler after any already registered. Since it always
    // continues the search, it does not stop the others.
    AddVectoredExceptionHandler(0, on_exception);
    prepare_thread_for_overflow_report();
}

void name_current_thread(const char* name) {
    int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    // If the size query fails, n is 0. The second call then only queries again, and the thread
    // gets an empty description.
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
    if (auto set = kernel32<SetDescription>("SetThreadDescription")) set(GetCurrentThread(), wide.c_str());
}

std::optional<std::string> run_on_thread_and_join(std::size_t stack_bytes, const char* name,
                                                  std::function<void()> fn) {
    struct Job {
        std::function<void()> fn;
        std::string name;
    };
    // Once the thread starts, the Job belongs to it and is deleted there after fn returns. It is
    // deleted here only when CreateThread fails.
    auto* job = new Job{std::move(fn), name};
    HANDLE thread = CreateThread(
        nullptr, stack_bytes,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            begin_thread(j->name.c_str());
            j->fn();
            delete j;
            return 0;
        },
        job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        const DWORD err = GetLastError();
        delete job;
        // The number appears twice so the text ends in the same "(os error N)" form as the POSIX
        // branch.
        return "Windows error code " + std::to_string(err) + " (os error " + std::to_string(err) + ")";
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return std::nullopt;
}

}  // namespace kavri::platform

#else

namespace kavri::platform {
namespace {

// Room for the handler on the alternate stack (at least the 20 KiB it needs).
constexpr std::size_t kAltStackBytes = 64 * 1024;

// The calling thread's stack: [low, high), and its guard just below low.
thread_local std::uintptr_t t_stack_low = 0;
// This is the guard size from the thread's attributes, or one page when they report 0. on_segv
// widens its overflow window by this amount.
thread_local std::uintptr_t t_guard_bytes = 0;
// The name the report uses: the main thread keeps the process's own name in the system,
// since renaming it would rename the process (ps, pkill, core files).
thread_local char t_name[16] = {};

// The thread's alternate signal stack, given back when the thread ends.
struct AltStack {
    void* mem = nullptr;
    // Runs at thread exit for threads that received an alternate stack. The stack is disabled
    // before it is unmapped, so no signal can be delivered onto freed memory.
    ~AltStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mem, kAltStackBytes);
    }
};
thread_local AltStack t_alt_stack;

void remember_stack_bounds() {
    pthread_attr_t attr;
    // If the attributes cannot be read, the bounds keep their old values. On a fresh thread that
    // is 0, and on_segv then reports nothing.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    // Only the low end is kept, since the stack grows downward and an overflow faults at or just
    // below it.
    t_stack_low = reinterpret_cast<std::uintptr_t>(addr);
    t_guard_bytes = guard ? guard : static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void write_all(const char* s, std::size_t n) {
    while (n > 0) {
        // Only write is used, because this runs inside the signal handler. A failed or zero-length
        // write abandons the rest.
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
        // The 17-byte buffer stays terminated even when all 16 bytes of t_name are copied. Without
        // a stored name, the thread's system name is read instead.
        if (t_name[0] != '\0')
            std::memcpy(name, t_name, sizeof t_name);
        else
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
    // Repeat calls on a thread only refresh the bounds; the alternate stack is made just once.
    if (t_alt_stack.mem) return;
    // If this fails, the thread has no alternate stack, and an overflow there ends the process
    // without the report.
    void* mem = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackBytes);
        return;
    }
    t_alt_stack.mem = mem;  // released when the thread ends
}

void install_stack_overflow_handler() {
    struct sigaction sa {};
    sa.sa_sigaction = on_segv;
    // SA_ONSTACK runs the handler on the thread's alternate stack, the only stack still usable
    // once the thread's own stack is used up.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    // The same handler also takes SIGBUS, so a bus error near the stack bounds is reported in the
    // same way.
    sigaction(SIGBUS, &sa, nullptr);
    prepare_thread_for_overflow_report();
}

void name_current_thread(const char* name) {
    // Linux keeps 15 characters plus the terminator, so "a-very-long-thread-name" is stored as
    // "a-very-long-thr".
    const std::string cut = std::string(name).substr(0, 15);
    std::memcpy(t_name, cut.c_str(), cut.size() + 1);
    // Only the main thread has a thread id equal to the process id; every other thread also gets
    // the system name.
    if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) pthread_setname_np(pthread_self(), cut.c_str());
}

std::optional<std::string> run_on_thread_and_join(std::size_t stack_bytes, const char* name,
                                                  std::function<void()> fn) {
    struct Job {
        std::function<void()> fn;
        std::string name;
    };
    auto* job = new Job{std::move(fn), name};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size the system rejects skips pthread_create, and is reported the same way as a failed
    // start.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t tid{};
    if (rc == 0) {
        rc = pthread_create(
            &tid, &attr,
            [](void* p) -> void* {
                auto* j = static_cast<Job*>(p);
                begin_thread(j->name.c_str());
                j->fn();
                delete j;
                return nullptr;
            },
            job);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete job;
        // pthread functions return the error number instead of setting errno, so rc is what goes
        // to strerror.
        return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
    }
    // By now the joined thread has already deleted its Job.
    pthread_join(tid, nullptr);
    return std::nullopt;
}

}  // namespace kavri::platform

#endif
