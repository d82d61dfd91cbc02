#include "system/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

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
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "gen-context");
}

TEST(Thread, ReportsWhenTheThreadCannotStart) {
    // A stack larger than the address space cannot be given.
    auto err = run_on_thread_and_join(static_cast<std::size_t>(1) << 62, "too-big", [] {});
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("os error"), std::string::npos);
}

#if !defined(__SANITIZE_ADDRESS__)
static int recurse(int n) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : recurse(n + 1) + pad[0];
}

TEST(ThreadDeathTest, StackOverflowNamesTheThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            install_stack_overflow_handler();
            run_on_thread_and_join(256 * 1024, "deep-worker", [] { recurse(1); });
        },
        "thread 'deep-worker' has overflowed its stack");
}
#endif
