// The dispatcher through real calls: real keyring (run under scripts/test-env.sh),
// real export files.

#include "dispatcher.h"

#include "system/opened_paths.h"
#include "system/os_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace kavri::shell {
namespace {

using nlohmann::json;

// ok tells resolve from reject, and json holds the answer's text exactly as the sink received it.
struct Answer {
    bool ok;
    std::string json;
};

// A call whose reply records every answer that reaches the sink.
struct Recorded {
    // The answers live behind a shared pointer, so the reply's sink can keep appending after the
    // CommandCall has been moved into invoke_handler.
    std::shared_ptr<std::vector<Answer>> answers = std::make_shared<std::vector<Answer>>();
    bool handled = false;
};

Recorded run(std::string command, json args, std::optional<std::string> bytes = std::nullopt) {
    Recorded r;
    ipc::CommandCall call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    call.reply = ipc::Reply([answers = r.answers](bool ok, std::string text) {
        answers->push_back({ok, std::move(text)});
    });
    // handled records whether the dispatcher accepted the name, as opposed to whether it answered.
    r.handled = invoke_handler(std::move(call));
    return r;
}

// The single answer of a handled call, as "resolve:<json>" or "reject:<json>".
std::string answer_of(const Recorded& r) {
    EXPECT_TRUE(r.handled);
    // Zero answers or more than one both fail here. With zero answers, the text below still gives
    // the assertion something to compare.
    EXPECT_EQ(r.answers->size(), 1u) << "a recognised call is answered exactly once";
    if (r.answers->empty()) return "<no answer>";
    const auto& a = r.answers->front();
    return (a.ok ? "resolve:" : "reject:") + a.json;
}

// The expected text goes through json(...).dump() so that its quoting and escaping match what the
// sink receives.
std::string rejected(const std::string& text) { return "reject:" + json(text).dump(); }

TEST(Dispatcher, DeclinesUnknownNamesWithoutAnswering) {
    // Near misses by case, a surrounding space, an extra or missing letter, and an embedded NUL.
    // std::string("get_secret\0", 11) has size 11, so it is compared only against "export_docx"
    // and fails.
    const std::vector<std::string> names = {
        "",
        "get_platforM",
        "GET_PLATFORM",
        "Get_secret",
        "get_platform ",
        " get_platform",
        "get_platforms",
        "get_platfor",
        "set_secret2",
        "export_pdfx",
        "export",
        std::string("get_secret\0", 11),
        "plugin:sql|load",
        "delete_secrets",
        "exportpdf",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        auto r = run(name, json::object());
        EXPECT_FALSE(r.handled);
        EXPECT_TRUE(r.answers->empty());
    }
}

TEST(Dispatcher, GetPlatformIgnoresItsArguments) {
    const std::string expected = "resolve:" + json(std::string(platform::kOsName)).dump();
    EXPECT_EQ(answer_of(run("get_platform", json::object())), expected);
    EXPECT_EQ(answer_of(run("get_platform", nullptr)), expected);
    EXPECT_EQ(answer_of(run("get_platform", json{{"key", 5}})), expected);
    // A bytes payload is ignored too, because get_platform never decodes an argument.
    EXPECT_EQ(answer_of(run("get_platform", nullptr, std::string("\x01\x02"))), expected);
#if defined(__linux__)
    EXPECT_EQ(expected, "resolve:\"linux\"");
#endif
}

// The texts show the order of checks: key before value, markdown before path. A non-object args or
// a bytes payload is reported as the first key failing.
TEST(Dispatcher, ArgumentErrors) {
    struct Case {
        std::string command;
        json args;
        std::optional<std::string> bytes;
        std::string text;
    };
    // 514 characters is one more than the 513-character limit named in the store's error, but here
    // the value's type error is reported first.
    const std::string big(514, 'a');
    const std::vector<Case> cases = {
        {"set_secret", json::object(), {},
         "invalid args `key` for command `set_secret`: command set_secret missing required key key"},
        // key is decoded first: value is not looked at.
        {"set_secret", {{"value", 5}}, {},
         "invalid args `key` for command `set_secret`: command set_secret missing required key key"},
        {"set_secret", {{"key", "argKey"}}, {},
         "invalid args `value` for command `set_secret`: command set_secret missing required key value"},
        {"set_secret", {{"key", "argKey"}, {"value", 5}}, {},
         "invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string"},
        {"set_secret", {{"key", nullptr}, {"value", "v"}}, {},
         "invalid args `key` for command `set_secret`: invalid type: null, expected a string"},
        {"set_secret", json::array({"argKey", "v"}), {},
         "invalid args `key` for command `set_secret`: command set_secret missing required key key"},
        {"set_secret", nullptr, std::string("raw"),
         "invalid args `key` for command `set_secret`: command set_secret expected a value for key key but the IPC "
         "call used a bytes payload"},
        // A too-long key with a bad value: the value's error comes first.
        {"set_secret", {{"key", big}, {"value", 5}}, {},
         "invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string"},
        {"get_secret", json::object(), {},
         "invalid args `key` for command `get_secret`: command get_secret missing required key key"},
        {"get_secret", {{"key", true}}, {},
         "invalid args `key` for command `get_secret`: invalid type: boolean `true`, expected a string"},
        {"delete_secret", {{"key", json::array()}}, {},
         "invalid args `key` for command `delete_secret`: invalid type: sequence, expected a string"},
        {"delete_secret", nullptr, {},
         "invalid args `key` for command `delete_secret`: command delete_secret missing required key key"},
        {"export_docx", {{"path", "/tmp/x.docx"}}, {},
         "invalid args `markdown` for command `export_docx`: command export_docx missing required key markdown"},
        {"export_docx", {{"markdown", "# Title"}}, {},
         "invalid args `path` for command `export_docx`: command export_docx missing required key path"},
        {"export_docx", {{"markdown", "# Title"}, {"path", json::object()}}, {},
         "invalid args `path` for command `export_docx`: invalid type: map, expected a string"},
        {"export_pdf", {{"path", "/tmp/x.pdf"}}, {},
         "invalid args `markdown` for command `export_pdf`: command export_pdf missing required key markdown"},
        {"export_pdf", {{"markdown", ""}, {"path", 1.5}}, {},
         "invalid args `path` for command `export_pdf`: invalid type: floating point `1.5`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(answer_of(run(c.command, c.args, c.bytes)), rejected(c.text));
    }
}

// Each limit error turns into a rejection carrying the store's own text. The same oversized key is
// rejected by all three secret commands.
TEST(Dispatcher, SecretStoreErrorsBecomeRejections) {
    const std::string big(514, 'a');
    const std::string user_limit = "Attribute 'user' is longer than platform limit of 513 chars";
    EXPECT_EQ(answer_of(run("set_secret", {{"key", big}, {"value", "v"}})), rejected(user_limit));
    EXPECT_EQ(answer_of(run("get_secret", {{"key", big}})), rejected(user_limit));
    EXPECT_EQ(answer_of(run("delete_secret", {{"key", big}})), rejected(user_limit));
    // 1281 characters is one more than half of the 2560 named in the message.
    EXPECT_EQ(answer_of(run("set_secret", {{"key", "limitKey"}, {"value", std::string(1281, 'x')}})),
              rejected("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"));
    // The rejected store left nothing under "limitKey", so reading it resolves to null.
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "limitKey"}})), "resolve:null");
}

TEST(Dispatcher, SecretCommandsRoundTrip) {
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "neverStored"}})), "resolve:null");
    EXPECT_EQ(answer_of(run("delete_secret", {{"key", "neverStored"}})), "resolve:null");

    // The value mixes a quote, a backslash and a non-ASCII UTF-8 pair, checking that it survives
    // storage and the JSON answer unchanged.
    EXPECT_EQ(answer_of(run("set_secret", {{"key", "openaiKey"}, {"value", "sk-\"quoted\"\\ \xC3\xA9"}})),
              "resolve:null");
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "openaiKey"}})), "resolve:" + json("sk-\"quoted\"\\ \xC3\xA9").dump());
    // Setting an existing key replaces its value rather than failing.
    EXPECT_EQ(answer_of(run("set_secret", {{"key", "openaiKey"}, {"value", "second"}})), "resolve:null");
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "openaiKey"}})), "resolve:\"second\"");
    // Deleting twice succeeds twice.
    EXPECT_EQ(answer_of(run("delete_secret", {{"key", "openaiKey"}})), "resolve:null");
    EXPECT_EQ(answer_of(run("delete_secret", {{"key", "openaiKey"}})), "resolve:null");
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "openaiKey"}})), "resolve:null");
}

TEST(Dispatcher, RejectedSetSecretStoresNothing) {
    EXPECT_EQ(answer_of(run("set_secret", {{"key", "googleKey"}, {"value", 5}})),
              rejected("invalid args `value` for command `set_secret`: invalid type: integer `5`, expected a string"));
    // A value with the wrong type is rejected before any store, so reading the key afterwards
    // finds nothing.
    EXPECT_EQ(answer_of(run("get_secret", {{"key", "googleKey"}})), "resolve:null");
}

class DispatcherExport : public testing::Test {
protected:
    void SetUp() override {
        // The folder name uses the process id and the test name, so parallel runs and separate
        // tests never share a folder. remove_all clears leftovers from an earlier crashed run.
        dir_ = std::filesystem::temp_directory_path() /
               ("kavri-dispatch-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // Resetting the picked-path list keeps a path allowed in one test from being accepted in
        // the next.
        platform::opened_paths::clear_for_tests();
    }
    std::string chosen(const std::string& name) {
        std::string p = (dir_ / name).string();
        // Registering the path as picked for Save is what lets the exporter write it. Without
        // this, the export fails as in ExportErrorsPassThroughUnchanged.
        platform::opened_paths::add(p, platform::opened_paths::Picked::Save);
        return p;
    }
    static std::string head(const std::string& path, std::size_t n) {
        std::ifstream in(path, std::ios::binary);
        std::string s(n, '\0');
        in.read(s.data(), static_cast<std::streamsize>(n));
        // The string shrinks to the bytes actually read, so a file shorter than n gives a shorter
        // result.
        s.resize(static_cast<std::size_t>(in.gcount()));
        return s;
    }
    std::filesystem::path dir_;
};

TEST_F(DispatcherExport, WritesBothKinds) {
    auto docx = chosen("out.docx");
    EXPECT_EQ(answer_of(run("export_docx", {{"markdown", "# Title\n\nText."}, {"path", docx}})), "resolve:null");
    // A .docx is a ZIP archive, so it starts with the ZIP signature "PK".
    EXPECT_EQ(head(docx, 2), "PK");
    auto pdf = chosen("out.pdf");
    EXPECT_EQ(answer_of(run("export_pdf", {{"markdown", "# Title\n\nText."}, {"path", pdf}})), "resolve:null");
    EXPECT_EQ(head(pdf, 5), "%PDF-");
}

TEST_F(DispatcherExport, MissingPathWritesNothing) {
    EXPECT_EQ(answer_of(run("export_docx", {{"markdown", "# Title"}})),
              rejected("invalid args `path` for command `export_docx`: command export_docx missing required key path"));
    // Argument decoding fails before the exporter runs, so the folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(DispatcherExport, ExportErrorsPassThroughUnchanged) {
    // A path the user did not pick in the save dialog: the export's own text.
    std::string path = (dir_ / "not-chosen.docx").string();
    auto docx = run("export_docx", {{"markdown", "x"}, {"path", path}});
    // Both exports use the same unpicked path. They must reject with identical text and write
    // nothing.
    auto pdf = run("export_pdf", {{"markdown", "x"}, {"path", path}});
    ASSERT_EQ(docx.answers->size(), 1u);
    ASSERT_EQ(pdf.answers->size(), 1u);
    EXPECT_FALSE(docx.answers->front().ok);
    EXPECT_FALSE(pdf.answers->front().ok);
    EXPECT_EQ(docx.answers->front().json,
              json("cannot create file: the path was not chosen in the save dialog").dump());
    EXPECT_EQ(pdf.answers->front().json, docx.answers->front().json);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace kavri::shell
