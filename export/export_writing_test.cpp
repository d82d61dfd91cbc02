// How both exports write their file: only to chosen paths, replacing atomically,
// and never reporting a failed write as success.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace kavri::exporter::testing {
namespace {

namespace fs = std::filesystem;

// Each entry drives one exporter, so every TEST_P runs once for PDF and once for DOCX. run returns
// nullopt on success or the error text, matching the shape of export_docx.
struct Format {
    const char* name;
    const char* magic;        // how the file starts
    const char* save_prefix;  // the error prefix of a failed write
    std::function<std::optional<std::string>(std::string, std::string)> run;
};

// Adapts the IPC command to the export_docx shape. A resolve must carry the JSON null, and a
// rejection carries a JSON string that is decoded into the error. It also checks that the call was
// answered exactly once.
std::optional<std::string> run_pdf(std::string markdown, std::string path) {
    const Answer a = pdf_to(markdown, path);
    EXPECT_EQ(a.count, 1);
    if (a.ok) {
        EXPECT_EQ(a.json, "null");
        return std::nullopt;
    }
    return nlohmann::json::parse(a.json).get<std::string>();
}

// The magic values are the PDF header and a ZIP local-file header. The prefixes match the ones
// that export.cpp passes to write_export.
const Format kFormats[] = {
    {"pdf", "%PDF-", "pdf save failed: ", run_pdf},
    {"docx", "PK\x03\x04", "docx pack failed: ", [](std::string m, std::string p) { return export_docx(m, p); }},
};

// Lets gtest print the format name instead of the struct's bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class ExportWriting : public ::testing::TestWithParam<Format> {};

// substr clamps at the end, so a file shorter than n yields a shorter string and the comparison
// fails instead of throwing.
std::string starts(const std::string& bytes, std::size_t n) { return bytes.substr(0, n); }

// Files in the folder besides the ones named: left-over temporaries.
std::vector<std::string> others(const fs::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    // Any entry not listed in known is reported, for example a temporary file that a replace left
    // behind.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

TEST_P(ExportWriting, WritesAChosenPathAsGiven) {
    const Format& f = GetParam();
    ScratchDir dir;
    // The path is used as it is: no extension is added or checked.
    const std::string path = dir.chosen("report.weird.name");
    ASSERT_EQ(f.run("# Hello\n\nworld", path), std::nullopt);
    EXPECT_EQ(starts(read_file(path), std::strlen(f.magic)), f.magic);
    EXPECT_TRUE(others(dir.path(), {"report.weird.name"}).empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set and then restored. With a mask of
    // 022, the expected mode is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_P(ExportWriting, RefusesAPathNotChosenInTheDialog) {
    const Format& f = GetParam();
    ScratchDir dir;
    // This path is never registered through chosen, so the export must refuse it before touching
    // the disk.
    const std::string path = (dir.path() / "not-chosen.out").string();
    const auto error = f.run("text", path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("cannot create file: ", 0), 0u) << *error;
    EXPECT_NE(error->find("save dialog"), std::string::npos) << *error;
    EXPECT_FALSE(fs::exists(path));

    // A file picked in an open dialog is readable by the front-end, but no export target.
    const std::string opened = (dir.path() / "opened.out").string();
    write_file(opened, "the old contents");
    // A path registered as Picked::Open is still refused, and the existing file keeps its
    // contents.
    platform::opened_paths::add(opened, platform::opened_paths::Picked::Open);
    const auto refused = f.run("text", opened);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("cannot create file: ", 0), 0u) << *refused;
    EXPECT_EQ(read_file(opened), "the old contents");
}

TEST_P(ExportWriting, MissingFolderCannotBeCreated) {
    const Format& f = GetParam();
    ScratchDir dir;
    // Both cases fail at the create stage, so the error carries the "cannot create file: " prefix
    // followed by the system error text.
    const std::string path = dir.chosen("no-such-folder/out.file");
    EXPECT_EQ(f.run("text", path), std::optional<std::string>("cannot create file: No such file or directory"));
    const std::string folder = dir.chosen("a-folder");
    fs::create_directory(folder);
    EXPECT_EQ(f.run("text", folder), std::optional<std::string>("cannot create file: Is a directory"));
}

TEST_P(ExportWriting, ReplacesAnExistingFileKeepingItsMode) {
    const Format& f = GetParam();
    ScratchDir dir;
    const std::string path = dir.chosen("existing.out");
    // 100000 bytes of 'x' is far longer than the new output. Finding no "xxxx" afterwards shows
    // the old contents were replaced rather than overwritten at the start.
    write_file(path, std::string(100000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(f.run("# New", path), std::nullopt);
    const std::string bytes = read_file(path);
    EXPECT_EQ(starts(bytes, std::strlen(f.magic)), f.magic);
    EXPECT_EQ(bytes.find("xxxx"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(others(dir.path(), {"existing.out"}).empty());
}

TEST_P(ExportWriting, FollowsASymbolicLink) {
    const Format& f = GetParam();
    ScratchDir dir;
    const std::string target = (dir.path() / "target.out").string();
    write_file(target, "old");
    const std::string link = dir.chosen("link.out");
    // The export must write through the link: the link stays a symlink, and its target receives
    // the new file.
    fs::create_symlink(target, link);
    ASSERT_EQ(f.run("text", link), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(starts(read_file(target), std::strlen(f.magic)), f.magic);
}

// A write that fails part-way (here: the file-size limit) leaves the old file whole.
TEST_P(ExportWriting, FailedWriteLeavesTheOldFile) {
    const Format& f = GetParam();
    ScratchDir dir;
    const std::string path = dir.chosen("keep.out");
    write_file(path, "the old contents");
    std::string big;
    // The input is large enough that the rendered file exceeds the 4096-byte limit set below.
    for (int i = 0; i < 20000; ++i) big += "paragraph " + std::to_string(i * 7919) + " with words\n\n";

    // Ignoring SIGXFSZ turns writing past RLIMIT_FSIZE into an EFBIG error ("File too large")
    // instead of killing the test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto error = f.run(big, path);
    // The limit is restored right after the run, before any check that could end the test early.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    // The file was created, so the error comes from the write stage and uses save_prefix rather
    // than "cannot create file: ".
    EXPECT_EQ(error, std::optional<std::string>(std::string(f.save_prefix) + "File too large"));
    EXPECT_EQ(read_file(path), "the old contents");
    EXPECT_TRUE(others(dir.path(), {"keep.out"}).empty());
}

TEST_P(ExportWriting, FullDiskIsAFailure) {
    const Format& f = GetParam();
    // /dev/full accepts opening but fails every write with ENOSPC.
    platform::opened_paths::add("/dev/full", platform::opened_paths::Picked::Save);
    EXPECT_EQ(f.run("# Some text", "/dev/full"),
              std::optional<std::string>(std::string(f.save_prefix) + "No space left on device"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must be written, not replaced";
}

// Running out of memory while rendering is a failure of the call, never an unanswered one.
TEST_P(ExportWriting, OutOfMemoryIsReported) {
    const Format& f = GetParam();
    ScratchDir dir;
    const std::string path = dir.chosen("oom.out");
    // The address-space limit applies only to the forked child. Exit code 0 means the expected
    // error prefix was seen, 1 means another answer, 3 means setrlimit failed, and 4 means an
    // exception escaped.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            // Everything the call needs is made before the limit, so only the export can run short.
            std::string big;
            for (int i = 0; i < 400000; ++i) big += "# heading " + std::to_string(i) + "\n- item\n";
            const bool pdf = std::string(f.name) == "pdf";
            ipc::CommandCall call;
            std::string answer;
            answer.reserve(256);
            if (pdf) {
                call.command = "export_pdf";
                call.args = {{"markdown", std::move(big)}, {"path", path}};
                // The reply keeps only rejection JSON. A success leaves answer empty, which fails
                // the prefix check and exits with 1.
                call.reply = ipc::Reply([&](bool ok, std::string json) { answer = ok ? "" : json; });
            }
            std::string md = pdf ? std::string() : std::move(big), where = path;
            long pages = 0;
            // The first field of /proc/self/statm is the total program size in pages. Multiplied
            // by the page size, it gives the current address-space size, and the limit adds 8 MiB
            // (8u << 20 bytes) on top of that.
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
            const rlimit limit{now + (8u << 20), now + (8u << 20)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            if (pdf) {
                export_pdf(std::move(call));
            } else if (auto error = export_docx(std::move(md), std::move(where))) {
                answer = *error;
            }
            // The PDF rejection arrives JSON-encoded, so it starts with a quote. The DOCX error is
            // plain text.
            const std::string want = pdf ? "\"pdf save failed: " : "docx pack failed: ";
            ::_exit(answer.rfind(want, 0) == 0 ? 0 : 1);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    // The child must exit normally with status 0, and the output path must never have been
    // created.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(path));
}

// Uses the format name as the parameter suffix, so each test shows as .../pdf and .../docx.
INSTANTIATE_TEST_SUITE_P(Formats, ExportWriting, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Each malformed argument set must be rejected exactly once, with the exact error text encoded as
// JSON. An empty array reads as a missing markdown key. No file is created in any case.
TEST(ExportPdfArguments, DecodingErrorsRejectOnce) {
    ScratchDir dir;
    const std::string path = dir.chosen("args.pdf");
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"path", path}},
         "invalid args `markdown` for command `export_pdf`: command export_pdf missing required key markdown"},
        {{{"markdown", "x"}},
         "invalid args `path` for command `export_pdf`: command export_pdf missing required key path"},
        {{{"markdown", nullptr}, {"path", path}},
         "invalid args `markdown` for command `export_pdf`: invalid type: null, expected a string"},
        {{{"markdown", "x"}, {"path", 5}},
         "invalid args `path` for command `export_pdf`: invalid type: integer `5`, expected a string"},
        {nlohmann::json::array(),
         "invalid args `markdown` for command `export_pdf`: command export_pdf missing required key markdown"},
    };
    for (const Case& c : cases) {
        const Answer a = call_export_pdf(c.args);
        EXPECT_EQ(a.count, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json, nlohmann::json(c.error).dump());
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kavri::exporter::testing
