/*
 * Runs the curl program as a child process and turns what it saved into an HttpReply. curl writes
 * the reply head and body into two files in a per-process temporary directory, named by a counter
 * so that successive calls get distinct names. The head is then parsed line by line, keeping only
 * the last status line and the headers after it. temp_file_with uses the same directory for
 * request bodies.
 */
#include "testing/curl.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kavri::bridge::testing {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory for this process's files, removed when the process ends.
struct TempDir {
    std::string path;
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "kavri-bridge-curl.XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX inside the buffer itself and creates the directory,
        // which is why the template is a mutable string.
        path = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& temp_dir() {
    // A function-local static creates the directory on first use and removes it, with its
    // contents, when the process exits.
    static TempDir dir;
    return dir.path;
}

std::string next_path(const char* stem) {
    static int n = 0;
    return temp_dir() + "/" + stem + std::to_string(++n);
}

}  // namespace

std::vector<std::string> HttpReply::values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (n == name) out.push_back(v);
    return out;
}

std::string HttpReply::value(const std::string& name) const {
    auto v = values(name);
    return v.empty() ? std::string() : v.front();
}

std::string temp_file_with(const std::string& bytes) {
    std::string path = next_path("body");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

HttpReply curl(const std::vector<std::string>& args, const std::string& url) {
    std::string head_path = next_path("head");
    std::string body_path = next_path("out");
    // -D saves the response head and -o the body into the two files; the caller's args come after
    // these defaults.
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "30", "-D", head_path, "-o", body_path};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    HttpReply reply;
    pid_t pid = 0;
    // If curl cannot be started, the reply keeps its defaults: exit code -1 and status 0.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, cargv.data(), environ) != 0) return reply;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A curl ended by a signal also reports -1.
    reply.exit_code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;

    // The head file may hold interim replies (100 Continue) before the final one.
    std::istringstream head(slurp(head_path));
    std::string line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            reply.status_line = line;
            // Each status line starts a new reply, so earlier interim headers are dropped:
            // "HTTP/1.1 100 Continue" then "HTTP/1.1 200 OK" ends with status 200 and only the
            // second reply's headers.
            reply.headers.clear();
            auto sp = line.find(' ');
            // The status is the number after the first space, so "HTTP/2 200" gives 200.
            reply.status = std::atoi(line.c_str() + sp + 1);
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Names are lower-cased so that values() and value() match lower-case lookups.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            if (!value.empty() && value.front() == ' ') value.erase(0, 1);
            reply.headers.emplace_back(name, value);
        }
    }
    reply.body = slurp(body_path);
    std::filesystem::remove(head_path);
    std::filesystem::remove(body_path);
    return reply;
}

}  // namespace kavri::bridge::testing
