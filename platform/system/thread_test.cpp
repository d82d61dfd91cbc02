/*
 * Checks several behaviours of the thread helpers. It covers the stack size, name and
 * start-failure text of run_on_thread_and_join, and that naming the main thread leaves
 * /proc/self/comm unchanged. It also checks that begin_thread's alternate stacks are given back,
 * and, in death tests, that an overflow prints the thread's name. The death tests are left out
 * under AddressSanitizer.
 */
#include "system/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

using namespace kavri::platform;

TEST(Thread, RunsWithTheRequestedStackAndName) {
    std::size_t stack = 0;
    char name[16] = {};
    auto err = run_on_thread_and_join(8 * 1024 * 1024, "gen-context", [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    EXPECT_FALSE(err);
    // The system may round the stack size up, hence at least rather than equal.
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "gen-context");
}

TEST(Thread, ReportsWhenTheThreadCannotStart) {
    // A stack larger than the address space cannot be given.
    auto err = run_on_thread_and_join(static_cast<std::size_t>(1) << 62, "too-big", [] {});
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("os error"), std::string::npos);
}

static std::string read_text(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Thread, NamingTheMainThreadLeavesTheProcessName) {
    const std::string before = read_text("/proc/self/comm");
    name_current_thread("main");
    EXPECT_EQ(read_text("/proc/self/comm"), before);  // ps, pkill and core files keep the program's name
}

TEST(Thread, ThreadsStartedByTheProgramGiveTheirReportStackBack) {
    auto virtual_kib = [] {
        std::istringstream status(read_text("/proc/self/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
        return 0L;
    };
    auto run_threads = [](int n) {
        for (int i = 0; i < n; ++i) std::thread([] { begin_thread("short-lived"); }).join();
    };
    run_threads(10);  // the C library's per-thread arena and stack cache come with the first ones
    const long before = virtual_kib();
    run_threads(200);
    EXPECT_LT(virtual_kib() - before, 4 * 1024);  // 200 stacks of 64 KiB left behind would be 12.5 MiB
}

#if !defined(__SANITIZE_ADDRESS__)
// Each frame holds a 4096-byte volatile array, so the stack runs out quickly. n starts at 1 and
// only grows, so the n == 0 case never ends the recursion. The addition after the call keeps it
// from becoming a tail call.
static int recurse(int n) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : recurse(n + 1) + pad[0];
}

TEST(ThreadDeathTest, StackOverflowNamesTheThread) {
    // The threadsafe style runs the death statement in a fresh run of the test binary, not in a
    // fork of this multi-threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            install_stack_overflow_handler();
            run_on_thread_and_join(256 * 1024, "deep-worker", [] { recurse(1); });
        },
        "thread 'deep-worker' has overflowed its stack");
}

TEST(ThreadDeathTest, StackOverflowOnAThreadTheProgramStartedNamesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            install_stack_overflow_handler();
            std::thread([] {
                begin_thread("sql");
                recurse(1);
            }).join();
        },
        "thread 'sql' has overflowed its stack");
}
#endif
