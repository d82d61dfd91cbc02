#pragma once
// Helpers for the export tests: a scratch folder, whole-file reads, running a tool,
// and calling export_pdf the way the dispatcher does.

#include "export.h"
#include "system/opened_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kavri::exporter::testing {

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kavri-export-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A file name inside, registered as chosen in the save dialog.
    std::string chosen(const std::string& name) const {
        const std::string p = (path_ / name).string();
        platform::opened_paths::add(p, platform::opened_paths::Picked::Save);
        return p;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ToolResult {
    int status;
    std::string output;  // standard output and error together
};

inline ToolResult run_tool(const std::string& command) {
    ToolResult r{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    r.status = pclose(pipe);
    return r;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The answer of one export_pdf call: ok, and the JSON text it carried.
struct Answer {
    int count = 0;
    bool ok = false;
    std::string json;
};

inline Answer call_export_pdf(nlohmann::json args) {
    Answer answer;
    ipc::CommandCall call;
    call.command = "export_pdf";
    call.args = std::move(args);
    call.reply = ipc::Reply([&](bool ok, std::string json) {
        ++answer.count;
        answer.ok = ok;
        answer.json = std::move(json);
    });
    export_pdf(std::move(call));
    return answer;
}

inline Answer pdf_to(const std::string& markdown, const std::string& path) {
    return call_export_pdf({{"markdown", markdown}, {"path", path}});
}

}  // namespace kavri::exporter::testing
