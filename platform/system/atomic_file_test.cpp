/*
 * Checks replace_file against real files in a throwaway temporary directory. Each test sets up
 * file and folder modes, calls replace_file, then checks the contents, the mode, the failure's
 * stage and message, and that no extra entry is left in the directory. Tests where permissions
 * must apply run the call in a forked child through in_child. The child drops to a second user
 * when the process is root, and the lambda's return value comes back as its exit status, so each
 * nonzero code names the check that failed.
 */
#include "system/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cstdlib>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavri::platform;

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        // mkdtemp fills in the X characters in place and creates the directory, so it needs a
        // writable copy of the template.
        std::string tmpl = (std::filesystem::temp_directory_path() / "kavri-atomic-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Scratch() {
        std::error_code ec;
        // Only the top directory's own mode is widened here, so a test that locks a subfolder must
        // reopen it itself. The error_code overloads keep a failing cleanup from throwing out of
        // the destructor.
        std::filesystem::permissions(path, std::filesystem::perms::all, ec);
        std::filesystem::remove_all(path, ec);
    }
};

// The temporary stream is flushed and closed at the end of the full expression, so the file is
// complete when write_file returns.
void write_file(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read_file(const std::string& p) {
    std::ostringstream s;
    // A file that cannot be opened yields an empty string rather than an error.
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}

struct User {
    uid_t uid;
    gid_t gid;
};

// The second user the tests act as when they run as root: the one named by
// KAVRI_TEST_SECOND_USER (scripts/run-tests.sh makes one), else nobody's ids.
std::optional<User> second_user() {
    const char* name = std::getenv("KAVRI_TEST_SECOND_USER");
    if (name == nullptr || *name == '\0') return User{65534, 65534};
    const passwd* pw = ::getpwnam(name);
    // An account that does not exist or that has uid 0 gives nullopt, and an unprivileged child
    // then exits with 100.
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return User{pw->pw_uid, pw->pw_gid};
}

// Runs fn in a child process (as the second user when we are root, so that file
// permissions apply); returns fn's result as the exit status.
template <class F>
int in_child(bool unprivileged, F&& fn) {
    const auto other = second_user();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only a child running as root changes identity. The order is supplementary groups first,
        // then gid, then uid, because after setuid the process may no longer change its groups or
        // gid. Any failure, or having no second user, ends the child with 100.
        if (unprivileged && ::geteuid() == 0 &&
            (!other || ::setgroups(0, nullptr) != 0 || ::setgid(other->gid) != 0 || ::setuid(other->uid) != 0))
            ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, SIGXFSZ for example, reports 101, which no test lambda returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace

TEST(ReplaceFile, ReplacesKeepingModeAndLeavesNoTemporaryFile) {
    Scratch dir;
    const auto file = (dir.path / "a.txt").string();
    write_file(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_FALSE(replace_file(file, "new text"));
    EXPECT_EQ(read_file(file), "new text");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Mode 0640 differs from a typical default for new files, so matching it shows the replacement
    // kept the old file's permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one entry means the temporary file did not outlive the call.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(ReplaceFile, FollowsASymbolicLink) {
    Scratch dir;
    const auto target = (dir.path / "real.txt").string();
    const auto link = (dir.path / "link.txt").string();
    write_file(target, "old");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Writing through the link must change the target, and line.txt must still be a link
    // afterwards, not a regular file.
    ASSERT_FALSE(replace_file(link, "through the link"));
    EXPECT_EQ(read_file(target), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
    Scratch dir;
    const auto file = (dir.path / "keep.txt").string();
    write_file(file, "precious old contents");
    // A file-size limit makes the write of the temporary file fail part-way.
    const int rc = in_child(false, [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored just above, so the over-limit write returns an error instead of
        // killing the child. 8 bytes is far below the 4096 written.
        rlimit lim{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const auto failure = replace_file(file, std::string(4096, 'x'));
        return failure && failure->stage == WriteFailure::Stage::Write ? 0 : 1;
    });
    // The limit and the ignored signal exist only in the child; passing false keeps the same user.
    // A result of 1 means replace_file succeeded, or failed at a stage other than Write.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(file), "precious old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(ReplaceFile, AFullDeviceIsAFailure) {
    // Every write to /dev/full fails with ENOSPC. The stat below confirms the character device was
    // not replaced by a regular file.
    const auto failure = replace_file("/dev/full", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "No space left on device");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ReplaceFile, ALockedFolderIsOverwrittenInPlaceOnlyWhenAsked) {
    Scratch dir;
    const std::string folder = (dir.path / "locked").string();
    const std::string file = folder + "/doc.out";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(file, "old contents that are longer");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    // The file itself stays writable, but the 0555 folder forbids creating a new entry. By default
    // the call must refuse at Create; with the option it writes into the existing file.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const int rc = in_child(true, [&] {
        const auto refused = replace_file(file, "not written");
        if (!refused || refused->stage != WriteFailure::Stage::Create || refused->message != "Permission denied")
            return 1;
        if (read_file(file) != "old contents that are longer") return 2;
        if (replace_file(file, "new", {.overwrite_when_folder_refuses = true})) return 3;
        // A file that does not exist yet cannot be overwritten in place, so even with the option
        // it fails at Create.
        const auto fresh = replace_file(folder + "/other.out", "x", {.overwrite_when_folder_refuses = true});
        if (!fresh || fresh->stage != WriteFailure::Stage::Create) return 4;
        return 0;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(rc, 0);
    // The old text was longer than "new". Reading exactly "new" therefore shows the in-place write
    // also cut the file down to length.
    EXPECT_EQ(read_file(file), "new");
}

TEST(ReplaceFile, AFileWeMayNotWriteIsLeftAsItIs) {
    Scratch dir;
    const std::string file = (dir.path / "read-only.out").string();
    write_file(file, "protected");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);  // the folder itself would allow a rename

    const int rc = in_child(true, [&] {
        // Here the refusal comes from the file's own 0444 mode, so even with the option the
        // expected result is Create with "Permission denied".
        const auto refused = replace_file(file, "not written", {.overwrite_when_folder_refuses = true});
        if (!refused || refused->stage != WriteFailure::Stage::Create || refused->message != "Permission denied")
            return 1;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(file), "protected");
    // The only entry still carries the original name, so nothing was renamed over it and no
    // temporary file remains.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path)->path().filename(), "read-only.out");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
}

TEST(ReplaceFile, AnotherUsersFileInASharedStickyFolderIsOverwrittenInPlaceOnlyWhenAsked) {
    // setuid to another account needs root, so without it the test cannot act as the second user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: only root can act as one (scripts/run-tests.sh runs as root in CI)";
    ASSERT_TRUE(second_user()) << "no ordinary user named " << std::getenv("KAVRI_TEST_SECOND_USER");
    Scratch dir;
    const std::string file = (dir.path / "shared.out").string();
    write_file(file, "root's old contents");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);           // anyone may write it...
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);      // ...but only its owner may rename over it

    const int rc = in_child(true, [&] {
        const auto refused = replace_file(file, "not written");
        // In a sticky folder, renaming over another user's file fails with EPERM, not EACCES,
        // hence a different message from the locked-folder test.
        if (!refused || refused->message != "Operation not permitted") return 1;
        if (read_file(file) != "root's old contents") return 2;
        if (replace_file(file, "new", {.overwrite_when_folder_refuses = true})) return 3;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(file), "new");
    // One entry shows that neither the refused attempt nor the in-place write left a temporary
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
}
