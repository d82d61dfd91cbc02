/*
 * Tests the fs facility against real files in a temporary folder: only exact opened_paths entries
 * are served, reads decode to valid UTF-8 and refuse anything that is not a regular file, writes
 * replace the file while keeping its mode and symlinks, and every failure names the file and
 * leaves the old contents. Files are set up and checked with plain streams, not through the
 * facility, so the disk is seen directly.
 */
#include "facilities/fs_facility.h"

#include "facilities/facility_test_support.h"
#include "facilities/text_file.h"
#include "facilities/utf8.h"
#include "system/opened_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kavri::platform::facilities {
namespace {

using testing::call;
using testing::TempDir;
namespace fs = std::filesystem;

// Binary streams keep bytes such as a BOM or a stray \xFF exactly as written.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void put(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

class FsFacilityTest : public ::testing::Test {
protected:
    // opened_paths is process-wide, so it is emptied around every test.
    void SetUp() override { opened_paths::clear_for_tests(); }
    void TearDown() override { opened_paths::clear_for_tests(); }
    TempDir dir;
    std::unique_ptr<Facility> f = make_fs_facility();
};

TEST_F(FsFacilityTest, OnlyPathsFromADialogAreAccepted) {
    const fs::path file = dir.path() / "session.kavri.json";
    put(file, "{}");
    const std::string p = file.string();
    // None of these was returned by a dialog, including spellings of the same file.
    const std::vector<std::string> refused = {p, (dir.path() / "." / "session.kavri.json").string(),
                                              (dir.path() / "x" / ".." / "session.kavri.json").string(),
                                              "/etc/passwd", "session.kavri.json", ""};
    // With an unrelated path listed the set is not empty, so the refusals come from the exact
    // match, not from an empty list.
    opened_paths::add((dir.path() / "other.json").string(), opened_paths::Picked::Open);
    for (const auto& path : refused) {
        auto r = call(*f, "read_text_file", {{"path", path}});
        ASSERT_FALSE(r.ok) << path;
        EXPECT_EQ(r.text(), "forbidden path: " + path);
        auto w = call(*f, "write_text_file", {{"path", path}, {"contents", "x"}});
        ASSERT_FALSE(w.ok) << path;
        EXPECT_EQ(w.text(), "forbidden path: " + path);
    }
    // No refused write touched the file.
    EXPECT_EQ(slurp(file), "{}");
    opened_paths::add(p, opened_paths::Picked::Open);
    auto r = call(*f, "read_text_file", {{"path", p}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.value(), "{}");
}

TEST_F(FsFacilityTest, WriteThenReadBack) {
    const std::string p = (dir.path() / "new.kavri.json").string();
    opened_paths::add(p, opened_paths::Picked::Open);
    // With umask 027 a new file gets 0666 & ~027 = 0640, the mode checked below.
    const mode_t old_mask = ::umask(027);
    // Multi-byte UTF-8 text, including a four-byte emoji, must come back byte for byte.
    const std::string text = "{\n  \"title\": \"Guide · Welcome ✓ 😀\"\n}";
    auto w = call(*f, "write_text_file", {{"path", p}, {"contents", text}});
    ASSERT_TRUE(w.ok) << w.json;
    EXPECT_EQ(w.json, "null");
    EXPECT_EQ(slurp(p), text);
    auto r = call(*f, "read_text_file", {{"path", p}});
    EXPECT_EQ(r.value(), text);
    ::umask(old_mask);
    // a new file gets 0666 less the umask, not the temporary file's 0600
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // no temporary file is left beside it
    int entries = 0;
    // The one entry is new.kavri.json itself.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(FsFacilityTest, ReadDecodesLikeTheWebDecoder) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Replacement counts follow the web decoder: C0 can never start a sequence, so C0 AF gives two
    // U+FFFD; after ED only 80 to 9F may follow, so ED A0 80 gives three; a truncated sequence at
    // the end gives one.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},                 // BOM dropped
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                     // stray byte
        {"\xE2\x82", "\xEF\xBF\xBD"},                           // truncated sequence at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"", ""},
    };
    const std::string p = (dir.path() / "in.json").string();
    opened_paths::add(p, opened_paths::Picked::Open);
    for (const auto& c : cases) {
        put(p, c.bytes);
        auto r = call(*f, "read_text_file", {{"path", p}});
        ASSERT_TRUE(r.ok) << r.json;
        EXPECT_EQ(r.value().get<std::string>(), c.text);
        // Checks the expected text itself, so every row's answer is valid UTF-8.
        EXPECT_TRUE(is_valid_utf8(c.text));
    }
}

TEST_F(FsFacilityTest, ReadErrorsNameTheFile) {
    const std::string missing = (dir.path() / "gone.json").string();
    const std::string folder = dir.path().string();
    // Both are listed so the failures come from the read itself, with the system's error text
    // after the path.
    opened_paths::add(missing, opened_paths::Picked::Open);
    opened_paths::add(folder, opened_paths::Picked::Open);
    EXPECT_EQ(call(*f, "read_text_file", {{"path", missing}}).text(),
              "failed to read file " + missing + ": No such file or directory");
    EXPECT_EQ(call(*f, "read_text_file", {{"path", folder}}).text(),
              "failed to read file " + folder + ": Is a directory");
}

TEST_F(FsFacilityTest, ReadRefusesWhatIsNotARegularFile) {
    // A pipe with no writer would block a plain open and read for ever, holding up every
    // later fs call; a device may never reach its end. Each is refused at once.
    const fs::path fifo = dir.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path ordinary = dir.path() / "ordinary.json";
    put(ordinary, "{\"ok\":true}");
    opened_paths::add(ordinary.string(), opened_paths::Picked::Open);
    for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        opened_paths::add(path, opened_paths::Picked::Open);
        auto pending = testing::send(*f, "read_text_file", {{"path", path}});
        // A 5-second limit turns a hung read into a failure instead of a stuck test.
        auto r = testing::wait(pending, std::chrono::seconds(5));
        if (r.timed_out && path == fifo.string()) {
            // Let the stuck read see the end of the pipe, so the worker (and this test) can finish.
            int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
            pending.wait();
        }
        if (r.timed_out) {
            ADD_FAILURE() << "the read did not answer";
            continue;
        }
        EXPECT_FALSE(r.ok) << r.json;
        EXPECT_EQ(r.text(), "failed to read file " + path + ": not a regular file");
        // The worker is free for the next call.
        auto next = call(*f, "read_text_file", {{"path", ordinary.string()}});
        ASSERT_FALSE(next.timed_out);
        EXPECT_EQ(next.value(), "{\"ok\":true}");
    }
}

TEST_F(FsFacilityTest, AFailedWriteLeavesTheOldFileIntact) {
    const fs::path file = dir.path() / "keep.json";
    put(file, "old contents that must survive");
    const std::string p = file.string();
    opened_paths::add(p, opened_paths::Picked::Open);
    // Cap the size of files this process may write: the write of the new text fails with EFBIG
    // after the temporary file was created (root ignores permissions, not this limit).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so exceeding the limit makes the write fail with EFBIG instead of ending
    // the process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // An 8-byte cap against 4096 bytes of contents.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    auto w = call(*f, "write_text_file", {{"path", p}, {"contents", std::string(4096, 'n')}});
    // Limit and handler are restored before any assertion can leave the test.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(w.ok);
    EXPECT_EQ(w.text(), "failed to write file " + p + ": File too large");
    EXPECT_EQ(slurp(file), "old contents that must survive");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only keep.json may remain.
    EXPECT_EQ(entries, 1) << "the temporary file was not removed";
}

TEST_F(FsFacilityTest, WriteIntoAMissingFolderFailsClearly) {
    const std::string p = (dir.path() / "no-such-dir" / "x.json").string();
    opened_paths::add(p, opened_paths::Picked::Open);
    auto w = call(*f, "write_text_file", {{"path", p}, {"contents", "x"}});
    // The missing parent shows as the system error text after the file name.
    EXPECT_EQ(w.text(), "failed to write file " + p + ": No such file or directory");
}

TEST_F(FsFacilityTest, ReplaceKeepsModeAndFollowsSymlinks) {
    const fs::path real = dir.path() / "real.json";
    const fs::path link = dir.path() / "link.json";
    put(real, "old");
    // A mode of 0600 is set first so the check after the write shows it was kept.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink(real, link);
    opened_paths::add(link.string(), opened_paths::Picked::Open);
    auto w = call(*f, "write_text_file", {{"path", link.string()}, {"contents", "new"}});
    ASSERT_TRUE(w.ok) << w.json;
    // The link is still a link and the target changed, so the write went through to the target
    // rather than replacing the link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FsFacilityTest, ArgumentErrors) {
    const std::string p = (dir.path() / "a.json").string();
    opened_paths::add(p, opened_paths::Picked::Open);
    EXPECT_EQ(call(*f, "write_text_file", {{"path", p}}).text(),
              "invalid args `contents` for command `write_text_file`: command write_text_file missing required key contents");
    EXPECT_EQ(call(*f, "read_text_file", nlohmann::json::object()).text(),
              "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
    EXPECT_EQ(call(*f, "read_file", {{"path", p}}).text(), "Command plugin:fs|read_file not found");
    // None of the failed calls created the file.
    EXPECT_FALSE(fs::exists(p));
}

TEST(Utf8, ValidityTable) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // U+10FFFF (F4 8F BF BF) is the highest code point and F4 90 80 80 is past it; E0 80 80 is an
    // overlong form, ED BF BF a surrogate, a lone C3 truncated, a lone 80 a stray continuation,
    // and FE never appears in UTF-8.
    const std::vector<Case> cases = {
        {"plain", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false}, {"\xC3", false}, {"\x80", false}, {"\xE0\x80\x80", false},
        {"\xED\xBF\xBF", false}, {"\xFE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace kavri::platform::facilities
