#include "system/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace kavri::platform {
namespace {

std::string system_text(int err) { return std::strerror(err); }

WriteFailure failure(WriteFailure::Stage stage, int err) { return {stage, system_text(err)}; }

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the result; close can reveal a failed delayed write.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Writes every byte, retrying partial writes and interruptions. Returns 0 or errno.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The process's file-creation mask, read without changing it.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

std::optional<WriteFailure> write_in_place(const std::string& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) return failure(WriteFailure::Stage::Create, errno);
    if (int err = write_all(fd.get(), bytes)) return failure(WriteFailure::Stage::Write, err);
    if (fd.close() != 0) return failure(WriteFailure::Stage::Write, errno);
    return std::nullopt;
}

}  // namespace

std::optional<WriteFailure> replace_file(const std::string& path, std::string_view bytes, ReplaceOptions options) {
    std::string target = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return failure(WriteFailure::Stage::Create, errno);
        target = resolved;
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) return write_in_place(target, bytes);
    // A file we may not write stays as it is, though the folder would let us rename over it.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(WriteFailure::Stage::Create, errno);

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Hidden, in the same folder (so the rename stays on one file system), short enough for any name.
    std::string tmpl = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
                       base.substr(0, 64) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        // A writable file in a folder we may not add to can still be overwritten, without the
        // safety of the replacement.
        if (options.overwrite_when_folder_refuses && exists && (errno == EACCES || errno == EPERM))
            return write_in_place(target, bytes);
        return failure(WriteFailure::Stage::Create, errno);
    }
    const std::string temp(name.data());

    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return failure(WriteFailure::Stage::Write, err);
    };
    // The replacement keeps the old file's permissions; a new file gets the usual ones.
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        [[maybe_unused]] int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);  // best effort
    }
    if (int err = write_all(fd.get(), bytes)) return fail(err);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        if (options.overwrite_when_folder_refuses && exists && (err == EPERM || err == EACCES || err == EBUSY)) {
            ::unlink(temp.c_str());
            return write_in_place(target, bytes);
        }
        return fail(err);
    }

    // Make the rename itself durable.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return std::nullopt;
}

}  // namespace kavri::platform
