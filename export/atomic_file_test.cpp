#include "atomic_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavri::exporter::testing {
namespace {

// Runs fn in a child process as an unprivileged user (when we are root), so that file
// permissions apply; returns fn's result as the exit status.
template <class F>
int as_unprivileged(F&& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ReplaceFile, WritableFileInALockedFolderIsOverwritten) {
    ScratchDir dir;
    const std::string folder = (dir.path() / "locked").string();
    const std::string file = folder + "/doc.out";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(file, "old contents that are longer");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const int rc = as_unprivileged([&] {
        const auto existing = replace_file(file, "new");
        const auto fresh = replace_file(folder + "/other.out", "x");
        if (existing) return 1;
        if (!fresh || fresh->stage != WriteFailure::Stage::Create || fresh->message != "Permission denied") return 2;
        return 0;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(read_file(file), "new");
}

}  // namespace
}  // namespace kavri::exporter::testing
