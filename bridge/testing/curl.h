#pragma once
// Runs the real curl against a server and reads back what it received.

#include <string>
#include <utility>
#include <vector>

namespace kavri::bridge::testing {

struct HttpReply {
    int exit_code = -1;         // curl's own exit status (0 when a reply came)
    std::string status_line;    // e.g. "HTTP/2 200" or "HTTP/1.1 405 Method Not Allowed"
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;

    // Every value of that (lower-case) header.
    std::vector<std::string> values(const std::string& name) const;
    bool has(const std::string& name) const { return !values(name).empty(); }
    std::string value(const std::string& name) const;  // the first, or ""
};

// Runs `curl -sS <args...> <url>` and collects the final reply's head and body.
HttpReply curl(const std::vector<std::string>& args, const std::string& url);

// Writes bytes to a fresh temporary file and returns its path (removed at exit).
std::string temp_file_with(const std::string& bytes);

}  // namespace kavri::bridge::testing
