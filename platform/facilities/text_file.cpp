#include "facilities/text_file.h"

#include "facilities/utf8.h"
#include "system/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform::facilities {
namespace {

std::string os_error(int err) { return std::strerror(err); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

std::string read_text_file(const std::string& path) {
    const auto fail = [&](int err) {
        return FileError("failed to read file " + to_valid_utf8(path) + ": " + os_error(err));
    };
    // Non-blocking, so that opening a pipe nobody writes to returns at once; only regular
    // files are read, since a pipe or device may never reach its end.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) throw fail(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw fail(errno);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError("failed to read file " + to_valid_utf8(path) + ": not a regular file");
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw fail(errno);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return to_valid_utf8(text);
}

void write_text_file(const std::string& path, std::string_view contents) {
    // Only regular files (or links to them) are replaced; a device or pipe is refused.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw FileError("failed to write file " + to_valid_utf8(path) + ": not a regular file");
    if (auto failure = replace_file(path, contents))
        throw FileError("failed to write file " + to_valid_utf8(path) + ": " + failure->message);
}

}  // namespace kavri::platform::facilities
