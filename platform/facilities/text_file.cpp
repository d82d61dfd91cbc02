#include "facilities/text_file.h"

#include "facilities/utf8.h"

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

mode_t current_umask() {
    // umask() can only be read by setting it, which races with other threads; the
    // process status has it read-only.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

std::string read_text_file(const std::string& path) {
    const auto fail = [&](int err) {
        return FileError("failed to read file " + to_valid_utf8(path) + ": " + os_error(err));
    };
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) throw fail(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw fail(errno);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    std::string bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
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
    const auto fail = [&](const std::string& what, int err) {
        return FileError("failed to write file " + to_valid_utf8(path) + ": " + what + os_error(err));
    };
    // Follow a symbolic link so that the link stays and its target gets the new text.
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target = resolved;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) throw FileError("failed to write file " + to_valid_utf8(path) + ": not a regular file");

    const std::filesystem::path t(target);
    std::filesystem::path dir = t.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + t.filename().string() + ".XXXXXX")).string();
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    Fd f{::mkostemp(tmp.data(), O_CLOEXEC)};
    if (f.fd < 0) throw fail("", errno);
    const std::string tmp_path(tmp.data());
    bool renamed = false;
    struct Cleanup {
        const std::string& p;
        bool& done;
        ~Cleanup() {
            if (!done) ::unlink(p.c_str());
        }
    } cleanup{tmp_path, renamed};

    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(f.fd, mode) != 0) throw fail("", errno);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(f.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail("", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) throw fail("", errno);
    if (::close(f.release()) != 0) throw fail("", errno);
    if (::rename(tmp_path.c_str(), target.c_str()) != 0) throw fail("", errno);
    renamed = true;
    // Make the rename itself durable.
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace kavri::platform::facilities
