/*
 * Carries out the last steps of an update, with one implementation per platform chosen at compile
 * time. On Windows the package is written into a new GUID-named folder under the user's temporary
 * folder and then launched as an installer, through msiexec for an .msi file, after which the
 * process exits; replace_program_file there only returns a refusal. Elsewhere the folder comes
 * from mkdtemp, the program's path and arguments are read from /proc/self, the program file is
 * replaced through replace_file, and execv re-runs it inside the same process. Failures come back
 * as text: an empty optional with the error string set, or an optional holding the reason.
 */
#include "facilities/update_install.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include "system/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kavri::platform::facilities {

#if defined(_WIN32)

namespace {

// Reads GetLastError first, so it must be called before any other Windows call can overwrite the
// code. When FormatMessageA finds no text, the result is "error N". The trailing newline, carriage
// return and spaces are stripped so the text can end a sentence.
std::string last_error_text() {
    const DWORD code = GetLastError();
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::wstring in_quotes(const std::wstring& s) { return L"\"" + s + L"\""; }

// Compares the tail without regard to case, so "Setup.MSI" ends with ".msi"; a suffix longer than
// s never matches.
bool ends_with_ci(const std::wstring& s, const std::wstring& suffix) {
    if (s.size() < suffix.size()) return false;
    return _wcsicmp(s.c_str() + (s.size() - suffix.size()), suffix.c_str()) == 0;
}

}  // namespace

std::optional<std::filesystem::path> make_private_download_dir(std::string& error) {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    // Zero means the call failed; a value above MAX_PATH is the size the path would need, so the
    // buffer was too small.
    if (n == 0 || n > MAX_PATH) {
        error = "no temporary folder: " + last_error_text();
        return std::nullopt;
    }
    // The user's own temporary folder is readable only by that user; the name is unguessable.
    for (int attempt = 0; attempt < 8; ++attempt) {
        GUID guid;
        if (CoCreateGuid(&guid) != S_OK) break;
        wchar_t name[64];
        // Only Data1, Data2 and Data3 of the GUID go into the name, as 8+4+4 = 16 hex digits.
        swprintf(name, 64, L"kavri-update-%08lx%04x%04x", static_cast<unsigned long>(guid.Data1), guid.Data2,
                 guid.Data3);
        std::filesystem::path dir = std::filesystem::path(base) / name;
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = "the download folder could not be created: " + last_error_text();
    return std::nullopt;
}

std::optional<std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    // CREATE_NEW fails when the file already exists, and share mode 0 keeps other processes from
    // opening it while it is being written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "the package could not be written: " + last_error_text();
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // WriteFile takes a DWORD length, so the bytes go in pieces of at most 1 MiB; 2.5 MiB is
        // written as 1, 1 and 0.5 MiB. A short write counts as a failure.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    ok = ok && FlushFileBuffers(h);
    // The reason is read before CloseHandle, which could replace the last error.
    std::string reason = ok ? std::string() : last_error_text();
    CloseHandle(h);
    if (!ok) return "the package could not be written: " + reason;
    return std::nullopt;
}

std::optional<RunningProgram> running_program(std::string& error) {
    std::wstring file(MAX_PATH, L'\0');
    // The buffer starts at MAX_PATH and doubles until the name fits. A return equal to the buffer
    // size means the name was cut short: a 260-character buffer returning 260 leads to a retry
    // with 520. On Windows args is left empty.
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (n == 0) {
            error = "the program's own file is unknown: " + last_error_text();
            return std::nullopt;
        }
        if (n < file.size()) {
            file.resize(n);
            break;
        }
        file.resize(file.size() * 2);
    }
    RunningProgram p;
    p.file = std::filesystem::path(file);
    return p;
}

std::optional<std::string> replace_program_file(const std::filesystem::path&, std::string_view) {
    return std::string("the Windows build installs through its installer");
}

std::string restart_into_update(const RunningProgram&, const std::filesystem::path& installer_path) {
    // Passive mode: the installer shows its progress, asks nothing, and starts the application
    // again when it is done.
    std::wstring file = installer_path.wstring();
    std::wstring params;
    // An .msi cannot be run on its own, so msiexec is started with the quoted path. Any other file
    // is started directly.
    if (ends_with_ci(file, L".msi")) {
        params = L"/i " + in_quotes(file) + L" /passive";
        file = L"msiexec.exe";
    } else {
        params = L"/P /R";
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = params.c_str();
    info.nShow = SW_SHOW;
    // On success the process handle is closed without waiting, and ExitProcess(0) ends this
    // process. Only a failed start returns.
    if (!ShellExecuteExW(&info)) return "the installer could not be started: " + last_error_text();
    if (info.hProcess) CloseHandle(info.hProcess);
    ExitProcess(0);
}

#else

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Keeps every descriptor past standard error from reaching the new program: listening
// sockets and database files belong to this run only.
void close_descriptors_on_exec() {
    // Descriptors are marked FD_CLOEXEC rather than closed, so they stay usable if execv fails.
    // Without /proc, every number from 3 up to _SC_OPEN_MAX is marked, or up to 1024 when that
    // limit is unknown.
    DIR* d = opendir("/proc/self/fd");
    if (!d) {
        const long max = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
        return;
    }
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips names that are not whole numbers (such as "." and ".."), the three standard
        // streams, and the directory stream's own descriptor, which closedir closes.
        if (end == e->d_name || *end != '\0' || fd < 3 || fd == own) continue;
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(d);
}

}  // namespace

std::optional<std::filesystem::path> make_private_download_dir(std::string& error) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // When no temporary folder can be found, /tmp is used instead.
    if (ec) base = "/tmp";
    std::string templ = (base / "kavri-update-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700 under a name nobody could have chosen first.
    if (!::mkdtemp(templ.data())) {
        error = "the download folder could not be created: " + errno_text(errno);
        return std::nullopt;
    }
    return std::filesystem::path(templ);
}

std::optional<std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL refuses a file that already exists and O_NOFOLLOW refuses a symbolic link, so the
    // bytes never pass through anything placed there earlier. The mode is 0600.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "the package could not be written: " + errno_text(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the bytes, so the loop resumes from done. EINTR is
        // retried, and errno is saved before close can change it.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return "the package could not be written: " + errno_text(e);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return "the package could not be written: " + errno_text(errno);
    return std::nullopt;
}

std::optional<RunningProgram> running_program(std::string& error) {
    std::error_code ec;
    RunningProgram p;
    p.file = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "the program's own file is unknown: " + ec.message();
        return std::nullopt;
    }
    // Reading to the end sets failbit along with eofbit, so only a failure without eof counts as
    // an error.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        error = "the program's arguments are unknown";
        return std::nullopt;
    }
    std::size_t start = 0;
    // Each argument ends with a NUL: "kavri\0--x\0" gives {"kavri", "--x"}. The trailing NUL adds
    // no empty argument, because the loop stops once start reaches the size.
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        p.args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    // When the command line is empty, the program path stands in as the first argument, so execv
    // still receives a name.
    if (p.args.empty()) p.args.push_back(p.file.string());
    return p;
}

std::optional<std::string> replace_program_file(const std::filesystem::path& file, std::string_view package) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the program's path is refused rather than
    // having its target replaced.
    if (::lstat(file.c_str(), &st) != 0) return "the program file cannot be found: " + errno_text(errno);
    if (!S_ISREG(st.st_mode)) return "the program file is not a regular file: " + file.string();
    if (auto failure = platform::replace_file(file.string(), package))
        return "the program file could not be replaced: " + failure->message;
    return std::nullopt;
}

std::string restart_into_update(const RunningProgram& program, const std::filesystem::path&) {
    // argv points into program.args, which must outlive the execv call. The array ends with a null
    // pointer.
    std::vector<char*> argv;
    argv.reserve(program.args.size() + 1);
    for (const auto& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Buffered output is flushed, because execv discards stdio buffers that have not been written.
    std::fflush(stdout);
    std::fflush(stderr);
    close_descriptors_on_exec();
    ::execv(program.file.c_str(), argv.data());
    // execv returns only when it fails, and errno then gives the reason.
    return "the updated program could not be started: " + errno_text(errno);
}

#endif

}  // namespace kavri::platform::facilities
